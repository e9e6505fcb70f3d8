#pragma once
// The fast link to our own board: finding out, in one classic read block that
// harms no classic board, whether the board is ours; then a faster line rate,
// reads streamed in CRC-checked blocks, 64-byte pages written a few at a time,
// and erase, blank check and the chip's protection done on the board. The
// frames are the firmware's (firmware/protocol.h). Until enterFast() has
// succeeded, and after leaveFast(), the line carries nothing but classic
// exchanges.
//
//     FastLink fast(line, &host);              // the line open, at command level
//     const BoardInfo info = fast.detect();    // once per port per run
//     if (info.ours && fast.enterFast(500000) == FastLink::Entered::Fast) {
//         QByteArray chip;
//         fast.readChip(chip, [](int done, int total) { ... });
//         fast.leaveFast();                    // back to 9600 and classic
//     }
//
// Every operation returns an outcome: Ok, Failed (the board said a page, or
// the operation, did not succeed: `at` names it) or Lost (the board stopped
// answering in fast mode; the link has then waited out the board's quiet
// second and is back at 9600, classic). An operation asked for while not in
// fast mode is Lost at once, with nothing sent.

#include "link/line.h"
#include "link/seriallink.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

namespace at28 {

class CommandHost;

struct BoardInfo {
    bool ours = false;
    bool echo = false;  // every byte of the finding-out block came back as sent
    int versionMajor = 0;
    int versionMinor = 0;
    std::uint8_t capabilities = 0;

    // 250000, 500000 or 1000000.
    bool offers(int baud) const;
    bool canProtect() const;
};

struct FastOutcome {
    // Stopped: the host asked for a stop; what was in flight came in and the
    // board is at frame level, `at` the first block or page left undone.
    enum Result { Ok, Failed, Lost, Stopped };
    Result result = Ok;
    int at = -1;  // the block or page that failed, when one did
    // The pages the chip did not take (a program is Failed when there are
    // any, and every other page was written all the same).
    std::vector<int> refused;

    bool ok() const { return result == Ok; }
};

struct BlankCheck {
    FastOutcome outcome;
    int notBlank = 0;       // bytes that are not FF
    int firstAddress = -1;  // the first of them, -1 when none
    int firstValue = 0xFF;
    bool blank() const { return outcome.ok() && notBlank == 0; }
};

struct FastPage {
    int page = 0;      // 0..127: chip address page * 64
    QByteArray bytes;  // 64 bytes
};

class FastLink {
public:
    using Progress = std::function<void(int done, int total)>;
    enum class Entered { Fast, Refused, FellBack, Lost };

    // What was re-asked or sent again because a CRC did not match, or a
    // reply did not come, over the life of this link.
    struct Repeats {
        int blocks = 0;
        int pages = 0;
        int frames = 0;  // other frames (erase, blank check, protection)
    };

    explicit FastLink(Line& line, CommandHost* host = nullptr);

    // The classic finding-out block; false `ours` for any other board, and
    // for ours when a reply went astray (ask again in the next command);
    // `echo` when what answered returned every byte, the nonce included.
    BoardInfo detect();

    // Changes both ends to `baud`. Refused: the board said no, the line is
    // still classic at 9600. FellBack: the change did not take (the device
    // refused the rate, or the board's confirmation never came): both ends
    // are back at 9600, classic, after the board's quiet second. Lost: and
    // then not even the classic probe was answered.
    Entered enterFast(int baud);
    // Back to 9600 and classic; false when the board did not confirm (it is
    // then left to its quiet second, which this waits out).
    bool leaveFast();
    // Names the chip in the socket by its code in the chip table, for every
    // command after it until the board is reset (the classic ones too).
    // NoFrame: the firmware is older than the frame and serves the AT28C64B
    // only; NotKnown: it knows the frame, not this chip.
    enum class Chosen { Ok, NotKnown, NoFrame, Lost };
    Chosen chooseChip(std::uint8_t code);
    bool isFast() const { return m_fast; }
    // The chip's size for the whole-chip operations, in 64-byte blocks:
    // the AT28C64B's until told. The frames' one-byte numbers reach 16 KB,
    // the erase progress byte's seven bits 8 KB.
    void setChipBytes(int bytes);
    static int mostBytes();
    int baud() const { return m_baud; }

    // The whole chip (setChipBytes' size) into `chip`.
    FastOutcome readChip(QByteArray& chip, const Progress& progress = {});
    // The whole chip from as many bytes (pages that already hold their bytes
    // cost the board no write cycle).
    FastOutcome programChip(const QByteArray& chip, const Progress& progress = {});
    FastOutcome programPages(const std::vector<FastPage>& pages, const Progress& progress = {});
    FastOutcome eraseChip(const Progress& progress = {});
    BlankCheck blankCheck();
    FastOutcome lock();
    FastOutcome unlock();

    const Repeats& repeats() const { return m_repeats; }

private:
    struct ReadRequest {
        int first;
        int count;
    };

    std::uint8_t classicByte(std::uint8_t byte);
    void sendFrame(char letter, const QByteArray& fields = {});
    bool take(int n, QByteArray& out, int timeoutMs);
    void resync();
    void settle();
    void backToClassic();
    bool classicProbe();
    FastOutcome lost();
    static FastOutcome notFast();
    enum class Block { Good, Spoilt, Misplaced, OutOfStep };
    Block takeBlock(int block, QByteArray& chip);
    FastOutcome simpleFrame(char letter);
    bool stopAsked() const;

    Line& m_line;
    CommandHost* m_host;
    SerialLink m_classic;
    QByteArray m_rx;  // received and not yet taken
    bool m_fast = false;
    int m_baud = 9600;
    int m_pages;
    Repeats m_repeats;
};

}  // namespace at28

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
//
// The frames' layout follows the board's version (BoardInfo::versionMajor):
// version 2 numbers blocks and pages in two bytes and reaches 512 KB, an
// older board of ours (version 1) one byte and 8 KB (mostBytes()).
//
// The flash chips (SST39SF) have frames of their own, for the commands built
// on them: readId(), eraseSector(n) and eraseChip(), which on a flash chip
// is the chip erase (no progress on the way). Each is Unsupported when the
// board, or the chip it was told, has no such frame: an EEPROM, a board
// built without the flash operations, a version 1 board.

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
    // Unsupported: the board answered that it has no such frame for the
    // chip it was told; nothing was done.
    enum Result { Ok, Failed, Lost, Stopped, Unsupported };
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

// A flash chip's software ID.
struct FlashId {
    FastOutcome outcome;
    int maker = 0;   // BF for SST
    int device = 0;  // B5, B6, B7 for the SST39SF010A, 020A, 040
};

struct FastPage {
    int page = 0;      // chip address page * 64
    QByteArray bytes;  // 64 bytes
    // The chip's bytes there are known FF (a flash chip found blank or just
    // erased): the board may leave out its look before each byte. Sent on
    // the wide layout alone; a board that ignores it programs as ever.
    bool erased = false;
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
    // The chip's size for the whole-chip operations, in 64-byte blocks, and
    // where detect() sends its block (a chip under 8 KB gets it at its top):
    // the AT28C64B's until told.
    void setChipBytes(int bytes);
    // The largest chip the board's frames reach: 512 KB, 8 KB for a version
    // 1 board (its progress byte's seven bits).
    int mostBytes() const;
    // Where detect() sends its block for a chip of `bytes`.
    static int probeAddress(int bytes);
    int baud() const { return m_baud; }

    // The whole chip (setChipBytes' size) into `chip`.
    FastOutcome readChip(QByteArray& chip, const Progress& progress = {});
    // `count` blocks of the chip from block `first` into `out`, as many
    // 64-byte blocks (first + count within the chip).
    FastOutcome readBlocks(int first, int count, QByteArray& out, const Progress& progress = {});
    // The whole chip from as many bytes (pages that already hold their bytes
    // cost the board no write cycle).
    FastOutcome programChip(const QByteArray& chip, const Progress& progress = {});
    FastOutcome programPages(const std::vector<FastPage>& pages, const Progress& progress = {});
    // Every page to FF, progress by page; on a flash chip the chip erase,
    // progress once at its end. Failed: `at` the page the chip refused (0
    // for a flash chip's erase that did not end in time).
    FastOutcome eraseChip(const Progress& progress = {});
    BlankCheck blankCheck();
    // Flash chips only (Unsupported otherwise). The software ID; an erase
    // sector (the chip's, 4 KB) to FF, sector n holding addresses n * 4 KB
    // up: Failed, `at` the sector, when the erase did not end in time.
    FlashId readId();
    FastOutcome eraseSector(int sector);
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
    QByteArray number(int n) const;
    int numberAt(const QByteArray& bytes, int at) const;
    std::uint16_t blockCrc(int block, const QByteArray& bytes) const;
    bool wide() const;
    int takeErased(const QByteArray& first);
    bool failedStatus(char letter, QByteArray& status);
    bool take(int n, QByteArray& out, int timeoutMs);
    void resync();
    void settle();
    void backToClassic();
    bool classicProbe();
    FastOutcome lost();
    static FastOutcome notFast();
    enum class Block { Good, Spoilt, Misplaced, OutOfStep };
    Block takeBlock(int block, QByteArray& out, int first);
    FastOutcome simpleFrame(char letter, const QByteArray& fields = {});
    bool stopAsked() const;

    Line& m_line;
    CommandHost* m_host;
    SerialLink m_classic;
    QByteArray m_rx;  // received and not yet taken
    bool m_fast = false;
    int m_baud = 9600;
    int m_pages;
    int m_version = 2;  // the frames' layout: the board's major version
    Repeats m_repeats;
};

}  // namespace at28

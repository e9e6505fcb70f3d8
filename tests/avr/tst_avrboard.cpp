// The built firmware on the simulated board, in simulated time: every byte
// of an exchange goes through the controller's UART at 9600 baud, every page
// through the shift registers and the chip model's pins.

#include "sim/avr/avrboard.h"

#include <QTest>

using at28::avr::AvrBoard;
using at28::avr::kReplyDeadline;
using at28::avr::Nanos;

namespace {

constexpr Nanos kMs = 1'000'000;
constexpr Nanos kStep = 100'000;
constexpr Nanos kPowerUp = 1 * kMs;
// Long past the host's reply wait: a reply this late is no reply.
constexpr Nanos kGiveUp = 300 * kMs;

struct Reply {
    QByteArray bytes;
    Nanos after = 0;  // from the send to the reply's stop bit
};

// The host's side of the line, one byte out and its reply back, as the
// program does it.
class Host {
public:
    explicit Host(bool locked = false) {
        board.chip().setProtected(locked);
        std::string error;
        loaded = board.loadFirmware(AT28_FIRMWARE_HEX, &error);
        loadError = QString::fromStdString(error);
        // Nothing can reach a UART in the microseconds before the firmware
        // turns it on.
        board.runUntil(kPowerUp);
    }

    Reply exchange(std::uint8_t byte) {
        const Nanos start = board.now();
        board.toBoard(&byte, 1);
        Reply reply;
        while (reply.bytes.isEmpty() && board.now() - start < kGiveUp) {
            if (!board.runUntil(board.now() + kStep))
                break;
            reply.bytes = QByteArray::fromStdString(board.fromBoard());
        }
        reply.after = board.now() - start;
        return reply;
    }

    // Every byte's reply, concatenated; a missing reply shows as a short result.
    QByteArray exchangeAll(const QByteArray& bytes) {
        QByteArray replies;
        for (char byte : bytes)
            replies += exchange(std::uint8_t(byte)).bytes;
        return replies;
    }

    QByteArray memory(int address, int n) {
        return QByteArray(reinterpret_cast<const char*>(board.chip().memory().data()) + address, n);
    }

    AvrBoard board;
    bool loaded = false;
    QString loadError;
};

QByteArray block(char command, int count, int address, const QByteArray& data) {
    QByteArray bytes(1, command);
    bytes.append(char(count));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(0));
    return bytes + data;
}

QByteArray pattern(int n, int seed) {
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(char(seed + i * 29));
    return bytes;
}

}  // namespace

class TestAvrBoard : public QObject {
    Q_OBJECT

private slots:
    void startsWithoutWritingTheChip_data();
    void startsWithoutWritingTheChip();
    void writesBlocksAsPageWrites_data();
    void writesBlocksAsPageWrites();
    void readsWhatWasWritten();
    void unchangedPagesAreNotRewritten();
    void chipLockedBehindItsBackIsWrittenAllTheSame();
    void blockLeftByItsHost_data();
    void blockLeftByItsHost();
};

void TestAvrBoard::startsWithoutWritingTheChip_data() {
    QTest::addColumn<bool>("locked");

    QTest::newRow("chip arrives locked") << true;
    QTest::newRow("chip arrives unprotected") << false;
}

// Nothing reaches the chip at power-up: its protection stays as it came and
// no write cycle runs; the probe right after power-up comes back well inside
// the host's reply wait.
void TestAvrBoard::startsWithoutWritingTheChip() {
    QFETCH(bool, locked);
    Host host(locked);
    QVERIFY2(host.loaded, qPrintable(host.loadError));
    const Reply probe = host.exchange('c');
    QCOMPARE(probe.bytes, QByteArray("c"));
    QVERIFY2(probe.after < kReplyDeadline, qPrintable(QString::number(probe.after / 1e6) + " ms"));
    QCOMPARE(host.board.chip().protectedWrites(), locked);
    QCOMPARE(host.board.chip().writeCycles(), 0L);
    QCOMPARE(host.board.chip().violations().total(), 0L);
    QCOMPARE(host.exchange('x').bytes, QByteArray("?"));
}

void TestAvrBoard::writesBlocksAsPageWrites_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("address");
    // The locked chip's refused first page and the protection sequence included.
    QTest::addColumn<long>("writeCycles");

    QTest::newRow("a 16-byte record") << 16 << 0x0120 << 3L;
    QTest::newRow("a whole page") << 64 << 0x0840 << 3L;
    QTest::newRow("a record across a page boundary") << 32 << 0x0130 << 4L;
    QTest::newRow("the largest count, wrapping at the chip's end") << 255 << 0x1FC0 << 6L;
}

// Each page is loaded inside the byte-load window and polled to its end
// before the byte that ended it is echoed; the next command follows at once.
void TestAvrBoard::writesBlocksAsPageWrites() {
    QFETCH(int, count);
    QFETCH(int, address);
    QFETCH(long, writeCycles);
    Host host(true);
    QVERIFY2(host.loaded, qPrintable(host.loadError));
    QCOMPARE(host.exchange('c').bytes, QByteArray("c"));
    const QByteArray data = pattern(count, 0x31);
    const QByteArray sent = block('w', count, address, data);
    QCOMPARE(host.exchangeAll(sent), sent);
    QCOMPARE(host.exchange('c').bytes, QByteArray("c"));
    QByteArray chip = host.memory(address, std::min(count, 0x2000 - address));
    if (address + count > 0x2000)
        chip += host.memory(0, address + count - 0x2000);
    QCOMPARE(chip, data);
    QCOMPARE(host.board.chip().writeCycles(), writeCycles);
    QCOMPARE(host.board.chip().violations().total(), 0L);
    QCOMPARE(host.board.stats().lateReplies, 0L);
}

void TestAvrBoard::readsWhatWasWritten() {
    Host host;
    QVERIFY2(host.loaded, qPrintable(host.loadError));
    const QByteArray data = pattern(16, 0x07);
    QCOMPARE(host.exchangeAll(block('w', 16, 0x1FF0, data)), block('w', 16, 0x1FF0, data));
    // Whatever the host sends after the header, the chip's bytes come back.
    const QByteArray header = block('r', 16, 0x1FF0, {});
    QCOMPARE(host.exchangeAll(header), header);
    QCOMPARE(host.exchangeAll(QByteArray(16, char(0xA5))), data);
    QCOMPARE(host.exchangeAll(block('r', 2, 0x0000, QByteArray(2, 0))),
             block('r', 2, 0x0000, QByteArray(2, char(0xFF))));
    QCOMPARE(host.board.chip().violations().total(), 0L);
}

// A page that already holds the bytes is not written again: no write cycle.
void TestAvrBoard::unchangedPagesAreNotRewritten() {
    Host host;
    QVERIFY2(host.loaded, qPrintable(host.loadError));
    const QByteArray sent = block('w', 16, 0x0400, pattern(16, 0x55));
    QCOMPARE(host.exchangeAll(sent), sent);
    const long cycles = host.board.chip().writeCycles();
    QCOMPARE(host.exchangeAll(sent), sent);
    QCOMPARE(host.board.chip().writeCycles(), cycles);
}

// A chip that refuses the page (here: locked again behind the firmware's
// back) gets the protection disable sequence and the page once more; the
// echo confirms it, well inside the host's wait.
void TestAvrBoard::chipLockedBehindItsBackIsWrittenAllTheSame() {
    Host host;
    QVERIFY2(host.loaded, qPrintable(host.loadError));
    QCOMPARE(host.exchange('c').bytes, QByteArray("c"));
    host.board.chip().setProtected(true);
    const QByteArray data = pattern(16, 0x10);
    QCOMPARE(host.exchangeAll(block('w', 16, 0x0600, data)), block('w', 16, 0x0600, data));
    QCOMPARE(host.memory(0x0600, 16), data);
    QVERIFY(!host.board.chip().protectedWrites());
    QCOMPARE(host.exchange('c').bytes, QByteArray("c"));
    QCOMPARE(host.board.stats().lateReplies, 0L);
    QCOMPARE(host.board.chip().violations().total(), 0L);
}

void TestAvrBoard::blockLeftByItsHost_data() {
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<bool>("forgotten");

    QTest::newRow("a host that pauses goes on with its block") << 500 << false;
    QTest::newRow("a host that went away: the block is forgotten") << 1500 << true;
}

// Opening the port does not reset the board (auto-reset is off), so a host
// that goes away mid-block leaves it waiting for data. After a quiet second
// the next host's probe is a probe again and the unfinished page is dropped.
void TestAvrBoard::blockLeftByItsHost() {
    QFETCH(int, pauseMs);
    QFETCH(bool, forgotten);
    Host host;
    QVERIFY2(host.loaded, qPrintable(host.loadError));
    const QByteArray data = pattern(16, 0x61);
    const QByteArray start = block('w', 16, 0x0700, data.left(6));
    QCOMPARE(host.exchangeAll(start), start);
    host.board.runUntil(host.board.now() + Nanos(pauseMs) * kMs);
    if (forgotten) {
        // Echoes alone cannot tell a command from data; the chip's bytes can.
        QCOMPARE(host.exchange('c').bytes, QByteArray("c"));
        QCOMPARE(host.exchangeAll(block('r', 4, 0x0700, QByteArray(4, 0))),
                 block('r', 4, 0x0700, QByteArray(4, char(0xFF))));
        QCOMPARE(host.memory(0x0700, 16), QByteArray(16, char(0xFF)));
    } else {
        QCOMPARE(host.exchangeAll(data.mid(6)), data.mid(6));
        QCOMPARE(host.memory(0x0700, 16), data);
    }
    QCOMPARE(host.board.chip().violations().total(), 0L);
}

QTEST_APPLESS_MAIN(TestAvrBoard)
#include "tst_avrboard.moc"

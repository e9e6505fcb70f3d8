// at28sim over its real pseudo-terminal, opened as the program opens it: with
// QSerialPort, through the link.

#include "exchangecases.h"
#include "common/simboard.h"
#include "firmware/protocol.h"
#include "src/chip/chips.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <signal.h>

namespace {

constexpr int kReplyMs = 20000;   // a reply that is due comes long before this
constexpr int kSilenceMs = 200;   // no reply within this: none is coming
constexpr int kPollBudgetMs = 100;  // the host's reply wait: 100 polls of 1 ms
constexpr int kChip = 8192;

// The host side of the line, as the program uses it: open with 9600 8N1 and
// discard whatever was waiting, one byte out, then wait for what comes back.
class Host {
public:
    explicit Host(const QString& device) { m_port.setPortName(device); }

    bool open() {
        if (!m_port.open(QIODevice::ReadWrite))
            return false;
        m_port.setBaudRate(QSerialPort::Baud9600);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setParity(QSerialPort::NoParity);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setFlowControl(QSerialPort::NoFlowControl);
        m_port.clear();
        return true;
    }
    void close() { m_port.close(); }

    void send(const QByteArray& bytes) {
        m_port.write(bytes);
        m_port.waitForBytesWritten(kReplyMs);
    }

    // Everything that came in until `size` bytes are there or `ms` ran out.
    QByteArray receive(int size, int ms) { return receive(size, QDeadlineTimer(ms)); }

    // Sends and waits for the first byte back; *ms is how long that took at
    // least: the clock starts before the send and is read once the byte is in,
    // so a busy machine can only make it longer, never shorter than the
    // board's own delay.
    QByteArray sendAndTime(const QByteArray& bytes, qint64* ms) {
        QElapsedTimer clock;
        clock.start();
        send(bytes);
        const QByteArray got = receive(1, kReplyMs);
        *ms = clock.elapsed();
        return got;
    }

    QByteArray receive(int size, const QDeadlineTimer& deadline) {
        QByteArray got = m_port.readAll();
        while (got.size() < size && !deadline.hasExpired() && !failed()) {
            m_port.waitForReadyRead(int(deadline.remainingTime()));
            got += m_port.readAll();
        }
        return got;
    }

    // A wait that runs out leaves TimeoutError behind; anything else means
    // the line itself failed.
    bool failed() const {
        return m_port.error() != QSerialPort::NoError && m_port.error() != QSerialPort::TimeoutError;
    }

    QByteArray exchange(const QByteArray& bytes, int expected) {
        send(bytes);
        return expected > 0 ? receive(expected, kReplyMs) : receive(1, kSilenceMs);
    }

    QSerialPort& port() { return m_port; }

private:
    QSerialPort m_port;
};

QStringList faultArgs(const QString& fault) {
    return fault.isEmpty() ? QStringList{} : QStringList{"--fault", fault};
}

QByteArray pattern() {
    QByteArray chip(kChip, 0);
    for (int a = 0; a < kChip; ++a)
        chip[a] = static_cast<char>((a * 7 + (a >> 8)) & 0xFF);
    return chip;
}

QByteArray chipPattern(int size) {
    QByteArray chip(size, 0);
    for (int a = 0; a < size; ++a)
        chip[a] = static_cast<char>((a * 7 + (a >> 8) + (a >> 11)) & 0xFF);
    return chip;
}

QByteArray readAt(int address, int count) {
    return bytes({'r', count, (address >> 8) & 0xFF, address & 0xFF, 0}) + indices(count);
}

QByteArray withCrc(const QByteArray& bytes) {
    const std::uint16_t crc =
        at28_crc16(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::uint16_t(bytes.size()));
    return bytes + char(crc >> 8) + char(crc & 0xFF);
}

QString binary(const QString& name) { return QDir(QFileInfo(SimBoard::executable()).path()).filePath(name); }

}  // namespace

class TestAt28Sim : public QObject {
    Q_OBJECT

private slots:
    void exchanges_data();
    void exchanges();
    void chipFileKeepsTheChip();
    void missingChipFileIsErased();
    void badChipFile_data();
    void badChipFile();
    void staleLinkReplaced();
    void fileAtLinkPathKept();
    void newerBoardKeepsItsLink();
    void options_data();
    void options();
    void endsOnSignal_data();
    void endsOnSignal();
    void reopenedManyTimes();
    void lateRepliesDiscardedOnReopen();
    void lateReplyTakenByNextExchange();
    void quietSecondDropsAnOpenBlock();
    void lineTime_data();
    void lineTime();
    void hangUpReachesHost();
    void client_data();
    void client();
    void eachPart_data();
    void eachPart();
    void partSizesTheChipFile_data();
    void partSizesTheChipFile();
};

void TestAt28Sim::exchanges_data() {
    addExchangeColumns();
    addProtocolRows();
    addFaultRows();
}

void TestAt28Sim::exchanges() {
    QFETCH(QString, fault);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArrayList, replies);

    SimBoard board(faultArgs(fault));
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Host host(board.linkPath());
    QVERIFY2(host.open(), qPrintable(host.port().errorString()));
    QByteArrayList got;
    for (int i = 0; i < sent.size(); ++i)
        got.append(host.exchange(sent.mid(i, 1), int(replies[i].size())));
    QCOMPARE(got, replies);
    QCOMPARE(host.receive(1, 50), QByteArray());
}

// The chip outlives the board: a write is in the file by the time its last
// echo is in, and a new board on the same file reads it back.
void TestAt28Sim::chipFileKeepsTheChip() {
    SimBoard board;
    board.setChip(pattern());
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    {
        Host host(board.linkPath());
        QVERIFY(host.open());
        const QByteArray read = bytes({'r', 16, 0x1F, 0xF0, 0}) + indices(16);
        QCOMPARE(host.exchange(read, read.size()).mid(5), pattern().mid(0x1FF0, 16));
        const QByteArray write = bytes({'w', 4, 0x01, 0x20, 0, 0xDE, 0xAD, 0xBE, 0xEF});
        QCOMPARE(host.exchange(write, write.size()), write);
        QByteArray expected = pattern();
        expected.replace(0x120, 4, bytes({0xDE, 0xAD, 0xBE, 0xEF}));
        QCOMPARE(board.chip(), expected);
    }
    QVERIFY2(board.restart({}), qPrintable(board.errorString()));
    Host host(board.linkPath());
    QVERIFY(host.open());
    const QByteArray read = bytes({'r', 6, 0x01, 0x1F, 0}) + indices(6);
    QCOMPARE(host.exchange(read, read.size()).mid(5), pattern().mid(0x11F, 1) + bytes({0xDE, 0xAD, 0xBE, 0xEF}) +
                                                        pattern().mid(0x124, 1));
}

void TestAt28Sim::missingChipFileIsErased() {
    SimBoard board;
    QVERIFY(!QFileInfo::exists(board.chipPath()));
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    QCOMPARE(board.chip(), QByteArray(kChip, char(0xFF)));
}

// A file of another size is not a chip (a program file given by mistake):
// the board refuses to start and leaves it as it was.
void TestAt28Sim::badChipFile_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("short") << 100;
    QTest::newRow("one byte") << 1;
    QTest::newRow("one byte too many") << kChip + 1;
}

void TestAt28Sim::badChipFile() {
    QFETCH(int, size);
    SimBoard board;
    const QByteArray contents(size, 'x');
    board.setChip(contents);
    QVERIFY(!board.start());
    QVERIFY2(board.errorString().contains("8192"), qPrintable(board.errorString()));
    QCOMPARE(board.chip(), contents);
}

// A board killed without its cleanup leaves a dangling link behind.
void TestAt28Sim::staleLinkReplaced() {
    QTemporaryDir dir;
    const QString link = dir.filePath("ttyStale");
    QVERIFY(QFile::link(dir.filePath("no-such-pty"), link));
    QProcess sim;
    sim.start(SimBoard::executable(), {"--link", link});
    QVERIFY(sim.waitForStarted());
    const QDeadlineTimer deadline(kReplyMs);
    while (!QFileInfo::exists(link) && !deadline.hasExpired())
        QThread::msleep(2);
    Host host(link);
    QVERIFY2(host.open(), qPrintable(host.port().errorString()));
    QCOMPARE(host.exchange("c", 1), QByteArray("c"));
    host.close();
    sim.terminate();
    QVERIFY(sim.waitForFinished());
    QVERIFY(!QFileInfo(link).isSymLink());
}

void TestAt28Sim::fileAtLinkPathKept() {
    QTemporaryDir dir;
    const QString path = dir.filePath("notes.txt");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();
    QProcess sim;
    sim.start(SimBoard::executable(), {"--link", path});
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitCode(), 1);
    QVERIFY(sim.readAllStandardError().contains("not a symbolic link"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("keep me"));
}

// A board started again on the same path takes the link over; the old one,
// ending later, must not take the new board's link with it.
void TestAt28Sim::newerBoardKeepsItsLink() {
    SimBoard older;
    QVERIFY2(older.start(), qPrintable(older.errorString()));
    QProcess newer;
    newer.start(SimBoard::executable(), {"--link", older.linkPath()});
    QVERIFY(newer.waitForStarted());
    const QString oldTarget = QFileInfo(older.linkPath()).symLinkTarget();
    const QDeadlineTimer deadline(kReplyMs);
    while (QFileInfo(older.linkPath()).symLinkTarget() == oldTarget && !deadline.hasExpired())
        QThread::msleep(2);
    older.stop();
    QVERIFY(QFileInfo(older.linkPath()).isSymLink());
    Host host(older.linkPath());
    QVERIFY2(host.open(), qPrintable(host.port().errorString()));
    QCOMPARE(host.exchange("c", 1), QByteArray("c"));
    host.close();
    newer.terminate();
    QVERIFY(newer.waitForFinished());
    QVERIFY(!QFileInfo(older.linkPath()).isSymLink());
}

void TestAt28Sim::options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");

    QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: at28sim --link PATH");
    QTest::newRow("no link") << QStringList{} << 2 << QByteArray("--link PATH is required");
    QTest::newRow("link without path") << QStringList{"--link"} << 2 << QByteArray("'--link'");
    QTest::newRow("baud 0") << QStringList{"--link", "x", "--baud", "0"} << 2 << QByteArray("bad baud rate '0'");
    QTest::newRow("baud not a number") << QStringList{"--link", "x", "--baud=fast"} << 2
                                       << QByteArray("bad baud rate 'fast'");
    QTest::newRow("unknown fault") << QStringList{"--link", "x", "--fault", "noisy"} << 2
                                   << QByteArray("unknown fault mode 'noisy'");
    QTest::newRow("late at 0") << QStringList{"--link", "x", "--fault", "late:0"} << 2
                               << QByteArray("unknown fault mode 'late:0'");
    QTest::newRow("unknown option") << QStringList{"--link", "x", "--port", "y"} << 2 << QByteArray("'--port'");
    QTest::newRow("no such folder") << QStringList{"--link", "/nonexistent-dir/tty"} << 1
                                    << QByteArray("cannot link /nonexistent-dir/tty");
    QTest::newRow("unknown part") << QStringList{"--link", "x", "--part", "AT28C512"} << 2
                                  << QByteArray("unknown part 'AT28C512'; known: AT28C16, AT28C64, AT28C64B, AT28C256, "
                                                "SST39SF010A, SST39SF020A, SST39SF040");
}

void TestAt28Sim::options() {
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);

    QProcess sim;
    sim.start(SimBoard::executable(), args);
    QVERIFY(sim.waitForFinished());
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), exitCode);
    const QByteArray output = exitCode == 0 ? sim.readAllStandardOutput() : sim.readAllStandardError();
    QVERIFY2(output.contains(says), output.constData());
}

void TestAt28Sim::endsOnSignal_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestAt28Sim::endsOnSignal() {
    QFETCH(int, signal);
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Host host(board.linkPath());
    QVERIFY(host.open());
    QCOMPARE(host.exchange("c", 1), QByteArray("c"));
    QCOMPARE(::kill(pid_t(board.processId()), signal), 0);
    QVERIFY(board.waitForExit());
    QCOMPARE(board.exitCode(), 0);
    QVERIFY(!QFileInfo(board.linkPath()).isSymLink());
}

// The program opens and closes the port for every command.
void TestAt28Sim::reopenedManyTimes() {
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Host host(board.linkPath());
    for (int i = 0; i < 50; ++i) {
        QVERIFY2(host.open(), qPrintable(QString("open %1: %2").arg(i).arg(host.port().errorString())));
        QCOMPARE(host.exchange("c", 1), QByteArray("c"));
        host.close();
    }
}

// Replies that come in while no host has the port open wait in the pty, and
// a fresh open (which discards stale input) must see none of them.
void TestAt28Sim::lateRepliesDiscardedOnReopen() {
    SimBoard board({"--fault", "late"});
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Host host(board.linkPath());
    QVERIFY(host.open());
    host.send(bytes({'c', 'r', 16, 0, 0, 0, 1, 2, 3}));
    host.close();
    QVERIFY(board.waitForWaiting(9));
    QVERIFY(host.open());
    QCOMPARE(host.receive(1, kSilenceMs), QByteArray());
}

void TestAt28Sim::lateReplyTakenByNextExchange() {
    SimBoard board({"--fault", "late:2"});
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Host host(board.linkPath());
    QVERIFY(host.open());
    QCOMPARE(host.exchange("c", 1), QByteArray("c"));
    // Later than the host's whole wait: its next exchange is the first to see it.
    qint64 ms = 0;
    QCOMPARE(host.sendAndTime("w", &ms), QByteArray("w"));
    QVERIFY2(ms >= kPollBudgetMs, qPrintable(QString::number(ms)));
    host.send(bytes({0x10}));
    QCOMPARE(host.receive(1, kReplyMs), bytes({0x10}));
}

// As the firmware: a write block left open for a second is forgotten, and the
// next byte is a command again, not the block's next data byte.
void TestAt28Sim::quietSecondDropsAnOpenBlock() {
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Host host(board.linkPath());
    QVERIFY(host.open());
    const QByteArray opened = bytes({'w', 4, 0, 0, 0, 1, 2});
    for (char b : opened)
        QCOMPARE(host.exchange(QByteArray(1, b), 1), QByteArray(1, b));
    QThread::msleep(1300);
    // Taken as data, these would finish the block and write 'r' 01 at 0002.
    QCOMPARE(host.exchange(bytes({'r', 1, 0, 2, 0, 0}), 6), bytes({'r', 1, 0, 2, 0, 0xFF}));
    QCOMPARE(board.chip(), QByteArray(kChip, char(0xFF)));
}

// At N baud a reply leaves two byte-times (20 bits) after its byte came in;
// checked with generous slack: nothing before half that time. (A busy machine
// only makes the time seen longer.)
void TestAt28Sim::lineTime_data() {
    QTest::addColumn<int>("baud");
    QTest::newRow("300") << 300;
    QTest::newRow("1200") << 1200;
}

void TestAt28Sim::lineTime() {
    QFETCH(int, baud);
    const int twoByteTimesMs = 2 * 10 * 1000 / baud;
    SimBoard board({"--baud", QString::number(baud)});
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Host host(board.linkPath());
    QVERIFY(host.open());
    qint64 ms = 0;
    QCOMPARE(host.sendAndTime("c", &ms), QByteArray("c"));
    QVERIFY2(ms >= twoByteTimesMs / 2, qPrintable(QString::number(ms)));
    // Replies keep their order behind the line.
    host.send(bytes({'w', 1, 0, 0, 0, 0x42}));
    QCOMPARE(host.receive(6, kReplyMs), bytes({'w', 1, 0, 0, 0, 0x42}));
}

// The device goes away under an open port: the host must see an error, not
// an endless silence, and the link goes with the board.
void TestAt28Sim::hangUpReachesHost() {
    SimBoard board({"--fault", "hang-up:1"});
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Host host(board.linkPath());
    QVERIFY(host.open());
    QCOMPARE(host.exchange("c", 1), QByteArray("c"));
    host.send("c");
    QCOMPARE(host.receive(1, kReplyMs), QByteArray());
    QVERIFY2(host.failed(), qPrintable(host.port().errorString()));
    QVERIFY(board.waitForExit());
    QCOMPARE(board.exitCode(), 0);
    QVERIFY(!QFileInfo(board.linkPath()).isSymLink());
    QVERIFY(board.errorOutput().contains("hung up at byte 2"));
}

// The benchmark's baseline makes the full read's exchanges and must read the
// chip right, or the comparison means nothing.
void TestAt28Sim::client_data() {
    QTest::addColumn<QByteArray>("chip");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("says");

    quint32 sum = 0;
    for (char b : pattern())
        sum += quint8(b);
    QTest::newRow("erased") << QByteArray() << QString() << 0
                            << QByteArray("exchanges=10753 checksum=2088960\n");
    QTest::newRow("pattern") << pattern() << QString() << 0
                             << "exchanges=10753 checksum=" + QByteArray::number(sum) + "\n";
    QTest::newRow("silent after probe") << QByteArray() << "silent-after:1" << 1 << QByteArray("no reply at exchange 2");
}

void TestAt28Sim::client() {
    QFETCH(QByteArray, chip);
    QFETCH(QString, fault);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, says);

    SimBoard board(faultArgs(fault));
    board.setChip(chip);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    QProcess client;
    client.start(binary("at28client"), {"--device", board.linkPath()});
    QVERIFY(client.waitForFinished(60000));
    QCOMPARE(client.exitCode(), exitCode);
    const QByteArray output = client.readAllStandardOutput() + client.readAllStandardError();
    QVERIFY2(output.contains(says), output.constData());
}

void TestAt28Sim::eachPart_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("classic");  // a board of another make, built for the part

    QTest::newRow("AT28C16") << "AT28C16" << 2048 << false;
    QTest::newRow("AT28C64, lower case") << "at28c64" << 8192 << false;
    QTest::newRow("AT28C64B") << "AT28C64B" << 8192 << false;
    QTest::newRow("AT28C256") << "AT28C256" << 32768 << false;
    QTest::newRow("AT28C16 on a classic board") << "AT28C16" << 2048 << true;
    QTest::newRow("AT28C256 on a classic board") << "at28c256" << 32768 << true;
}

// The part's size over the line. Our board's firmware writes the AT28C64B
// until it is told the chip: a block at the chip's top then reaches 1FF0 of
// 8 KB, which the lines past a 28C16's 2 KB mirror. Once the chip frame has
// named it, the same block reaches the chip's top, and a write there is in
// the chip file. A board of another make is built for its chip.
void TestAt28Sim::eachPart() {
    QFETCH(QString, part);
    QFETCH(int, size);
    QFETCH(bool, classic);
    const QByteArray chip = chipPattern(size);
    SimBoard board(QStringList{"--part", part} + faultArgs(classic ? "classic" : ""));
    board.setChip(chip);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    Host host(board.linkPath());
    QVERIFY(host.open());
    const int top = size - 16;
    if (!classic) {
        const QByteArray before = host.exchange(readAt(top, 16), 21).mid(5);
        QCOMPARE(before, chip.mid((top & (AT28_CHIP_SIZE - 1)) % size, 16));
        QCOMPARE(host.exchange(bytes({'F', AT28_RATE_1M, 0xFF ^ AT28_RATE_1M}), 3), bytes({'F', AT28_RATE_1M, 'K'}));
        QCOMPARE(host.exchange("\x55\x5A", 2), bytes({0xA5, AT28_RATE_1M}));
        const int code = at28::chip::find(part.toStdString())->code;
        QCOMPARE(host.exchange(withCrc(bytes({AT28_CHOOSE, code})), 2), bytes({'K', code}));
        QCOMPARE(host.exchange(withCrc("Q"), 2), bytes({'K', 0}));
        QThread::msleep(AT28_SETTLE_MS);
    }
    QCOMPARE(host.exchange(readAt(top, 16), 21).mid(5), chip.mid(top, 16));
    const QByteArray write = bytes({'w', 2, (size - 1) >> 8, (size - 1) & 0xFF, 0, 0x5A, 0xA5});
    QCOMPARE(host.exchange(write, write.size()), write);
    QByteArray expected = chip;
    expected[size - 1] = char(0x5A);
    expected[0] = char(0xA5);
    QCOMPARE(board.chip(), expected);
}

void TestAt28Sim::partSizesTheChipFile_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("fileSize");  // -1: no file

    QTest::newRow("AT28C16, no file") << "AT28C16" << 2048 << -1;
    QTest::newRow("AT28C256, no file") << "AT28C256" << 32768 << -1;
    QTest::newRow("AT28C256, an 8 KB file") << "AT28C256" << 32768 << 8192;
    QTest::newRow("AT28C16, an 8 KB file") << "AT28C16" << 2048 << 8192;
    QTest::newRow("SST39SF040, lower case, no file") << "sst39sf040" << 524288 << -1;
    QTest::newRow("SST39SF010A, a 256 KB file") << "SST39SF010A" << 131072 << 262144;
}

// A missing file is the part erased; a file of another chip's size is
// refused with the part's size and left alone.
void TestAt28Sim::partSizesTheChipFile() {
    QFETCH(QString, part);
    QFETCH(int, size);
    QFETCH(int, fileSize);
    SimBoard board({"--part", part});
    if (fileSize < 0) {
        QVERIFY2(board.start(), qPrintable(board.errorString()));
        QCOMPARE(board.chip(), QByteArray(size, char(0xFF)));
        return;
    }
    const QByteArray contents(fileSize, 'x');
    board.setChip(contents);
    QVERIFY(!board.start());
    QVERIFY2(board.errorString().contains(QString::number(size)), qPrintable(board.errorString()));
    QCOMPARE(board.chip(), contents);
}

QTEST_GUILESS_MAIN(TestAt28Sim)
#include "tst_at28sim.moc"

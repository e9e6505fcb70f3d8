// at28prog as a process sharing one board with other processes, on at28sim's
// real pty: stopped by a signal in mid-write, killed in mid-write, its output
// closed, a second process on the board under another name. Whatever ends a
// command, the chip holds nothing that neither it nor the file had, every
// command that exits 0 is true to the chip, and the next process finds the
// board. The board runs at its real 9600 baud pace, so a classic write lasts
// long enough to be caught in mid-write; the tests wait for the chip to
// change rather than for a time.

#include "common/simboard.h"

#include <QtTest>

#include <csignal>
#include <memory>
#include <random>

namespace {

constexpr int kChipSize = 8192;
constexpr int kDone = 0;
constexpr int kBoardFailed = 1;
constexpr int kUsage = 2;
constexpr int kRunTimeoutMs = 240000;
const QStringList kPaced{"--baud", "9600"};

QByteArray randomChip(unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray chip(kChipSize, '\0');
    for (char& byte : chip)
        byte = char(generator() & 0xFF);
    return chip;
}

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Every byte of the chip is the one it had or the file's.
bool onlyOldOrFileBytes(const QByteArray& chip, const QByteArray& before, const QByteArray& file)
{
    for (int a = 0; a < kChipSize; ++a)
        if (chip.at(a) != before.at(a) && chip.at(a) != file.at(a))
            return false;
    return true;
}

}  // namespace

class TestCliBoard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stopBySignal_data();
    void stopBySignal();
    void everyBoardStops();
    void killedInMidWrite();
    void triesKilledWhileWaitingLeaveTheCountAlone();
    void secondProcessOnTheBoard_data();
    void secondProcessOnTheBoard();
    void oneDeviceNamedTwice_data();
    void oneDeviceNamedTwice();
    void closedOutputNeverStopsTheCommand();

private:
    QProcessEnvironment environment() const;
    std::unique_ptr<QProcess> start(const QStringList& arguments) const;
    Run run(const QStringList& arguments) const;
    // A classic write of `file` in flight: returns once the chip differs
    // from `before`, so that at least one block is in.
    std::unique_ptr<QProcess> writeInFlight(const SimBoard& board, const QString& file, const QByteArray& before);
    QString writeFile(const QString& name, const QByteArray& bytes);
    // The checks after any end of a write: a read, a verify and a probe from
    // new processes, each true to the chip.
    void nextCommandsFindTheBoard(const SimBoard& board, const QString& file, const QByteArray& fileBytes,
                                  const QByteArray& before, bool waits);

    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
};

void TestCliBoard::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_runtime.isValid());
}

// No display, and a runtime folder of the test's own for the boards' state.
QProcessEnvironment TestCliBoard::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    return env;
}

std::unique_ptr<QProcess> TestCliBoard::start(const QStringList& arguments) const
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(simprocess::executable(QStringLiteral("at28prog")), arguments);
    process->waitForStarted();
    return process;
}

Run TestCliBoard::run(const QStringList& arguments) const
{
    auto process = start(arguments);
    Run result;
    if (!process->waitForFinished(kRunTimeoutMs)) {
        process->kill();
        process->waitForFinished();
        return result;
    }
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.out = process->readAllStandardOutput();
    result.err = process->readAllStandardError();
    return result;
}

QString TestCliBoard::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

std::unique_ptr<QProcess> TestCliBoard::writeInFlight(const SimBoard& board, const QString& file,
                                                      const QByteArray& before)
{
    auto process = start({"write", file, "--format", "bin", "--classic", "--port", board.linkPath()});
    const QDeadlineTimer deadline(kRunTimeoutMs);
    while (board.chip() == before && process->state() == QProcess::Running && !deadline.hasExpired())
        process->waitForFinished(20);
    return process;
}

void TestCliBoard::nextCommandsFindTheBoard(const SimBoard& board, const QString& file, const QByteArray& fileBytes,
                                            const QByteArray& before, bool waits)
{
    const QByteArray chip = board.chip();
    QVERIFY(onlyOldOrFileBytes(chip, before, fileBytes));
    const QString out = m_dir.filePath(QStringLiteral("read.bin"));
    const Run read = run({"read", out, "--port", board.linkPath()});
    QVERIFY2(read.exitCode == kDone, read.out + read.err);
    QCOMPARE(read.out.contains("Esperando un segundo"), waits);
    QFile saved(out);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), chip);
    const Run verify = run({"verify", file, "--format", "bin", "--port", board.linkPath()});
    QCOMPARE(verify.exitCode, chip == fileBytes ? kDone : kBoardFailed);
    const Run probe = run({"probe", "--port", board.linkPath()});
    QCOMPARE(probe.exitCode, kDone);
    QVERIFY(!probe.out.contains("Esperando"));
    QCOMPARE(board.chip(), chip);
}

void TestCliBoard::stopBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("SIGINT") << SIGINT << 130;
    QTest::newRow("SIGTERM") << SIGTERM << 143;
    QTest::newRow("SIGHUP") << SIGHUP << 129;
}

// The stop Esc asks for: the write ends between two blocks, so the chip holds
// the file up to the address said and its old bytes from there on.
void TestCliBoard::stopBySignal()
{
    QFETCH(int, signal);
    QFETCH(int, exitCode);
    const QByteArray before = randomChip(1);
    const QByteArray fileBytes = randomChip(2);
    const QString file = writeFile(QStringLiteral("f.bin"), fileBytes);
    SimBoard board(kPaced);
    board.setChip(before);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    auto write = writeInFlight(board, file, before);
    QCOMPARE(write->state(), QProcess::Running);
    ::kill(pid_t(write->processId()), signal);
    QVERIFY(write->waitForFinished(kRunTimeoutMs));
    QCOMPARE(write->exitStatus(), QProcess::NormalExit);
    QCOMPARE(write->exitCode(), exitCode);
    const QByteArray err = write->readAllStandardError();
    const QRegularExpression stopLine(QStringLiteral("Grabacion Interrumpida por el usuario en la direccion ([0-9A-F]{4})"));
    const QRegularExpressionMatch stop = stopLine.match(QString::fromLatin1(err));
    QVERIFY2(stop.hasMatch(), err.constData());
    QVERIFY(!write->readAllStandardOutput().contains("Interrumpida"));
    const int at = stop.captured(1).toInt(nullptr, 16);
    QVERIFY(at > 0);
    const QByteArray chip = board.chip();
    QCOMPARE(chip.left(at), fileBytes.left(at));
    QCOMPARE(chip.mid(at), before.mid(at));
    nextCommandsFindTheBoard(board, file, fileBytes, before, false);
}

// Several boards, one signal: each write ends at its own block boundary.
void TestCliBoard::everyBoardStops()
{
    const QByteArray before = randomChip(12);
    const QByteArray fileBytes = randomChip(13);
    const QString file = writeFile(QStringLiteral("f.bin"), fileBytes);
    SimBoard first(kPaced);
    SimBoard second(kPaced);
    first.setChip(before);
    second.setChip(before);
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    auto write = start({"write", file, "--format", "bin", "--classic", "--port", first.linkPath(), "--port",
                        second.linkPath()});
    const QDeadlineTimer deadline(kRunTimeoutMs);
    while ((first.chip() == before || second.chip() == before) && write->state() == QProcess::Running
           && !deadline.hasExpired())
        write->waitForFinished(20);
    QCOMPARE(write->state(), QProcess::Running);
    ::kill(pid_t(write->processId()), SIGINT);
    QVERIFY(write->waitForFinished(kRunTimeoutMs));
    QCOMPARE(write->exitCode(), 130);
    const QString err = QString::fromLatin1(write->readAllStandardError());
    for (const SimBoard* board : {&first, &second}) {
        const QRegularExpression stopLine(QRegularExpression::escape(board->linkPath())
                                          + QStringLiteral(": .*Grabacion Interrumpida por el usuario en la "
                                                           "direccion ([0-9A-F]{4})"));
        const QRegularExpressionMatch stop = stopLine.match(err);
        QVERIFY2(stop.hasMatch(), qPrintable(err));
        const int at = stop.captured(1).toInt(nullptr, 16);
        QCOMPARE(board->chip().left(at), fileBytes.left(at));
        QCOMPARE(board->chip().mid(at), before.mid(at));
    }
}

void TestCliBoard::killedInMidWrite()
{
    const QByteArray before = randomChip(3);
    const QByteArray fileBytes = randomChip(4);
    const QString file = writeFile(QStringLiteral("f.bin"), fileBytes);
    SimBoard board(kPaced);
    board.setChip(before);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    auto write = writeInFlight(board, file, before);
    QCOMPARE(write->state(), QProcess::Running);
    write->kill();
    QVERIFY(write->waitForFinished());
    nextCommandsFindTheBoard(board, file, fileBytes, before, true);
}

// A script's tries after a killed write, each itself killed while it waits
// for the board's quiet time: one that is let run reaches the board.
void TestCliBoard::triesKilledWhileWaitingLeaveTheCountAlone()
{
    const QByteArray before = randomChip(5);
    const QString file = writeFile(QStringLiteral("f.bin"), randomChip(6));
    SimBoard board(kPaced);
    board.setChip(before);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    auto write = writeInFlight(board, file, before);
    write->kill();
    QVERIFY(write->waitForFinished());
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto probe = start({"probe", "--port", board.linkPath()});
        QByteArray out;
        const QDeadlineTimer deadline(kRunTimeoutMs);
        while (!out.contains("Esperando") && probe->state() == QProcess::Running && !deadline.hasExpired()) {
            probe->waitForReadyRead(20);
            out += probe->readAllStandardOutput();
        }
        // A try that found the quiet time already over has reached the board.
        if (!out.contains("Esperando"))
            break;
        probe->kill();
        QVERIFY(probe->waitForFinished());
    }
    const Run probe = run({"probe", "--port", board.linkPath()});
    QVERIFY2(probe.exitCode == kDone, probe.out + probe.err);
    QVERIFY(probe.out.contains("C O N E C T A D O"));
}

void TestCliBoard::secondProcessOnTheBoard_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("under the same name") << false;
    QTest::newRow("under a link to the device") << true;
}

// The second process ends at once with the holder named; the first goes on
// untouched and its chip is right.
void TestCliBoard::secondProcessOnTheBoard()
{
    QFETCH(bool, throughLink);
    const QByteArray before = randomChip(7);
    const QByteArray fileBytes = randomChip(8).left(1024);
    const QString file = writeFile(QStringLiteral("small.bin"), fileBytes);
    SimBoard board(kPaced);
    board.setChip(before);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString other = throughLink ? m_dir.filePath(QStringLiteral("by-id")) : board.linkPath();
    if (throughLink) {
        QFile::remove(other);
        QVERIFY(QFile::link(board.linkPath(), other));
    }
    auto write = writeInFlight(board, file, before);
    QCOMPARE(write->state(), QProcess::Running);
    const Run second = run({"write", file, "--format", "bin", "--port", other});
    QCOMPARE(second.exitCode, kBoardFailed);
    const QByteArray inUse = "El puerto " + other.toLocal8Bit() + " esta en uso por otro programa (PID "
                             + QByteArray::number(write->processId()) + ")";
    QVERIFY2(second.err.contains(inUse), second.err.constData());
    QVERIFY(!second.err.contains("Permiso denegado"));
    QVERIFY(write->waitForFinished(kRunTimeoutMs));
    QCOMPARE(write->exitCode(), kDone);
    QCOMPARE(board.chip(), fileBytes + before.mid(fileBytes.size()));
}

void TestCliBoard::oneDeviceNamedTwice_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("one name twice") << false;
    QTest::newRow("a name and a link to it") << true;
}

void TestCliBoard::oneDeviceNamedTwice()
{
    QFETCH(bool, throughLink);
    const QByteArray before = randomChip(9);
    const QString file = writeFile(QStringLiteral("f.bin"), randomChip(10));
    SimBoard board;
    board.setChip(before);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString other = throughLink ? m_dir.filePath(QStringLiteral("again")) : board.linkPath();
    if (throughLink) {
        QFile::remove(other);
        QVERIFY(QFile::link(board.linkPath(), other));
    }
    const Run twice = run({"write", file, "--format", "bin", "--port", board.linkPath(), "--port", other});
    QCOMPARE(twice.exitCode, kUsage);
    QVERIFY2(twice.err.contains("mismo dispositivo"), twice.err.constData());
    QCOMPARE(board.chip(), before);
}

// The reader of standard output goes away after one line: the write and its
// verify go on to their end and the exit code is the chip's.
void TestCliBoard::closedOutputNeverStopsTheCommand()
{
    const QByteArray fileBytes = randomChip(11).left(512);
    const QString file = writeFile(QStringLiteral("half.bin"), fileBytes);
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    QProcess shell;
    shell.setProcessEnvironment(environment());
    shell.start(QStringLiteral("bash"),
                {"-c", "\"$0\" write \"$1\" --format bin --classic --port \"$2\" | head -n1 >/dev/null; "
                       "exit ${PIPESTATUS[0]}",
                 simprocess::executable(QStringLiteral("at28prog")), file, board.linkPath()});
    QVERIFY(shell.waitForFinished(kRunTimeoutMs));
    QCOMPARE(shell.exitCode(), kDone);
    QCOMPARE(board.chip().left(fileBytes.size()), fileBytes);
    const Run probe = run({"probe", "--port", board.linkPath()});
    QCOMPARE(probe.exitCode, kDone);
    QVERIFY(!probe.out.contains("Esperando"));
}

QTEST_GUILESS_MAIN(TestCliBoard)
#include "tst_cliboard.moc"

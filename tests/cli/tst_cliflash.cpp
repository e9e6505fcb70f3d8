// at28prog as a process on the flash chips, on at28sim's real pty (--part):
// each chip programmed whole from a binary file, verified with a difference
// at its last byte, erased and checked blank; a 512 KB read saved as Intel
// HEX and S-records that srec_cat reads back to the chip's bytes; a chip of
// another ID in the socket refused with that ID unless --force; the probe
// naming the chip it finds.

#include "chip/chips.h"
#include "common/simboard.h"

#include <QtTest>

#include <memory>
#include <random>

namespace {

constexpr int kDone = 0;
constexpr int kBoardFailed = 1;
// Four minutes for each process started, not for a whole test: the write, verify, erase and blank
// of one chip each get the full limit.
constexpr int kRunTimeoutMs = 240000;

// The sequence of std::mt19937 is fixed by the C++ standard, so a seed gives the same bytes on
// every run and a failure can be repeated.
QByteArray randomBytes(int size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(generator() & 0xFF);
    return bytes;
}

// The result of find() is dereferenced unchecked, so the name must be one the chip table knows.
int chipBytes(const QString& name)
{
    return int(at28::chip::find(name.toStdString())->bytes);
}

struct Run {
    // Stays -1 after a timeout or a crash, so such a run can match neither kDone nor kBoardFailed.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Output first, then errors, not in the order they were printed. Checks made on it hold
    // whichever stream carries the message.
    QByteArray all() const { return out + err; }
};

}  // namespace

class TestCliFlash : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyCommandOnTheChip_data();
    void everyCommandOnTheChip();
    void savedReadsReadBackBySrecCat_data();
    void savedReadsReadBackBySrecCat();
    void wrongChipRefusedUnlessForced();
    void anotherMakeRefused();
    void probeNamesTheChip();

private:
    Run run(const QStringList& arguments) const;
    QString writeFile(const QString& name, const QByteArray& bytes);

    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
};

void TestCliFlash::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(m_runtime.isValid());
}

// No display, and a runtime folder of the test's own for the boards' state.
Run TestCliFlash::run(const QStringList& arguments) const
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // Anything the command looks up through HOME also lands in the temporary folder, so the user's
    // own files there cannot sway a result.
    env.insert(QStringLiteral("HOME"), m_runtime.path());
    process.setProcessEnvironment(env);
    // A command that reads its input gets end of file at once instead of hanging until the
    // timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(simprocess::executable(QStringLiteral("at28prog")), arguments);
    Run result;
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // exitCode() means nothing after a crash, hence the look at exitStatus() first.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString TestCliFlash::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // An empty path reports a failed open or a short write. The file is closed, and so flushed, on
    // return, before a caller can hand its path to a process.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
}

void TestCliFlash::everyCommandOnTheChip_data()
{
    QTest::addColumn<QString>("name");
    for (const char* name : {"SST39SF010A", "SST39SF020A", "SST39SF040"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestCliFlash::everyCommandOnTheChip()
{
    QFETCH(QString, name);
    const int size = chipBytes(name);
    SimBoard board({"--part", name});
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QStringList on{"--chip", name, "-p", board.linkPath()};
    const QByteArray bytes = randomBytes(size, 3);
    const QString file = writeFile(name + ".bin", bytes);

    Run r = run(QStringList{"write", file} + on);
    QVERIFY2(r.exitCode == kDone, r.all().constData());
    QCOMPARE(board.chip(), bytes);
    QByteArray changed = bytes;
    // The complement differs from any byte, whatever the generator gave: 3A becomes C5. So there
    // is exactly one difference, and only a verify that reaches the last address can find it.
    changed[size - 1] = char(~changed.at(size - 1));
    r = run(QStringList{"verify", writeFile(name + "-changed.bin", changed)} + on);
    QVERIFY2(r.exitCode == kBoardFailed, r.all().constData());
    QVERIFY2(r.all().contains("Verificacion con 1 diferencia"), r.all().constData());
    // The chip still holds the random bytes of the write, so finding FF everywhere shows that the
    // erase did the work. The blank check after it needs this order.
    r = run(QStringList{"erase"} + on);
    QVERIFY2(r.exitCode == kDone, r.all().constData());
    QCOMPARE(board.chip(), QByteArray(size, char(0xFF)));
    r = run(QStringList{"blank"} + on);
    QVERIFY2(r.exitCode == kDone, r.all().constData());
    QVERIFY2(r.all().contains(QByteArray("Memoria vacia: los ") + QByteArray::number(size)), r.all().constData());
}

void TestCliFlash::savedReadsReadBackBySrecCat_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("srecCatFormat");
    // The read is given no --format, so the extension is all that tells it which format to save;
    // the second column tells srec_cat the same.
    QTest::newRow("Intel HEX") << "read.hex" << "-intel";
    QTest::newRow("S-records") << "read.srec" << "-motorola";
}

void TestCliFlash::savedReadsReadBackBySrecCat()
{
    QFETCH(QString, file);
    QFETCH(QString, srecCatFormat);
    // At 512 KB the addresses run up to 7FFFF, past the 64 KB that a plain Intel HEX data record
    // or an S1 record can address, so the records for higher addresses are tested too.
    const QByteArray bytes = randomBytes(chipBytes("SST39SF040"), 5);
    SimBoard board({"--part", "SST39SF040"});
    board.setChip(bytes);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString path = m_dir.filePath(file);
    const Run r = run({"read", path, "--chip", "SST39SF040", "-p", board.linkPath()});
    QVERIFY2(r.exitCode == kDone, r.all().constData());

    QProcess srecCat;
    srecCat.start(QStringLiteral("srec_cat"), {path, srecCatFormat, "-o", "-", "-binary"});
    QVERIFY(srecCat.waitForFinished(kRunTimeoutMs));
    // srec_cat prints its warnings here and may still convert the file, so matching bytes alone
    // would not show that the file is well formed.
    QVERIFY2(srecCat.readAllStandardError().isEmpty(), "srec_cat warned about the file");
    QCOMPARE(srecCat.readAllStandardOutput(), bytes);
}

// An SST39SF020A in the socket, the SST39SF010A named: the write ends at
// the ID with exit 1 and the chip as it was; forced, it is written.
void TestCliFlash::wrongChipRefusedUnlessForced()
{
    // The whole chip is filled with random bytes so that a stray write or erase shows in the
    // comparisons below.
    const QByteArray before = randomBytes(chipBytes("SST39SF020A"), 7);
    SimBoard board({"--part", "SST39SF020A"});
    board.setChip(before);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QByteArray bytes = randomBytes(4096, 8);
    const QString file = writeFile("sector.bin", bytes);
    const QStringList write{"write", file, "--chip", "SST39SF010A", "-p", board.linkPath()};

    Run r = run(write);
    QVERIFY2(r.exitCode == kBoardFailed, r.all().constData());
    QVERIFY2(r.all().contains("La memoria del zocalo contesta BF B6 (SST39SF020A), no SST39SF010A"),
             r.all().constData());
    QCOMPARE(board.chip(), before);

    // The same arguments plus --force, on a chip just checked to be unchanged, so the flag alone
    // accounts for the different outcome.
    r = run(write + QStringList{"--force"});
    QVERIFY2(r.exitCode == kDone, r.all().constData());
    QCOMPARE(board.chip().left(4096), bytes);
    // Past the 4096 bytes of the file the old contents must survive: a write that erased the whole
    // chip first would leave FF here.
    QCOMPARE(board.chip().mid(4096), before.mid(4096));
}

// A board of another make cannot reach past 16 address bits: the command
// says so and ends with exit 1, the chip untouched.
void TestCliFlash::anotherMakeRefused()
{
    const QByteArray before = randomBytes(chipBytes("SST39SF010A"), 9);
    SimBoard board({"--part", "SST39SF010A", "--fault", "classic"});
    board.setChip(before);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    // These 256 bytes would fit within 16 address bits, so the refusal has to come from the chip
    // named and not from the size of the file.
    const QString file = writeFile("small.bin", randomBytes(256, 10));
    const Run r = run({"write", file, "--chip", "SST39SF010A", "-p", board.linkPath()});
    QVERIFY2(r.exitCode == kBoardFailed, r.all().constData());
    QVERIFY2(r.all().contains("La memoria SST39SF010A solo se programa con nuestro programador en modo rapido"),
             r.all().constData());
    QCOMPARE(board.chip(), before);
}

void TestCliFlash::probeNamesTheChip()
{
    SimBoard board({"--part", "SST39SF040"});
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    // The chip named differs from the one in the socket on purpose: the answer must come from the
    // ID read, not from the option, and unlike a write the probe still exits 0.
    const Run r = run({"probe", "--chip", "SST39SF010A", "-p", board.linkPath()});
    QVERIFY2(r.exitCode == kDone, r.all().constData());
    QVERIFY2(r.all().contains("C O N E C T A D O"), r.all().constData());
    QVERIFY2(r.all().contains("Memoria SST39SF040 (BF B7)"), r.all().constData());
}

// Runs on a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestCliFlash)
#include "tst_cliflash.moc"

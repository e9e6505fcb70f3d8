// The program's link and chip commands against the board as built: the
// firmware's own hex file on the simulated ATmega328P, over a real pty at a
// real board's pace. Each command runs on a fresh start of the simulator
// (the chip file carries the chip over), so its report gives that command's
// simulated time and what the chip model counted during it; the times are
// printed ("avr: ...") for the benchmarks, never asserted.

#include "avrsim.h"
#include "link/chipcommands.h"
#include "link/serialportline.h"
#include "image/memoryimage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace at28;

namespace {

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip
constexpr int kChipBlocks = kChipSize / kBlockSize;

class RecordingHost : public CommandHost {
public:
    QStringList statuses;
    QStringList log;
    int avisos = 0;

    void setStatus(const QString& text) override { statuses << text; }
    void setProgressMaximum(int) override {}
    void setProgressValue(int) override {}
    void appendLog(const QString& line) override { log << line; }
    QString timeOfDay() const override { return QStringLiteral("12:00:00"); }
    void avisoerror() override { ++avisos; }
    void keepAlive() override {}

    int mismatchLines() const { return int(log.filter(QStringLiteral("Error..")).size()); }
};

// Every byte of the chip different from its neighbours and from FF.
QByteArray chipPattern() {
    QByteArray bytes(kChipSize, 0);
    for (int a = 0; a < kChipSize; ++a)
        bytes[a] = char((a * 37 + (a >> 8) * 11 + 5) & 0xFF);
    return bytes;
}

// 512 data records of 16 bytes and the end record, as objcopy writes them.
QByteArray intelHex(const QByteArray& chip) {
    QByteArray text;
    for (int a = 0; a < chip.size(); a += 16) {
        int sum = 16 + (a >> 8) + (a & 0xFF);
        QByteArray line = ":10" + QByteArray::number(a, 16).rightJustified(4, '0') + "00";
        for (int i = 0; i < 16; ++i) {
            sum += std::uint8_t(chip[a + i]);
            line += QByteArray::number(std::uint8_t(chip[a + i]), 16).rightJustified(2, '0');
        }
        line += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
        text += line.toUpper() + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

double seconds(const QString& figure) { return figure.toDouble(); }

}  // namespace

class TestAvrLink : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refusesToStart_data();
    void refusesToStart();
    void probeAtStartUp();
    // In this order: each works on the chip the one before left.
    void programAFullFileIntoALockedChip();
    void readItBack();
    void verifyIt();

private:
    // Runs one command on a fresh start of the simulator; returns its report.
    template <class Command>
    AvrSim::Report runOnBoard(const QString& what, const QStringList& args, Command command);

    QTemporaryDir m_dir;
    const QByteArray m_chip = chipPattern();
    std::unique_ptr<MemoryImage> m_image;  // the loaded file, once programmed
};

void TestAvrLink::initTestCase() {
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(AvrSim::executable()), qPrintable(AvrSim::executable()));
}

void TestAvrLink::refusesToStart_data() {
    QTest::addColumn<QByteArray>("chip");  // the chip file's contents; empty: no file
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");

    const QByteArray erased(kChipSize, char(0xFF));
    QTest::newRow("chip file too short") << QByteArray(100, 'x') << QStringList() << 1;
    QTest::newRow("chip file too long") << erased + "x" << QStringList() << 1;
    QTest::newRow("no such firmware") << erased << QStringList{"--firmware", "/nonexistent.hex"} << 1;
    QTest::newRow("unknown option") << erased << QStringList{"--turbo"} << 2;
    QTest::newRow("option without its value") << erased << QStringList{"--firmware"} << 2;
}

// A chip file that is not a chip is never overwritten: it may be someone's data.
void TestAvrLink::refusesToStart() {
    QFETCH(QByteArray, chip);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QTemporaryDir dir;
    const QString chipPath = dir.filePath("chip.bin");
    QFile file(chipPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(chip);
    file.close();
    QProcess sim;
    sim.start(AvrSim::executable(), QStringList{"--link", dir.filePath("tty"), "--chip", chipPath} + args);
    QVERIFY(sim.waitForFinished(60000));
    QCOMPARE(sim.exitCode(), exitCode);
    QVERIFY(!sim.readAllStandardError().isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("tty")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), chip);
}

void TestAvrLink::probeAtStartUp() {
    AvrSim sim(m_dir.path());
    QVERIFY2(sim.start({"--locked"}), qPrintable(sim.errorString()));
    SerialPortLine line(sim.linkPath());
    SerialLink link(line);
    QString reason;
    QCOMPARE(sondearInicio(link, &reason), ProbeResult::Connected);
    QVERIFY(!link.isOpen());
    const AvrSim::Report report = sim.stop();
    QCOMPARE(report.value("violations"), QString("0"));
    // Nothing is written at power-up: the chip keeps its protection.
    QCOMPARE(report.value("protection"), QString("on"));
    QCOMPARE(report.value("write_cycles"), QString("0"));
}

template <class Command>
AvrSim::Report TestAvrLink::runOnBoard(const QString& what, const QStringList& args, Command command) {
    AvrSim sim(m_dir.path());
    if (!sim.start(args)) {
        qWarning("%s", qPrintable(sim.errorString()));
        return {};
    }
    SerialPortLine line(sim.linkPath());
    SerialLink link(line);
    RecordingHost host;
    ChipCommands commands(link, host);
    commands.setClassicOnly(true);
    QElapsedTimer wall;
    wall.start();
    command(commands, host);
    const qint64 wallMs = wall.elapsed();
    AvrSim::Report report = sim.stop();
    report.insert("command_wall_s", QString::number(wallMs / 1000.0, 'f', 3));
    qInfo("avr: %s: simulated %s s on the line, %s s in all; wall %s s; longest reply %s ms",
          qPrintable(what), qPrintable(report.value("link_busy_s")), qPrintable(report.value("simulated_s")),
          qPrintable(report.value("command_wall_s")), qPrintable(report.value("longest_reply_ms")));
    if (report.value("violations") != "0")
        qWarning("%s", qPrintable(sim.output()));
    return report;
}

// The whole chip, the way a user does it, in three steps that follow one
// another: program a full 8 KB file into a chip that arrives with its data
// protection on, read it back, verify it. Every echo must be confirmed, every
// byte read must match, the chip model must count no violation and no reply
// may come near the host's wait.
void TestAvrLink::programAFullFileIntoALockedChip() {
    QFile file(m_dir.filePath("full.hex"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(intelHex(m_chip));
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    m_image = std::make_unique<MemoryImage>();
    m_image->textoarchivo = file.readAll().toStdString();
    QCOMPARE(ponerenvector(*m_image), ReadOutcome::Loaded);

    const AvrSim::Report report = runOnBoard("program 8 KB", {"--locked"}, [&](ChipCommands& c, RecordingHost& h) {
        QCOMPARE(c.grabar(*m_image), CommandOutcome::Completed);
        QCOMPARE(h.mismatchLines(), 0);
        QCOMPARE(h.avisos, 0);
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(report.value("violations"), QString("0"));
    QCOMPARE(report.value("late_replies"), QString("0"));
    QCOMPARE(report.value("protection"), QString("off"));
    QCOMPARE(report.value("bytes_out"), report.value("bytes_in"));
    QVERIFY(seconds(report.value("link_busy_s")) > 0);
    QFile chipFile(m_dir.filePath("chip.bin"));
    QVERIFY(chipFile.open(QIODevice::ReadOnly));
    QCOMPARE(chipFile.readAll(), m_chip);
}

void TestAvrLink::readItBack() {
    QVERIFY2(m_image, "needs the programming step before it");
    auto read = std::make_unique<ReadImage>();
    const AvrSim::Report report = runOnBoard("read 8 KB", {}, [&](ChipCommands& c, RecordingHost&) {
        QVERIFY(c.leer(*read, [] {}));
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(report.value("violations"), QString("0"));
    QCOMPARE(report.value("write_cycles"), QString("0"));  // a read writes nothing
    for (int a = 0; a < kChipSize; ++a)
        QCOMPARE(read->vectorleido[a], std::int16_t(std::uint8_t(m_chip[a])));
    QCOMPARE(int(read->textoleido.size()), kChipBlocks * 45);
}

void TestAvrLink::verifyIt() {
    QVERIFY2(m_image, "needs the programming step before it");
    const AvrSim::Report report = runOnBoard("verify 8 KB", {}, [&](ChipCommands& c, RecordingHost& h) {
        QCOMPARE(c.verificar(*m_image), CommandOutcome::Completed);
        QCOMPARE(h.mismatchLines(), 0);
    });
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(report.value("violations"), QString("0"));
    QCOMPARE(report.value("late_replies"), QString("0"));
}

QTEST_GUILESS_MAIN(TestAvrLink)
#include "tst_avrlink.moc"

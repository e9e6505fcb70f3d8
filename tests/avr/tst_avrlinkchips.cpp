// Every chip of the table through ChipCommands on the board as built
// (at28sim-avr --part, its waits passed flat out): program, read, verify with
// a difference at the chip's last row, erase and blank check, byte-exact
// against the chip file, and the chip model's violation counter at zero.
// Every command runs in fast mode: the frames reach every chip.

#include "avrsim.h"
#include "image/binaryfile.h"
#include "link/chipcommands.h"
#include "link/serialportline.h"
#include "link/linkfixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace at28;

namespace {

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int a = 0; a < size; ++a)
        bytes[a] = char((a * 11 + (a >> 8) * 5 + 3) & 0xFF);
    return bytes;
}

// The bytes as a binary file of the chip's size: past 64 KB its records
// take the extended addresses a file of a flash chip has.
void putChip(MemoryImage& image, const QByteArray& bytes)
{
    image = MemoryImage(int(bytes.size()));
    image.textoarchivo = bytes.toStdString();
    loadBinary(image);
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool logHas(const RecordingHost& host, const QString& text)
{
    return std::any_of(host.log.begin(), host.log.end(), [&](const QString& l) { return l.contains(text); });
}

QByteArray readBytes(const ReadImage& read, int size)
{
    QByteArray bytes(size, '\0');
    for (int a = 0; a < size; ++a)
        bytes[a] = char(read.vectorleido[std::size_t(a)]);
    return bytes;
}

}  // namespace

class TestAvrLinkChips : public QObject {
    Q_OBJECT

private slots:
    void everyCommandOnTheBoardAsBuilt_data();
    void everyCommandOnTheBoardAsBuilt();
};

void TestAvrLinkChips::everyCommandOnTheBoardAsBuilt_data()
{
    QTest::addColumn<QString>("name");
    for (const chip::Chip* c : chip::offered()) {
        const QString name = QString::fromLatin1(c->name.data(), int(c->name.size()));
        QTest::newRow(qPrintable(name)) << name;
    }
}

void TestAvrLinkChips::everyCommandOnTheBoardAsBuilt()
{
    QFETCH(QString, name);
    const chip::Chip& c = *chip::find(name.toStdString());
    const int size = int(c.bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AvrSim sim(dir.path());
    QVERIFY2(sim.start({QStringLiteral("--part"), name, QStringLiteral("--fast")}), qPrintable(sim.errorString()));
    SerialPortLine line(sim.linkPath());
    SerialLink link(line);
    RecordingHost host;
    ChipCommands commands(link, host);
    commands.setChip(c);

    const QByteArray written = pattern(size);
    auto file = std::make_unique<MemoryImage>();
    putChip(*file, written);
    QCOMPARE(commands.grabar(*file), CommandOutcome::Completed);
    QCOMPARE(fileBytes(sim.chipPath()), written);
    QVERIFY(commands.lastBaud() > 9600);
    auto read = std::make_unique<ReadImage>();
    QVERIFY(commands.leer(*read, {}));
    QCOMPARE(readBytes(*read, size), written);
    QVERIFY(commands.lastBaud() > 9600);
    QByteArray changed = written;
    changed[size - 1] = char(~changed.at(size - 1));
    putChip(*file, changed);
    QCOMPARE(commands.verificar(*file), CommandOutcome::Completed);
    QCOMPARE(commands.lastDifferences(), 1);
    QCOMPARE(commands.differingAddresses().front(), size - 1);
    QVERIFY(commands.lastBaud() > 9600);
    QCOMPARE(commands.borrar(*read, {}), CommandOutcome::Completed);
    QCOMPARE(fileBytes(sim.chipPath()), QByteArray(size, char(0xFF)));
    QVERIFY(commands.lastBaud() > 9600);
    QCOMPARE(commands.comprobarVacio(*read, {}), CommandOutcome::Completed);
    QVERIFY(commands.lastBaud() > 9600);
    QVERIFY(logHas(host, QStringLiteral("Memoria vacia: los %1 Bytes son FF").arg(size)));

    const AvrSim::Report report = sim.stop();
    QVERIFY2(report.value(QStringLiteral("violations")) == QStringLiteral("0"), qPrintable(sim.output()));
}

QTEST_GUILESS_MAIN(TestAvrLinkChips)
#include "tst_avrlinkchips.moc"

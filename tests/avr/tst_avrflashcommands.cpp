// The flash chips' commands through ChipCommands on the board as built
// (at28sim-avr --part, its waits passed flat out): a file that touches three
// sectors in part keeps the rest of them, a chip of another ID in the socket
// is refused with that ID and left as it was, and a board of another make or
// the classic protocol alone sends nothing for the chip. The whole-chip
// program, read, verify, erase and blank check are tst_avrlinkchips'.

#include "avrsim.h"
#include "image/memoryimage.h"
#include "link/chipcommands.h"
#include "link/fastfixtures.h"
#include "link/flashops.h"
#include "link/linkfixtures.h"
#include "link/serialportline.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace at28;

namespace {

const chip::Chip& chipNamed(const char* name)
{
    return *chip::find(name);
}

// No byte FF, and a different byte at every address of a sector.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int a = 0; a < size; ++a)
        bytes[a] = char(((a * 7 + (a >> 8) * 13 + seed) % 255) & 0xFF);
    return bytes;
}

using Pieces = QList<QPair<int, QByteArray>>;

QByteArray intelRecord(int address, int type, const QByteArray& data)
{
    QByteArray record = QByteArray(1, char(data.size())) + char(address >> 8) + char(address) + char(type) + data;
    int sum = 0;
    for (char c : record)
        sum += std::uint8_t(c);
    record += char(-sum);
    return ':' + record.toHex().toUpper() + "\r\n";
}

// The pieces (each a multiple of 16 bytes) as an Intel HEX file, a type 04
// record before each 64 KB, read as the program reads a flash chip's file.
void putBytes(MemoryImage& image, const chip::Chip& chip, const Pieces& pieces)
{
    QByteArray text;
    int upper = 0;
    for (const auto& piece : pieces)
        for (int k = 0; k < piece.second.size(); k += kBlockSize) {
            const int address = piece.first + k;
            if (address >> 16 != upper) {
                upper = address >> 16;
                text += intelRecord(0, 4, QByteArray(1, char(upper >> 8)) + char(upper));
            }
            text += intelRecord(address & 0xFFFF, 0, piece.second.mid(k, kBlockSize));
        }
    text += ":00000001FF\r\n";
    image = MemoryImage(int(chip.bytes));
    image.textoarchivo = text.toStdString();
    QCOMPARE(ponerenvector(image), ReadOutcome::Loaded);
}

bool logHas(const RecordingHost& host, const QString& text)
{
    return std::any_of(host.log.begin(), host.log.end(), [&](const QString& l) { return l.contains(text); });
}

// The simulator with a chip file written before it starts, and the host's
// recorded line to it under ChipCommands.
struct Rig {
    explicit Rig(const QString& folder) : sim(folder) {}
    bool start(const QByteArray& chip, const QStringList& args)
    {
        QFile file(sim.chipPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(chip) != chip.size())
            return false;
        file.close();
        if (!sim.start(QStringList{"--fast"} + args))
            return false;
        port = std::make_unique<SerialPortLine>(sim.linkPath());
        line = std::make_unique<RecordingLine>(*port);
        link = std::make_unique<SerialLink>(*line);
        commands = std::make_unique<ChipCommands>(*link, host);
        return true;
    }
    QByteArray chip() const
    {
        QFile file(sim.chipPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    AvrSim sim;
    std::unique_ptr<SerialPortLine> port;
    std::unique_ptr<RecordingLine> line;
    std::unique_ptr<SerialLink> link;
    RecordingHost host;
    std::unique_ptr<ChipCommands> commands;
};

#define START(rig, ...) QVERIFY2((rig).start(__VA_ARGS__), qPrintable((rig).sim.errorString()))

}  // namespace

class TestAvrFlashCommands : public QObject {
    Q_OBJECT

private slots:
    void programKeepsTheRestOfItsSectors_data();
    void programKeepsTheRestOfItsSectors();
    void wrongChipRefusedWithItsId_data();
    void wrongChipRefusedWithItsId();
    void forcedPastAWrongChip();
    void nothingSentForTheChipOnABoardThatCannot_data();
    void nothingSentForTheChipOnABoardThatCannot();
};

void TestAvrFlashCommands::programKeepsTheRestOfItsSectors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("wholeSectors");
    for (const chip::Chip* c : chip::offered(chip::Kind::Flash)) {
        const QString name = QString::fromLatin1(c->name.data(), int(c->name.size()));
        QTest::newRow(qPrintable(name)) << name << false;
    }
    QTest::newRow("SST39SF010A, sectors erased whole") << "SST39SF010A" << true;
}

// Three pieces in part of four sectors: inside sector 1, across the end of
// sector 5 into sector 6, and the chip's last 16 bytes; every other byte of
// those sectors is the chip's own, kept or (asked for) erased, and every
// sector else untouched.
void TestAvrFlashCommands::programKeepsTheRestOfItsSectors()
{
    QFETCH(QString, name);
    QFETCH(bool, wholeSectors);
    const chip::Chip& c = *chip::find(name.toStdString());
    const int size = int(c.bytes);
    const int sector = int(c.sectorBytes);
    QTemporaryDir dir;
    Rig rig(dir.path());
    const QByteArray before = pattern(size, 1);
    START(rig, before, {"--part", name});
    rig.commands->setChip(c);
    rig.commands->setFlashOptions({commands::WrongChip::Refuse, wholeSectors});

    const Pieces pieces{{sector + 0x120, pattern(0x60, 2)},
                                               {6 * sector - 0x20, pattern(0x40, 3)},
                                               {size - 16, pattern(16, 4)}};
    auto file = std::make_unique<MemoryImage>();
    putBytes(*file, c, pieces);
    QCOMPARE(rig.commands->grabar(*file), CommandOutcome::Completed);

    QByteArray expected = before;
    if (wholeSectors)
        for (int s : {1, 5, 6, size / sector - 1})
            expected.replace(s * sector, sector, QByteArray(sector, char(0xFF)));
    for (const auto& piece : pieces)
        expected.replace(piece.first, piece.second.size(), piece.second);
    QCOMPARE(rig.chip(), expected);
    QVERIFY(logHas(rig.host, QStringLiteral("... Sectores del archivo: 4, a borrar: 4")));
    QVERIFY(logHas(rig.host, QStringLiteral("... Grabacion Exitosa!!!")));
    QCOMPARE(rig.commands->verificar(*file), CommandOutcome::Completed);
    QCOMPARE(rig.commands->lastDifferences(), 0);

    const AvrSim::Report report = rig.sim.stop();
    QVERIFY2(report.value("violations") == "0", qPrintable(rig.sim.output()));
    QCOMPARE(report.value("sector_erases"), QString("4"));
}

void TestAvrFlashCommands::wrongChipRefusedWithItsId_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("grabar") << "grabar";
    QTest::newRow("leer") << "leer";
    QTest::newRow("verificar") << "verificar";
    QTest::newRow("borrar") << "borrar";
    QTest::newRow("comprobarVacio") << "comprobarVacio";
}

CommandOutcome runCommand(ChipCommands& commands, const QString& command, const MemoryImage& file, ReadImage& read)
{
    if (command == QLatin1String("grabar"))
        return commands.grabar(file);
    if (command == QLatin1String("verificar"))
        return commands.verificar(file);
    if (command == QLatin1String("borrar"))
        return commands.borrar(read, {});
    if (command == QLatin1String("comprobarVacio"))
        return commands.comprobarVacio(read, {});
    commands.leer(read, {});
    return commands.lastOutcome();
}

// An SST39SF020A in the socket, the SST39SF010A chosen: every command ends
// at the ID with the ID it read, and the chip is as it was.
void TestAvrFlashCommands::wrongChipRefusedWithItsId()
{
    QFETCH(QString, command);
    const chip::Chip& socket = chipNamed("SST39SF020A");
    QTemporaryDir dir;
    Rig rig(dir.path());
    const QByteArray before = pattern(int(socket.bytes), 5);
    START(rig, before, {"--part", "SST39SF020A"});
    rig.commands->setChip(chipNamed("SST39SF010A"));
    auto file = std::make_unique<MemoryImage>();
    putBytes(*file, chipNamed("SST39SF010A"), {{0x100, QByteArray(0x40, '\0')}});
    auto read = std::make_unique<ReadImage>();

    QCOMPARE(runCommand(*rig.commands, command, *file, *read), CommandOutcome::Refused);
    QVERIFY(logHas(rig.host, QStringLiteral("La memoria del zocalo contesta BF B6 (SST39SF020A), no SST39SF010A")));
    QCOMPARE(rig.chip(), before);
    const AvrSim::Report report = rig.sim.stop();
    QCOMPARE(report.value("write_cycles"), QString("0"));
    QCOMPARE(report.value("sector_erases"), QString("0"));
    QCOMPARE(report.value("chip_erases"), QString("0"));
}

// Forced, the program goes on as if the chip were the chosen one.
void TestAvrFlashCommands::forcedPastAWrongChip()
{
    QTemporaryDir dir;
    Rig rig(dir.path());
    START(rig, QByteArray(), {"--part", "SST39SF040"});
    rig.commands->setChip(chipNamed("SST39SF010A"));
    rig.commands->setFlashOptions({commands::WrongChip::Write, false});
    auto file = std::make_unique<MemoryImage>();
    const QByteArray bytes = pattern(0x40, 6);
    putBytes(*file, chipNamed("SST39SF010A"), {{0x1FFC0, bytes}});
    QCOMPARE(rig.commands->grabar(*file), CommandOutcome::Completed);
    QVERIFY(logHas(rig.host, QStringLiteral("La memoria del zocalo contesta BF B7 (SST39SF040), no SST39SF010A")));
    QVERIFY(logHas(rig.host, QStringLiteral("Se sigue de todos modos, con la memoria tratada como SST39SF010A")));
    QCOMPARE(rig.chip().mid(0x1FFC0, 0x40), bytes);
    QVERIFY2(rig.sim.stop().value("violations") == "0", qPrintable(rig.sim.output()));
}

void TestAvrFlashCommands::nothingSentForTheChipOnABoardThatCannot_data()
{
    QTest::addColumn<bool>("otherMake");
    QTest::addColumn<int>("board");
    QTest::newRow("a board of another make") << true << int(commands::FlashBoard::OtherMake);
    QTest::newRow("ours, the classic protocol alone") << false << int(commands::FlashBoard::ClassicOnly);
}

// The line carries the frame's probe "c", and from a board that may be ours
// the finding-out block, a classic read at 1FF0 inside 16 address bits;
// nothing else, whichever command.
void TestAvrFlashCommands::nothingSentForTheChipOnABoardThatCannot()
{
    QFETCH(bool, otherMake);
    QFETCH(int, board);
    const chip::Chip& c = chipNamed("SST39SF010A");
    QTemporaryDir dir;
    Rig rig(dir.path());
    QStringList args{"--part", "SST39SF010A"};
    if (otherMake)
        args << "--firmware" << AT28_CLASSIC_HEX;
    const QByteArray before = pattern(int(c.bytes), 7);
    START(rig, before, args);
    rig.commands->setChip(c);
    rig.commands->setClassicOnly(!otherMake);
    auto file = std::make_unique<MemoryImage>();
    putBytes(*file, c, {{0, QByteArray(0x40, '\0')}});
    auto read = std::make_unique<ReadImage>();
    const QString refusal = commands::flashRefusalLine(commands::FlashBoard(board), c);

    // The board is found out once per port; the first command asks.
    bool first = true;
    for (const char* command : {"grabar", "leer", "verificar", "borrar", "comprobarVacio"}) {
        rig.line->sent.clear();
        rig.host.log.clear();
        QCOMPARE(runCommand(*rig.commands, QLatin1String(command), *file, *read), CommandOutcome::Refused);
        QVERIFY2(logHas(rig.host, refusal), command);
        QCOMPARE(classicViolation(rig.line->sent), QString());
        if (otherMake && first)
            QCOMPARE(rig.line->sent.left(5), QByteArray("cr\x10\x1F\xF0", 5));
        QCOMPARE(rig.line->sent.size(), otherMake && first ? 1 + 5 + 16 : 1);
        QVERIFY(rig.line->rates.isEmpty());
        first = false;
    }
    QCOMPARE(rig.chip(), before);
    const AvrSim::Report report = rig.sim.stop();
    QCOMPARE(report.value("write_cycles"), QString("0"));
    QCOMPARE(report.value("rate_changes"), QString("0"));
}

QTEST_GUILESS_MAIN(TestAvrFlashCommands)
#include "tst_avrflashcommands.moc"

// Every chip of the table through ChipCommands on at28sim --part over a real
// pty: program, read, verify with a difference at the chip's last row, erase
// and blank check, byte-exact against the board's chip file; on a board of
// another make (classic only) the line carries nothing but classic blocks
// inside the chip's addresses. Data one byte past the chip's top is asked
// about, or refused when it would land on data of its own, as the 1FFF rules
// of the AT28C64B say.

#include "image/binaryfile.h"
#include "link/chipcommands.h"
#include "link/serialportline.h"
#include "linkfixtures.h"
#include "common/simboard.h"

#include <QtTest>

using namespace at28;

namespace {

// Keeps every byte the program writes on the line.
class TrafficLine : public Line {
public:
    explicit TrafficLine(Line& inner) : m_inner(inner) {}
    bool open(QString* reason) override { return m_inner.open(reason); }
    void close() override { m_inner.close(); }
    bool isOpen() const override { return m_inner.isOpen(); }
    void write(const QByteArray& bytes) override
    {
        written += bytes;
        m_inner.write(bytes);
    }
    QByteArray poll(int ms) override { return m_inner.poll(ms); }
    bool broken() const override { return m_inner.broken(); }
    QString deviceName() const override { return m_inner.deviceName(); }
    bool setRate(int baud) override { return m_inner.setRate(baud); }
    int quietLeftMs() const override { return m_inner.quietLeftMs(); }
    void leftOutOfStep() override { m_inner.leftOutOfStep(); }

    QByteArray written;

private:
    Line& m_inner;
};

// Asks for a stop once the progress bar has moved `after` times.
class StoppingHost : public RecordingHost {
public:
    int after = -1;
    bool stopRequested() override { return after >= 0 && progressSteps > after; }
};

struct ChipRig {
    ChipRig(const chip::Chip& c, QStringList options) : board(std::move(options)), chosen(c) {}
    bool start()
    {
        if (!board.start())
            return false;
        port = std::make_unique<SerialPortLine>(board.linkPath());
        line = std::make_unique<TrafficLine>(*port);
        link = std::make_unique<SerialLink>(*line);
        commands = std::make_unique<ChipCommands>(*link, host);
        commands->setChip(chosen);
        return true;
    }

    SimBoard board;
    const chip::Chip& chosen;
    StoppingHost host;
    std::unique_ptr<SerialPortLine> port;
    std::unique_ptr<TrafficLine> line;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<ChipCommands> commands;
};

// A pattern no two chips' sizes share, so a mirrored or shifted write shows.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int a = 0; a < size; ++a)
        bytes[a] = char((a * 7 + (a >> 8) * 13 + 1) & 0xFF);
    return bytes;
}

// The bytes as a program file of 16-byte records.
// The bytes as a binary file of the chip's size: past 64 KB its records
// take the extended addresses a file of a flash chip has.
void putChip(MemoryImage& image, const QByteArray& bytes)
{
    image = MemoryImage(int(bytes.size()));
    image.textoarchivo = bytes.toStdString();
    loadBinary(image);
}

QByteArray readBytes(const ReadImage& read, int size)
{
    QByteArray bytes(size, '\0');
    for (int a = 0; a < size; ++a)
        bytes[a] = char(read.vectorleido[std::size_t(a)]);
    return bytes;
}

bool logHas(const RecordingHost& host, const QString& text)
{
    return std::any_of(host.log.begin(), host.log.end(), [&](const QString& l) { return l.contains(text); });
}

// Every block on the line: its command, address and count inside the chip.
// Probes ("c") are the only other bytes; false with the offending block named.
// The finding-out block is one of them: a board of another make hears no
// address its chip does not have.
bool classicInside(const QByteArray& wire, int chipBytes, QString& why)
{
    int i = 0;  // the finding-out block too: it must lie inside the chip
    while (i < wire.size()) {
        const char command = wire.at(i);
        if (command == 'c') {
            ++i;
            continue;
        }
        if ((command != 'r' && command != 'w') || i + 4 >= wire.size()) {
            why = QStringLiteral("byte %1 at %2 is no classic block").arg(int(std::uint8_t(command))).arg(i);
            return false;
        }
        const int count = std::uint8_t(wire.at(i + 1));
        const int address = std::uint8_t(wire.at(i + 2)) * 256 + std::uint8_t(wire.at(i + 3));
        if (address + count > chipBytes) {
            why = QStringLiteral("block %1 at %2 of %3 bytes").arg(QChar(command)).arg(address, 4, 16).arg(count);
            return false;
        }
        i += 5 + count;
    }
    return true;
}

}  // namespace

class TestLinkChips : public QObject {
    Q_OBJECT

private slots:
    void everyCommandFollowsTheChip_data();
    void everyCommandFollowsTheChip();
    void dataPastTheTop_data();
    void dataPastTheTop();
    void protectionOnlyWhereTheChipHasIt();
    void olderFirmwareServesTheDefaultOnly_data();
    void olderFirmwareServesTheDefaultOnly();
    void smallerChipInTheSocket();
    void smallerChipAskedBeforeAProgram_data();
    void smallerChipAskedBeforeAProgram();
    void stopInFastMode_data();
    void stopInFastMode();
};

void TestLinkChips::everyCommandFollowsTheChip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("fast");
    for (const chip::Chip* c : chip::offered()) {
        const QString name = QString::fromLatin1(c->name.data(), int(c->name.size()));
        QTest::newRow(qPrintable(name + QStringLiteral(" on ours"))) << name << QString() << true;
        // A flash chip is served by our board's fast mode alone.
        if (c->kind == chip::Kind::Flash)
            continue;
        QTest::newRow(qPrintable(name + QStringLiteral(" on another make"))) << name << QStringLiteral("classic")
                                                                              << false;
        // An older firmware of ours: its one-byte frames reach 8 KB, and it
        // knows the finding-out block at 1FF0 alone, which a 2 KB chip has not.
        QTest::newRow(qPrintable(name + QStringLiteral(" on ours, version 1")))
            << name << QStringLiteral("version-1") << (c->bytes == 8192);
    }
}

void TestLinkChips::everyCommandFollowsTheChip()
{
    QFETCH(QString, name);
    QFETCH(QString, fault);
    QFETCH(bool, fast);
    const chip::Chip& c = *chip::find(name.toStdString());
    const int size = int(c.bytes);
    QStringList options{QStringLiteral("--part"), name};
    if (!fault.isEmpty())
        options << QStringLiteral("--fault") << fault;
    ChipRig rig(c, options);
    QVERIFY2(rig.start(), qPrintable(rig.board.errorString()));

    const QByteArray written = pattern(size);
    auto file = std::make_unique<MemoryImage>();
    putChip(*file, written);
    QCOMPARE(rig.commands->grabar(*file), CommandOutcome::Completed);
    QCOMPARE(rig.board.chip(), written);
    // Our board, told the chip, runs it fast as far as the frames' numbers reach.
    QCOMPARE(rig.commands->lastBaud() > 9600, fast);

    auto read = std::make_unique<ReadImage>();
    QVERIFY(rig.commands->leer(*read, {}));
    QCOMPARE(readBytes(*read, size), written);
    const QString readLine = QString::number(size) + QStringLiteral("  Bytes leidos = ")
        + QString::fromStdString(hexText(size)) + QLatin1Char('H');
    QVERIFY2(rig.host.statuses.contains(readLine), qPrintable(readLine));

    QCOMPARE(rig.commands->verificar(*file), CommandOutcome::Completed);
    QVERIFY(logHas(rig.host, QStringLiteral("Verificacion correcta: %1 Bytes iguales").arg(size)));
    QByteArray changed = written;
    changed[size - 1] = char(~changed.at(size - 1));
    putChip(*file, changed);
    QCOMPARE(rig.commands->verificar(*file), CommandOutcome::Completed);
    QCOMPARE(rig.commands->lastDifferences(), 1);
    QCOMPARE(rig.commands->differingAddresses().front(), size - 1);
    QCOMPARE(int(rig.commands->verifiedBytes().size()), size);

    QCOMPARE(rig.commands->borrar(*read, {}), CommandOutcome::Completed);
    QCOMPARE(rig.board.chip(), QByteArray(size, char(0xFF)));
    QCOMPARE(rig.commands->comprobarVacio(*read, {}), CommandOutcome::Completed);
    QVERIFY(logHas(rig.host, QStringLiteral("Memoria vacia: los %1 Bytes son FF").arg(size)));

    if (fault == QStringLiteral("classic")) {
        QString why;
        QVERIFY2(classicInside(rig.line->written, size, why), qPrintable(why));
    }
}

void TestLinkChips::dataPastTheTop_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("clash");
    // Records of 16 address bits; a flash chip's file reaches past its top
    // only through an extended address, which its image refuses on reading.
    for (const chip::Chip* c : chip::offered(chip::Kind::Eeprom)) {
        const QString name = QString::fromLatin1(c->name.data(), int(c->name.size()));
        QTest::newRow(qPrintable(name + QStringLiteral(" alone"))) << name << false;
        QTest::newRow(qPrintable(name + QStringLiteral(" over 0000"))) << name << true;
    }
}

// One byte at the chip's size: alone it is asked about (answered no: nothing
// sent), over a byte of its own at 0000 it is refused.
void TestLinkChips::dataPastTheTop()
{
    QFETCH(QString, name);
    QFETCH(bool, clash);
    const chip::Chip& c = *chip::find(name.toStdString());
    const int size = int(c.bytes);
    ChipRig rig(c, {QStringLiteral("--part"), name});
    QVERIFY2(rig.start(), qPrintable(rig.board.errorString()));
    auto file = std::make_unique<MemoryImage>();
    std::vector<FileRecord> records{{size, 0, bytes({0x5A})}};
    if (clash)
        records.insert(records.begin(), FileRecord{0, 0, bytes({0xA5})});
    putRecords(*file, records);

    QCOMPARE(rig.commands->grabar(*file), CommandOutcome::Refused);
    QCOMPARE(rig.line->written, QByteArray());
    QCOMPARE(rig.host.boxes.value(0), QStringLiteral("Datos fuera de la memoria"));
    const QString top = QString::fromStdString(hexPadded(size - 1, 4));
    const QString past = QString::fromStdString(hexPadded(size, 4));
    if (clash) {
        QVERIFY2(rig.host.boxes.value(1).contains(QStringLiteral("La memoria %1 solo tiene las direcciones 0000 a %2.")
                                                      .arg(name, top)),
                 qPrintable(rig.host.boxes.value(1)));
        QVERIFY(logHas(rig.host, QStringLiteral("Las direcciones 0000 y %1 caen en la misma celda 0000").arg(past)));
    } else {
        QVERIFY2(rig.host.boxes.value(1).contains(QStringLiteral("fuera de la memoria (0000 a %1)").arg(top)),
                 qPrintable(rig.host.boxes.value(1)));
        QVERIFY(rig.host.boxes.value(1).contains(QStringLiteral("los %1 bits bajos").arg(c.addressLines)));
        QVERIFY(logHas(rig.host, QStringLiteral("Los datos fuera de la memoria no se grabaron")));
    }
}

// A chip without software protection refuses Proteger before any byte is sent.
void TestLinkChips::protectionOnlyWhereTheChipHasIt()
{
    for (const chip::Chip* c : chip::offered()) {
        if (c->protection.present())
            continue;
        const QString name = QString::fromLatin1(c->name.data(), int(c->name.size()));
        ChipRig rig(*c, {QStringLiteral("--part"), name});
        QVERIFY2(rig.start(), qPrintable(rig.board.errorString()));
        QCOMPARE(rig.commands->proteger(), CommandOutcome::Refused);
        QCOMPARE(rig.commands->desproteger(), CommandOutcome::Refused);
        QCOMPARE(rig.line->written, QByteArray());
        QVERIFY(logHas(rig.host, QStringLiteral("La memoria %1 no tiene proteccion de escritura por software").arg(name)));
    }
}

void TestLinkChips::olderFirmwareServesTheDefaultOnly_data()
{
    QTest::addColumn<QString>("name");
    for (const chip::Chip* c : chip::offered()) {
        const QString name = QString::fromLatin1(c->name.data(), int(c->name.size()));
        QTest::newRow(qPrintable(name)) << name;
    }
}

// Our board with a firmware that answers the chip frame "?": the AT28C64B
// is programmed as before, any other chip refused before a byte of it is
// written, the next command refused the same way.
void TestLinkChips::olderFirmwareServesTheDefaultOnly()
{
    QFETCH(QString, name);
    const chip::Chip& c = *chip::find(name.toStdString());
    ChipRig rig(c, {QStringLiteral("--part"), name, QStringLiteral("--fault"), QStringLiteral("no-choose")});
    QVERIFY2(rig.start(), qPrintable(rig.board.errorString()));
    auto file = std::make_unique<MemoryImage>();
    putRecords(*file, {{0, 0, bytes({0x12, 0x34})}});
    const bool served = &c == &chip::defaultChip();
    QCOMPARE(rig.commands->grabar(*file), served ? CommandOutcome::Completed : CommandOutcome::Refused);
    QCOMPARE(rig.board.chip().left(2), served ? bytes({0x12, 0x34}) : bytes({0xFF, 0xFF}));
    const QString refusal = c.kind == chip::Kind::Flash
        ? QStringLiteral("El firmware del programador no sirve la memoria ") + name
        : QStringLiteral("El firmware del programador no conoce la memoria ") + name;
    QCOMPARE(logHas(rig.host, refusal), !served);
    auto read = std::make_unique<ReadImage>();
    QCOMPARE(rig.commands->leer(*read, {}), served);
}

// An AT28C256 chosen with an AT28C64B in the socket, an AT28C64 with an
// AT28C16: the read says the chip seems smaller; the chip chosen and in the
// socket alike says nothing, and neither does an erased one.
void TestLinkChips::smallerChipInTheSocket()
{
    const struct {
        const char* chosen;
        const char* socket;
        const char* line;
    } cases[] = {
        {"AT28C256", "AT28C64B", "La memoria parece de 8 KB"},
        {"AT28C64", "AT28C16", "La memoria parece de 2 KB"},
        {"AT28C64", "AT28C64", nullptr},
    };
    for (const auto& k : cases) {
        const chip::Chip& chosen = *chip::find(k.chosen);
        ChipRig rig(chosen, {QStringLiteral("--part"), QString::fromLatin1(k.socket), QStringLiteral("--fault"),
                             QStringLiteral("classic")});
        QVERIFY2(rig.start(), qPrintable(rig.board.errorString()));
        auto read = std::make_unique<ReadImage>();
        QVERIFY(rig.commands->leer(*read, {}));
        QVERIFY(!logHas(rig.host, QStringLiteral("La memoria parece")));
        auto file = std::make_unique<MemoryImage>();
        putChip(*file, pattern(int(chip::find(k.socket)->bytes)));
        QCOMPARE(rig.commands->grabar(*file), CommandOutcome::Completed);
        QVERIFY(rig.commands->leer(*read, {}));
        if (k.line)
            QVERIFY2(logHas(rig.host, QString::fromLatin1(k.line)), k.chosen);
        else
            QVERIFY(!logHas(rig.host, QStringLiteral("La memoria parece")));
    }
}

void TestLinkChips::smallerChipAskedBeforeAProgram_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("socket");
    QTest::addColumn<bool>("erased");
    QTest::addColumn<bool>("classicBoard");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<int>("seemsKb");  // 0: nothing asked
    QTest::newRow("8 KB under an AT28C256, no") << "AT28C256" << "AT28C64B" << false << false << false << 8;
    QTest::newRow("8 KB under an AT28C256, yes") << "AT28C256" << "AT28C64B" << false << false << true << 8;
    QTest::newRow("2 KB under an AT28C256") << "AT28C256" << "AT28C16" << false << false << false << 2;
    QTest::newRow("2 KB under an AT28C64, another make") << "AT28C64" << "AT28C16" << false << true << false << 2;
    QTest::newRow("the AT28C256 itself") << "AT28C256" << "AT28C256" << false << false << false << 0;
    QTest::newRow("the AT28C64 itself, another make") << "AT28C64" << "AT28C64" << false << true << false << 0;
    QTest::newRow("an erased AT28C64B") << "AT28C256" << "AT28C64B" << true << false << false << 0;
    QTest::newRow("the smallest chosen") << "AT28C16" << "AT28C16" << false << false << false << 0;
    QTest::newRow("the AT28C64B chosen over an AT28C16") << "AT28C64B" << "AT28C16" << false << false << false << 0;
}

// A chip chosen larger than the one in the socket: its upper address lines
// reach nothing, so every slice of the socket's size repeats the first. The
// program asks before it writes: no writes nothing, yes programs. A chip
// that is what was chosen, an erased one, the smallest chosen and the
// AT28C64B are programmed without a question.
void TestLinkChips::smallerChipAskedBeforeAProgram()
{
    QFETCH(QString, chosen);
    QFETCH(QString, socket);
    QFETCH(bool, erased);
    QFETCH(bool, classicBoard);
    QFETCH(bool, answer);
    QFETCH(int, seemsKb);
    const chip::Chip& c = *chip::find(chosen.toStdString());
    QStringList options{QStringLiteral("--part"), socket};
    if (classicBoard)
        options << QStringLiteral("--fault") << QStringLiteral("classic");
    ChipRig rig(c, options);
    const QByteArray before = erased ? QByteArray() : pattern(int(chip::find(socket.toStdString())->bytes));
    rig.board.setChip(before);
    QVERIFY2(rig.start(), qPrintable(rig.board.errorString()));
    rig.host.answers << answer;
    auto file = std::make_unique<MemoryImage>();
    putRecords(*file, {{0, 0, bytes({0x12, 0x34, 0x56})}});

    const CommandOutcome outcome = rig.commands->grabar(*file);
    const bool written = seemsKb == 0 || answer;
    QCOMPARE(outcome, written ? CommandOutcome::Completed : CommandOutcome::Refused);
    if (seemsKb == 0) {
        QCOMPARE(rig.host.boxes, QStringList());
    } else {
        const QString seems = QStringLiteral("La memoria parece de %1 KB: cada %1 KB leidos repiten los primeros.")
                                  .arg(seemsKb);
        QCOMPARE(rig.host.boxes, (QStringList{kSmallerChipTitle, seems + QStringLiteral(" \u00BFGrabar de todos modos?")}));
        QVERIFY(logHas(rig.host, answer ? seems + QStringLiteral(" Se graba de todos modos")
                                        : QStringLiteral("... Grabacion Cancelada!!! ") + seems));
    }
    const QByteArray chipNow = rig.board.chip();
    QCOMPARE(chipNow.left(3), written ? bytes({0x12, 0x34, 0x56}) : before.left(3));
    QCOMPARE(chipNow.mid(3), erased ? QByteArray(chipNow.size() - 3, char(0xFF)) : before.mid(3));
}

void TestLinkChips::stopInFastMode_data()
{
    QTest::addColumn<bool>("write");
    QTest::newRow("read") << false;
    QTest::newRow("write") << true;
}

// A stop asked in mid fast read or write ends the command at a block or page
// boundary as the classic path ends it; the board is back at command level
// for the next command, and a write stopped leaves every page before the
// address named written and every one after it untouched.
void TestLinkChips::stopInFastMode()
{
    QFETCH(bool, write);
    const chip::Chip& c = chip::defaultChip();
    const int size = int(c.bytes);
    ChipRig rig(c, {});
    QVERIFY2(rig.start(), qPrintable(rig.board.errorString()));
    const QByteArray bytes = pattern(size);
    auto file = std::make_unique<MemoryImage>();
    putChip(*file, bytes);
    auto read = std::make_unique<ReadImage>();

    rig.host.after = rig.host.progressSteps + 20;
    const CommandOutcome stopped =
        write ? rig.commands->grabar(*file) : (rig.commands->leer(*read, {}), rig.commands->lastOutcome());
    QCOMPARE(stopped, CommandOutcome::Stopped);
    QCOMPARE(rig.commands->lastBaud() > 9600, true);
    const QString prefix = write ? QStringLiteral("... Grabacion Interrumpida por el usuario en la direccion ")
                                 : QStringLiteral("... Lectura Interrumpida por el usuario en la direccion ");
    const auto line = std::find_if(rig.host.log.begin(), rig.host.log.end(),
                                   [&](const QString& l) { return l.contains(prefix); });
    QVERIFY2(line != rig.host.log.end(), qPrintable(rig.host.log.join(QLatin1Char('\n'))));
    bool ok = false;
    const int address = line->mid(line->indexOf(prefix) + prefix.size(), 4).toInt(&ok, 16);
    QVERIFY(ok);
    QVERIFY(address > 0 && address < size);
    QCOMPARE(address % 64, 0);
    if (write) {
        QCOMPARE(rig.board.chip().left(address), bytes.left(address));
        QCOMPARE(rig.board.chip().mid(address), QByteArray(size - address, char(0xFF)));
    }

    rig.host.after = -1;
    QVERIFY(rig.commands->leer(*read, {}));
    QCOMPARE(readBytes(*read, size), write ? rig.board.chip() : QByteArray(size, char(0xFF)));
}

QTEST_GUILESS_MAIN(TestLinkChips)
#include "tst_linkchips.moc"

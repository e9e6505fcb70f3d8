// The transport and the chip commands through SerialPortLine against at28sim
// on a real pseudo-terminal: what QSerialPort does with stale input, late
// bytes and a device that goes away is only seen here.

#include "link/chipcommands.h"
#include "link/serialportline.h"
#include "image/intelhexline.h"
#include "linkfixtures.h"
#include "common/simboard.h"

#include <QtTest>

using namespace at28;

namespace {

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip

// Watches the program's use of a real line: how many polls in all, and what
// happened since the last reply came in (bytes written, empty polls) or once
// the line had gone (anything but closing it).
class CountingLine : public Line {
public:
    explicit CountingLine(Line& inner) : m_inner(inner) {}
    bool open(QString* reason) override { return m_inner.open(reason); }
    void close() override { m_inner.close(); }
    bool isOpen() const override { return m_inner.isOpen(); }
    void write(const QByteArray& bytes) override
    {
        if (m_inner.broken())
            ++usedWhileBroken;
        writtenSinceReply += bytes.size();
        m_inner.write(bytes);
    }
    QByteArray poll(int ms) override
    {
        ++polls;
        if (m_inner.broken())
            ++usedWhileBroken;
        QByteArray got = m_inner.poll(ms);
        if (got.isEmpty()) {
            ++emptyPollsSinceReply;
        } else {
            received += got.size();
            writtenSinceReply = 0;
            emptyPollsSinceReply = 0;
        }
        return got;
    }
    bool broken() const override { return m_inner.broken(); }
    QString deviceName() const override { return m_inner.deviceName(); }

    long polls = 0;
    long received = 0;
    long writtenSinceReply = 0;
    long emptyPollsSinceReply = 0;
    long usedWhileBroken = 0;

private:
    Line& m_inner;
};

// The board on its pty, the program's line to it, and a recording host.
struct PtyRig {
    explicit PtyRig(QStringList options = {}) : board(std::move(options)) {}
    bool start()
    {
        if (!board.start())
            return false;
        port = std::make_unique<SerialPortLine>(board.linkPath());
        line = std::make_unique<CountingLine>(*port);
        link = std::make_unique<SerialLink>(*line);
        commands = std::make_unique<ChipCommands>(*link, host);
        commands->setClassicOnly(true);
        return true;
    }

    SimBoard board;
    RecordingHost host;
    std::unique_ptr<SerialPortLine> port;
    std::unique_ptr<CountingLine> line;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<ChipCommands> commands;
};

#define START(rig) QVERIFY2((rig).start(), qPrintable((rig).board.errorString()))

// An 8 KB program file: 512 records of 16 bytes and the end record.
QByteArray fullChipFile(QByteArray* chip)
{
    chip->resize(kChipSize);
    for (int a = 0; a < kChipSize; ++a)
        (*chip)[a] = char((a * 131 + (a >> 8) * 7) & 0xFF);
    std::string text;
    for (int a = 0; a < kChipSize; a += 16)
        text += intelHexLine(a, reinterpret_cast<const std::uint8_t*>(chip->constData() + a));
    text += ":00000001FF\r\n";
    return QByteArray::fromStdString(text);
}

bool loadHex(MemoryImage& image, const QByteArray& text)
{
    image.textoarchivo = text.toStdString();
    return ponerenvector(image) == ReadOutcome::Loaded;
}

const QString kIndentPrefix = "                 Error.. Direccion = ";

}  // namespace

class TestLinkPty : public QObject {
    Q_OBJECT

private slots:
    void probe_data();
    void probe();
    void portThatDoesNotExist();
    void staleByteIsDiscardedOnOpen();
    void lateByteBecomesNextReply();
    void hangUpEndsTheCommand_data();
    void hangUpEndsTheCommand();
    void silenceEndsTheCommand();
    void roundTrip();
    void wrongEchoIsReported();
    void editorRowsReachTheChip();
};

void TestLinkPty::probe_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("polls");

    QTest::newRow("board answers c") << QStringList() << int(ProbeResult::Connected) << QByteArray("c") << -1;
    QTest::newRow("silent board") << QStringList{"--fault", "silent"} << int(ProbeResult::NotConnected)
                                  << QByteArray("Error") << 100;
    QTest::newRow("upper-case C") << QStringList{"--fault", "upper-c"} << int(ProbeResult::NotConnected)
                                  << QByteArray("C") << -1;
    QTest::newRow("two c") << QStringList{"--fault", "two-c"} << int(ProbeResult::NotConnected)
                           << QByteArray("cc") << -1;
}

void TestLinkPty::probe()
{
    QFETCH(QStringList, options);
    QFETCH(int, result);
    QFETCH(QByteArray, reply);
    QFETCH(int, polls);

    PtyRig rig(options);
    START(rig);
    QString reason;
    QCOMPARE(int(sondearInicio(*rig.link, &reason)), result);
    QVERIFY(!rig.port->isOpen());
    if (polls >= 0)
        QCOMPARE(rig.line->polls, long(polls));

    QVERIFY(rig.link->serial(&reason));
    QCOMPARE(rig.link->comunicar(std::uint8_t('c')).text(), reply);
    rig.link->close();
}

void TestLinkPty::portThatDoesNotExist()
{
    const QString device = QDir::temp().filePath("at28-no-such-port");
    SerialPortLine port(device);
    SerialLink link(port);
    QString reason;
    QCOMPARE(sondearInicio(link, &reason), ProbeResult::CannotOpen);
    QVERIFY(!reason.isEmpty());
    QVERIFY(!port.isOpen());

    RecordingHost host;
    ChipCommands commands(link, host);
    ReadImage read;
    QVERIFY(!commands.leer(read, {}));
    QCOMPARE(host.log, QStringList({kTime + "... No se puede abrir el puerto " + device + " : " + reason,
                                    kTime + "... Coneccion Erronea!!!"}));
    QCOMPARE(host.status(), "E R R O R  en la  C O N E C C I O N ...");
    QCOMPARE(host.avisos, 1);
    QVERIFY(!port.isOpen());
}

void TestLinkPty::staleByteIsDiscardedOnOpen()
{
    // The wrong echo marks the stale reply apart from the next one.
    PtyRig rig({"--fault", "wrong-echo:1"});
    START(rig);
    // A "c" whose reply nobody takes: it waits in the pty for the next open.
    QVERIFY(rig.port->open(nullptr));
    rig.port->write("c");
    rig.port->close();
    QVERIFY(rig.board.waitForWaiting(1));

    QVERIFY(rig.link->serial(nullptr));
    QCOMPARE(rig.link->comunicar(std::uint8_t('c')).text(), QByteArray("c"));
    // Had the stale reply been taken as this one, the real one would still wait.
    QCOMPARE(rig.port->poll(50), QByteArray());
    rig.link->close();
}

void TestLinkPty::lateByteBecomesNextReply()
{
    // The board is held still while the host waits, so its reply comes after
    // the wait has run out however busy the machine is. A wrong echo marks
    // that reply apart from the board's answer to the next byte.
    PtyRig rig({"--fault", "wrong-echo:2"});
    START(rig);
    QVERIFY(rig.link->serial(nullptr));
    QCOMPARE(rig.link->comunicar(std::uint8_t('c')).text(), QByteArray("c"));

    QVERIFY(rig.board.pause());
    const Reply late = rig.link->comunicar(std::uint8_t('c'));
    QVERIFY(late.timedOut);
    QCOMPARE(late.text(), QByteArray("Error"));

    // Once the late reply waits on the line, the board is held again: the
    // next exchange can find nothing but that reply.
    QVERIFY(rig.board.resume());
    QVERIFY(rig.board.waitForWaiting(1));
    QVERIFY(rig.board.pause());
    const Reply next = rig.link->comunicar(std::uint8_t('c'));
    QVERIFY(!next.timedOut);
    QCOMPARE(next.text(), QByteArray(1, char('c' ^ 0xFF)));

    // And the board's answer to that exchange is the one after it.
    QVERIFY(rig.board.resume());
    QVERIFY(rig.board.waitForWaiting(1));
    QVERIFY(rig.board.pause());
    QCOMPARE(rig.link->comunicar(std::uint8_t('c')).text(), QByteArray("c"));
    QVERIFY(rig.board.resume());
    rig.link->close();
}

void TestLinkPty::hangUpEndsTheCommand_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("line");

    QTest::newRow("read, in block 100") << 0 << "hang-up:2110"
                                        << "... Lectura Interrumpida!!! El programador no responde en la direccion 0643";
    QTest::newRow("program, at data byte 1")
        << 1 << "hang-up:7" << "... Grabacion Interrumpida!!! El programador no responde en la direccion 0121";
    QTest::newRow("verify, at data byte 3")
        << 2 << "hang-up:10" << "... Verificacion Interrumpida!!! El programador no responde en la direccion 0123";
}

void TestLinkPty::hangUpEndsTheCommand()
{
    QFETCH(int, command);
    QFETCH(QString, mode);
    QFETCH(QString, line);

    PtyRig rig({"--fault", mode});
    START(rig);
    MemoryImage image;
    putRecords(image, {{0x0120, 0, bytes({1, 2, 3, 4})}});
    ReadImage read;
    CommandOutcome outcome;
    if (command == 0) {
        rig.commands->leer(read, {});
        outcome = rig.commands->lastOutcome();
    } else {
        outcome = command == 1 ? rig.commands->grabar(image) : rig.commands->verificar(image);
    }
    QCOMPARE(outcome, CommandOutcome::Interrupted);
    QCOMPARE(rig.host.log.last(), kTime + line);
    QCOMPARE(rig.host.avisos, 1);
    QVERIFY(rig.link->broken());
    QVERIFY(!rig.port->isOpen());
    QVERIFY(rig.board.waitForExit());
    // Gone is gone: once the line says so, nothing more is written to it or
    // waited for on it.
    QCOMPARE(rig.line->usedWhileBroken, 0L);
}

void TestLinkPty::silenceEndsTheCommand()
{
    PtyRig rig({"--fault", "silent-after:30"});
    START(rig);
    ReadImage read;
    read.textoleido = "before";
    QVERIFY(!rig.commands->leer(read, {}));
    QCOMPARE(rig.host.log.last(),
             kTime + "... Lectura Interrumpida!!! El programador no responde en la direccion 0012");
    QCOMPARE(read.textoleido, std::string("before"));
    // The 30 answered exchanges, then the 31st byte and one budget of empty
    // polls, and not a second exchange: the command stopped at the first
    // silence.
    QCOMPARE(rig.line->received, 30L);
    QCOMPARE(rig.line->writtenSinceReply, 1L);
    QCOMPARE(rig.line->emptyPollsSinceReply, long(kPollBudget));
}

void TestLinkPty::roundTrip()
{
    PtyRig rig;
    START(rig);
    QByteArray chip;
    const QByteArray file = fullChipFile(&chip);
    MemoryImage image;
    QVERIFY(loadHex(image, file));

    QCOMPARE(rig.commands->grabar(image), CommandOutcome::Completed);
    QCOMPARE(rig.board.chip(), chip);

    ReadImage read;
    int shown = 0;
    QVERIFY(rig.commands->leer(read, [&] { ++shown; }));
    QCOMPARE(shown, 1);
    QCOMPARE(QByteArray::fromStdString(read.textoleido), file.left(file.size() - 13));
    for (int a = 0; a < kChipSize; ++a)
        QCOMPARE(read.vectorleido[a], std::int16_t(std::uint8_t(chip.at(a))));

    // What was read, loaded back as a file, verifies clean.
    MemoryImage saved;
    QVERIFY(loadHex(saved, QByteArray::fromStdString(read.textoleido) + ":00000001FF\r\n"));
    QCOMPARE(rig.commands->verificar(saved), CommandOutcome::Completed);
    for (const QString& line : rig.host.log)
        QVERIFY2(!line.startsWith(kIndentPrefix), qPrintable(line));
    QCOMPARE(rig.host.log.size(), 10);
    QCOMPARE(rig.host.log[8], kTime + "... Termina Verificacion!!!");
    QCOMPARE(rig.host.log.last(), kTime + "... Verificacion correcta: 8192 Bytes iguales");
}

void TestLinkPty::wrongEchoIsReported()
{
    // 1 probe, 2 "w", 3..6 header, 7.. data: the third data byte.
    PtyRig rig({"--fault", "wrong-echo:9"});
    START(rig);
    MemoryImage image;
    putRecords(image, {{0x0120, 0, bytes({0x3A, 0x11, 0x22, 0x33})}});
    QCOMPARE(rig.commands->grabar(image), CommandOutcome::WithErrors);
    QCOMPARE(rig.host.log.mid(1), QStringList({kTime + "... Modo clasico a 9600 baudios",
                                               kIndentPrefix + "0122  Enviado = 22   Recibido = DD",
                                               kTime + "... Grabacion con Errores!!! 1 Bytes no confirmados"}));
    QCOMPARE(rig.board.chip().mid(0x120, 4), bytes({0x3A, 0x11, 0x22, 0x33}));
}

void TestLinkPty::editorRowsReachTheChip()
{
    PtyRig rig;
    START(rig);
    FakeRows rows;
    rows.lastRow = 3;
    for (int i = 0; i < 64; ++i)
        rows.cells[i] = char(0xFF - i * 5);
    rows.cells[17] = '\0';
    QCOMPARE(rig.commands->editado(rows), CommandOutcome::Completed);
    QCOMPARE(rig.host.log.last(), kTime + "... Grabacion Exitosa!!!... 64 Bytes Grabados");
    QCOMPARE(rig.board.chip().left(64), rows.cells.left(64));
    QCOMPARE(rig.board.chip().at(64), char(0xFF));
}

QTEST_GUILESS_MAIN(TestLinkPty)
#include "tst_linkpty.moc"

// The transport, the command frame and the four chip operations against the
// board model in-process: every exchange is real protocol, only the pty is
// left out, so a full read takes milliseconds.

#include "common/boardline.h"
#include "link/chipcommands.h"
#include "linkfixtures.h"

#include <QtTest>

using namespace at28;

namespace {

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip

// Turns a fault name from a data row into the board model's configuration. An unknown name ends
// the whole run through qFatal, so a mistyped mode can't pass for a board without faults.
sim::FaultConfig fault(const char* text)
{
    sim::FaultConfig config;
    if (!sim::parseFault(text, config))
        qFatal("unknown fault %s", text);
    return config;
}

// One fresh board, link, recording host and command set for a test. The members are initialised in
// the order they are declared: link binds to line, and commands binds to link and host, so
// commands has to stay last and line first.
struct Rig {
    // The board model is ours; these cases are the classic protocol's.
    explicit Rig(const char* faultMode = "none") : line(fault(faultMode)) { commands.setClassicOnly(true); }
    BoardLine line;
    SerialLink link{line};
    RecordingHost host;
    ChipCommands commands{link, host};
};

// The values are handed around as int, which lets Qt Test columns hold them without a registered
// metatype. Their order matters: probeFailure_data walks from Leer to Editado and uses the value
// as an index into its table of names.
enum Command { Leer, Grabar, Verificar, Editado };

// The texts a command is expected to show, filled by position in texts(), so the order of the
// fields is part of the contract. The start, end, failure and interrupted texts go to the log
// behind kTime; errorStatus is compared with the status line.
struct Texts {
    QString start, end, failure, interrupted, errorStatus;
};

// Expected wording for each command, kept apart from the code under test so that a changed letter
// there fails a comparison here. The odd spellings and spacing are compared character by character
// and must stay as they are. The interrupted texts end just before the address, which the tests
// append as four hex digits.
Texts texts(int command)
{
    switch (command) {
    case Leer:
        return {"... Coneccion Exitosa!!!........Leyendo", "... Lectura Concluida!!!", "... Coneccion Erronea!!!",
                "... Lectura Interrumpida!!! El programador no responde en la direccion ",
                "E R R O R  en la  L E C T U R A ..."};
    case Grabar:
        return {"... Coneccion Exitosa .........Gravando!!!", "... Grabacion Exitosa!!!",
                "... Coneccion Erronea No existe Comunicacion",
                "... Grabacion Interrumpida!!! El programador no responde en la direccion ",
                "E R R O R  en la  G R A V A C I O N ..."};
    case Verificar:
        return {"... Coneccion Exitosa!!!........Verificando", "... Termina Verificacion!!!",
                "... Coneccion Erronea!!!",
                "... Verificacion Interrumpida!!! El programador no responde en la direccion ",
                "E R R O R  en la  V E R I F I C A C I O N ..."};
    default:
        // The end text is empty because the editor's closing line carries a byte count; editorRows
        // builds that line itself.
        return {"... Coneccion Exitosa .........Gravando del Editor!!!", "",
                "... Coneccion Erronea .....Fallo Grabar del editor!!! ",
                "... Grabacion Interrumpida!!! El programador no responde en la direccion ",
                "E R R O R  en la  G R A V A C I O N ..."};
    }
}

const QString kConnected = "C o n e c c i o n    E X I T O S A ...";
const QString kConnectionError = "E R R O R  en la  C O N E C C I O N ...";
const QString kProgrammed = "G R A V A C I O N    E X I T O S A ...!!!";
// Lines about a single byte begin with this indent where the other log lines have kTime.
const QString kIndent = "                 Error.. Direccion = ";
// Expected as the second log line of a command that got past the probe, right after its start
// line. A failed probe leaves it out.
const QString kClassicMode = kTime + "... Modo clasico a 9600 baudios";

// The record shared by many cases: address 0120, type 0, four data bytes. As a block on the line
// it takes nine bytes: the letter, count 4, 01, 20, type 0 and then the data.
const FileRecord kRecord0120{0x0120, 0, bytes({1, 2, 3, 4})};

// Runs any of the four commands behind one signature, so that a data row can choose it by number.
// Each command uses just the arguments it needs: leer fills read and counts its callback in
// gridsShown, grabar and verificar walk image, and editado takes rows.
CommandOutcome run(Rig& rig, int command, const MemoryImage& image, const FakeRows& rows, ReadImage& read,
                   int* gridsShown)
{
    switch (command) {
    case Leer: {
        // leer itself returns a bool, so the detailed outcome has to be asked for afterwards.
        rig.commands.leer(read, [&] { ++*gridsShown; });
        return rig.commands.lastOutcome();
    }
    case Grabar:
        return rig.commands.grabar(image);
    case Verificar:
        return rig.commands.verificar(image);
    default:
        return rig.commands.editado(rows);
    }
}

// Fills the whole grid but marks lastRow as the last row to send, so a command that went too far
// would send recognisable bytes. A cell holds row * 7 + column, cut to a byte: row 1, column 3
// gives 0A, the value editorEchoMismatch expects.
FakeRows patternRows(int lastRow)
{
    FakeRows rows;
    rows.lastRow = lastRow;
    for (int i = 0; i < rows.cells.size(); ++i)
        rows.cells[i] = char((i / 16) * 7 + i % 16);
    // Three cells of row 0 get a letter, a code above 7F and a control code, for the status texts
    // that editorRows looks for.
    rows.cells[5] = 'A';
    rows.cells[6] = char(0xE9);
    rows.cells[7] = char(0x01);
    return rows;
}

// Gives the chip contents in which a shifted read shows. Neighbouring addresses differ by 37 or 38
// modulo 256, and the a >> 5 term adds 8 for every 256 addresses, so pages don't repeat within the
// chip. The seed moves the whole pattern.
void fillChip(sim::BoardModel& board, unsigned seed)
{
    for (int a = 0; a < kChipSize; ++a)
        board.chip()[a] = std::uint8_t((a * 37 + seed * 11 + (a >> 5)) & 0xFF);
}

}  // namespace

// Qt Test calls the private slots one by one, and a slot named x_data supplies the rows for slot
// x. Every test builds its own board, link and host, so no chip contents, log or poll count carry
// over from one row to the next.
class TestLink : public QObject {
    Q_OBJECT

private slots:
    // Transport
    void comunicar_data();
    void comunicar();
    void lateByteBecomesNextReply();
    void hangUpEndsTheWaitAtOnce();
    void keepAliveOnEveryPoll();
    void probe_data();
    void probe();

    // Frame
    void probeFailure_data();
    void probeFailure();

    // Reading
    void readErasedChip();
    void readLines_data();
    void readLines();
    void extraReply_data();
    void extraReply();
    void readInterrupted_data();
    void readInterrupted();
    void failedFirstReadLeavesNothingToSave();

    // Programming and verifying from the file
    void programSingleRecord();
    void programEchoMismatch_data();
    void programEchoMismatch();
    void programSecondFileOnly();
    void walksPassOverAddressRecords_data();
    void walksPassOverAddressRecords();
    void walksStopAtNegativeCount_data();
    void walksStopAtNegativeCount();
    void walksStopAtACellThatIsNoByte_data();
    void walksStopAtACellThatIsNoByte();
    void walksWithNoFileLoaded_data();
    void walksWithNoFileLoaded();
    void progressOfLargeImages_data();
    void progressOfLargeImages();
    void verifyClean();
    void verifyMismatch_data();
    void verifyMismatch();

    // Programming from the editor
    void editorRowsBeyondTheChip_data();
    void editorRowsBeyondTheChip();
    void headerEchoFault_data();
    void headerEchoFault();
    void editorRows_data();
    void editorRows();
    void editorTwiceSendsTheSame();
    void editorEchoMismatch_data();
    void editorEchoMismatch();

    // Every command
    void interrupted_data();
    void interrupted();
};

// ---------------------------------------------------------------- transport

void TestLink::comunicar_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<int>("polls");

    QTest::newRow("answers at once") << "none" << QByteArray("c") << false << 1;
    // A silent board costs 100 polls before the wait gives up. The reply then reads "Error", so
    // its first byte is 45, the letter E; timedOut is what tells it from a real 45.
    QTest::newRow("silent: Error after the whole budget") << "silent" << QByteArray("Error") << true << 100;
    QTest::newRow("upper-case C") << "upper-c" << QByteArray("C") << false << 1;
    QTest::newRow("two c in one poll") << "two-c" << QByteArray("cc") << false << 1;
}

// Sends one "c" and checks the reply together with its cost. The poll count proves that an answer
// ends the wait at once, and the sent bytes prove that a time-out brings no second try.
void TestLink::comunicar()
{
    QFETCH(QString, mode);
    QFETCH(QByteArray, text);
    QFETCH(bool, timedOut);
    QFETCH(int, polls);

    Rig rig(qPrintable(mode));
    QVERIFY(rig.link.serial(nullptr));
    const Reply reply = rig.link.comunicar(std::uint8_t('c'));
    QCOMPARE(reply.text(), text);
    QCOMPARE(reply.timedOut, timedOut);
    // The cast to an unsigned byte keeps values from 80 up positive, since plain char may be
    // signed.
    QCOMPARE(reply.firstByte(), int(std::uint8_t(text.at(0))));
    QCOMPARE(rig.line.polls(), long(polls));
    QCOMPARE(rig.line.sent(), QByteArray("c"));
}

// Shows what a late echo does to the raw transport: each reply from then on belongs to the byte
// before. The 16 times out, the 01 gets the 16 back, and the 20 gets the 01. The commands have to
// notice this themselves, which the "late" rows further down check.
void TestLink::lateByteBecomesNextReply()
{
    Rig rig("late:2");
    QVERIFY(rig.link.serial(nullptr));
    QCOMPARE(rig.link.comunicar(std::uint8_t('r')).text(), QByteArray("r"));  // before the fault
    const Reply late = rig.link.comunicar(std::uint8_t(16));
    QVERIFY(late.timedOut);
    // 45 is the E of "Error", the text of a timed-out reply, and not something the board sent.
    QCOMPARE(late.firstByte(), 0x45);
    // Nothing is flushed before a send: the late echo of 16 is this reply.
    QCOMPARE(rig.link.comunicar(std::uint8_t(0x01)).text(), QByteArray(1, char(16)));
    QCOMPARE(rig.link.comunicar(std::uint8_t(0x20)).text(), QByteArray(1, char(0x01)));
}

void TestLink::hangUpEndsTheWaitAtOnce()
{
    Rig rig("hang-up:1");
    QVERIFY(rig.link.serial(nullptr));
    QCOMPARE(rig.link.comunicar(std::uint8_t('c')).text(), QByteArray("c"));
    // Taken after the one answered exchange, so the comparison below covers the second call alone:
    // on a broken line it must end without a single further poll, instead of using up its 100.
    const long before = rig.line.polls();
    const Reply gone = rig.link.comunicar(std::uint8_t('c'));
    QVERIFY(gone.timedOut);
    QVERIFY(rig.link.broken());
    QCOMPARE(rig.line.polls(), before);
}

// Uses the silent board because it gives the longest wait. The host has to be set on the link by
// hand here, as no command runs in this test.
void TestLink::keepAliveOnEveryPoll()
{
    Rig rig("silent");
    rig.link.setHost(&rig.host);
    QVERIFY(rig.link.serial(nullptr));
    rig.link.comunicar(std::uint8_t('c'));
    QVERIFY2(rig.host.keepAlives >= rig.line.polls(), "the window must be kept alive while the wait runs");
}

// Just a lone lower-case "c" within the wait counts as connected. An upper-case C, two letters at
// once or a late letter all count as no connection, and a port that fails to open has a result of
// its own but shows the same line.
void TestLink::probe_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("openFailure");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("line");

    const QString yes = "Programador..... C O N E C T A D O !!!!";
    const QString no = "Programador..... NO EXISTE CONECCION";
    QTest::newRow("board answers c") << "none" << QString() << int(ProbeResult::Connected) << yes;
    QTest::newRow("silent board") << "silent" << QString() << int(ProbeResult::NotConnected) << no;
    QTest::newRow("upper-case C") << "upper-c" << QString() << int(ProbeResult::NotConnected) << no;
    QTest::newRow("two c") << "two-c" << QString() << int(ProbeResult::NotConnected) << no;
    QTest::newRow("late c") << "late:1" << QString() << int(ProbeResult::NotConnected) << no;
    QTest::newRow("port cannot open") << "none" << "Permission denied" << int(ProbeResult::CannotOpen) << no;
}

void TestLink::probe()
{
    QFETCH(QString, mode);
    QFETCH(QString, openFailure);
    QFETCH(int, result);
    QFETCH(QString, line);

    Rig rig(qPrintable(mode));
    // An empty text leaves the port able to open; any other text makes the open fail with that
    // text as its reason.
    rig.line.failOpen(openFailure);
    QString reason;
    const ProbeResult probed = sondearInicio(rig.link, &reason);
    QCOMPARE(int(probed), result);
    QCOMPARE(probeLine(probed), line);
    // The start-up probe has to give the port back whatever its result, so that the commands can
    // open it later.
    QVERIFY(!rig.line.isOpen());
    if (probed == ProbeResult::CannotOpen) {
        QCOMPARE(reason, openFailure);
        QCOMPARE(cannotOpenLine(rig.link.deviceName(), reason),
                 "... No se puede abrir el puerto /dev/boardline : Permission denied");
        // With the port never opened, not even the probe letter may have gone out.
        QVERIFY(rig.line.sent().isEmpty());
    } else {
        QCOMPARE(rig.line.sent(), QByteArray("c"));
    }
}

// -------------------------------------------------------------------- frame

void TestLink::probeFailure_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("openFailure");

    const char* names[] = {"leer", "grabar", "verificar", "editado"};
    for (int command = Leer; command <= Editado; ++command) {
        QTest::addRow("%s, silent board", names[command]) << command << "silent" << QString();
        QTest::addRow("%s, upper-case C", names[command]) << command << "upper-c" << QString();
        QTest::addRow("%s, two c", names[command]) << command << "two-c" << QString();
        QTest::addRow("%s, port cannot open", names[command]) << command << "none" << "Device or resource busy";
    }
}

// A failed probe must stop a command before it has done anything: no start line, no block on the
// line, one warning, and a closed port.
void TestLink::probeFailure()
{
    QFETCH(int, command);
    QFETCH(QString, mode);
    QFETCH(QString, openFailure);

    Rig rig(qPrintable(mode));
    rig.line.failOpen(openFailure);
    MemoryImage image;
    putRecords(image, {kRecord0120});
    FakeRows rows;
    ReadImage read;
    // Marks left from an earlier read. They must survive, because a read that failed at the probe
    // may not clear or replace what the user already has.
    read.textoleido = "previous read";
    read.vectorleido[7] = 0x42;
    int gridsShown = 0;

    QCOMPARE(run(rig, command, image, rows, read, &gridsShown), CommandOutcome::ProbeFailed);

    QStringList log;
    if (!openFailure.isEmpty())
        log << kTime + "... No se puede abrir el puerto /dev/boardline : " + openFailure;
    else
        log << kTime + "... Sin respuesta del programador en el puerto /dev/boardline";
    log << kTime + texts(command).failure;
    // The whole log is compared, so this also proves that neither the start line nor the
    // classic-mode line appears.
    QCOMPARE(rig.host.log, log);
    QCOMPARE(rig.host.status(), kConnectionError);
    QCOMPARE(rig.host.avisos, 1);
    QCOMPARE(rig.line.sent(), openFailure.isEmpty() ? QByteArray("c") : QByteArray());
    QVERIFY(!rig.line.isOpen());
    QCOMPARE(gridsShown, 0);
    QCOMPARE(read.textoleido, std::string("previous read"));
    QCOMPARE(read.vectorleido[7], std::int16_t(0x42));
}

// ------------------------------------------------------------------ reading

void TestLink::readErasedChip()
{
    Rig rig;
    ReadImage read;
    read.vectorleido[kChipSize] = 1234;  // beyond the chip: a read never writes here
    int gridsShown = 0;
    // Starts at -1, a value no log size can have, so a callback that never ran can't look like a
    // correct one.
    int logLinesWhenShown = -1;
    QVERIFY(rig.commands.leer(read, [&] {
        ++gridsShown;
        logLinesWhenShown = rig.host.log.size();
    }));

    const QString text = QString::fromStdString(read.textoleido);
    // One line for each of the 512 blocks of 16 bytes. A line has 45 characters: the colon, 2 for
    // the count, 4 for the address, 2 for the type, 32 for the data, 2 for the checksum, and CR
    // LF.
    QCOMPARE(text.size(), 512 * 45);
    // The checksum makes the bytes of the line add up to 0 modulo 256. Here 10 + 16 * FF = 1000H,
    // whose low byte is 00, so the checksum is 00. At 0010 the address adds 10, which gives F0.
    QCOMPARE(text.left(45), ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r\n");
    QCOMPARE(text.mid(45, 45), ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r\n");
    QCOMPARE(text.right(45), ":101FF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF1\r\n");
    QCOMPARE(read.vectorleido[8191], std::int16_t(0xFF));
    QCOMPARE(read.vectorleido[kChipSize], std::int16_t(1234));

    QCOMPARE(rig.host.log, QStringList({kTime + texts(Leer).start, kClassicMode, kTime + texts(Leer).end}));
    QCOMPARE(gridsShown, 1);
    QCOMPARE(logLinesWhenShown, 3);  // the grids follow the end line
    // 37 is no multiple of 16, so finding it shows that the status counts single bytes and not
    // just whole blocks.
    QVERIFY(rig.host.statuses.contains("37  Bytes leidos"));
    QCOMPARE(rig.host.status(), "8192  Bytes leidos = 2000H");
    QCOMPARE(rig.host.progressMaximum, 512);
    // The bar is stepped 512 times but ends on 511, one short of its maximum.
    QCOMPARE(rig.host.progressValue, 511);
    QCOMPARE(rig.host.progressSteps, 512);
    QVERIFY(!rig.line.isOpen());

    // The probe, the read's own "c", then per block "r", 16, AH, AL, 0 and
    // 16 fillers, and the last "c".
    const QByteArray sent = maskFillers(rig.line.sent());
    // The middle term is the read's own "c" plus 512 blocks of 21 bytes, 1 + 10752; the ones on
    // either side are the probe and the closing "c". maskFillers has set the filler bytes to zero,
    // so the comparisons don't depend on their values.
    QCOMPARE(sent.size(), 1 + 10753 + 1);
    QCOMPARE(sent.left(2 + 21), "cc" + bytes({'r', 16, 0, 0, 0}) + QByteArray(16, '\0'));
    QCOMPARE(sent.right(22), bytes({'r', 16, 0x1F, 0xF0, 0}) + QByteArray(16, '\0') + "c");
}

// Each row places 16 bytes at a block boundary and gives the line they must become. For the first,
// 10 + 01 + 20 plus the data sum 78 is A9, and the checksum that brings it to 00 is 57.
void TestLink::readLines_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("line");

    QTest::newRow("00 to 0F at 0120") << 0x0120 << bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})
                                      << ":10012000000102030405060708090A0B0C0D0E0F57\r\n";
    QTest::newRow("zeros at 1FF0, the last block")
        << 0x1FF0 << QByteArray(16, '\0') << ":101FF00000000000000000000000000000000000E1\r\n";
    // 45 is also the first byte of the time-out text "Error". A read that judged time-outs by that
    // byte would stop on these data.
    QTest::newRow("letter E bytes at 0000 are data, not a time-out")
        << 0x0000 << QByteArray(16, 'E') << ":1000000045454545454545454545454545454545A0\r\n";
}

void TestLink::readLines()
{
    QFETCH(int, address);
    QFETCH(QByteArray, data);
    QFETCH(QString, line);

    Rig rig;
    fillChip(rig.line.board(), 3);
    // Laid over the pattern, so the blocks around the tested one hold other values and a line
    // taken from the wrong place would differ.
    std::copy(data.begin(), data.end(), rig.line.board().chip().begin() + address);
    ReadImage read;
    QVERIFY(rig.commands.leer(read, {}));
    // Lines have a fixed length, so the block number gives the position: address 0120 is block 18,
    // and its line starts at character 18 * 45 = 810.
    QCOMPARE(QString::fromStdString(read.textoleido.substr(std::size_t(address / 16) * 45, 45)), line);
    for (int a = 0; a < kChipSize; ++a)
        QCOMPARE(read.vectorleido[a], std::int16_t(rig.line.board().chip()[a]));
}

// A line that hands over one byte per poll, as a slow host meets a stray
// byte alone: the replies after it would each be the one before.
class OneBytePolls : public at28::Line {
public:
    explicit OneBytePolls(at28::Line& inner) : m_inner(inner) {}
    bool open(QString* reason) override { return m_inner.open(reason); }
    void close() override { m_inner.close(); }
    bool isOpen() const override { return m_inner.isOpen(); }
    void write(const QByteArray& bytes) override { m_inner.write(bytes); }
    QByteArray poll(int ms) override
    {
        // What the inner line delivers joins the end of the queue and one byte leaves at the
        // front, so order is kept. A surplus byte stays queued and is handed out as the reply to
        // the next byte sent. With an empty queue the result is empty, as for a line with nothing
        // to say.
        m_waiting += m_inner.poll(ms);
        const QByteArray one = m_waiting.left(1);
        m_waiting.remove(0, 1);
        return one;
    }
    bool broken() const override { return m_inner.broken(); }
    QString deviceName() const override { return m_inner.deviceName(); }

private:
    at28::Line& m_inner;
    QByteArray m_waiting;
};

// The index counts bytes sent from 1, the probe included. An extra byte that comes in the same
// poll is reported at the exact address: index 13 is data byte 5 of block 0, so 0005. One that
// comes alone is found later and reported by a block's start address.
void TestLink::extraReply_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<long>("index");  // the byte whose reply gets one byte more
    QTest::addColumn<bool>("alone");  // the extra byte comes in a poll of its own
    QTest::addColumn<QString>("address");

    // Leer: 1 probe, 2 its "c", block i from 3 + 21 i, data from 8 + 21 i.
    QTest::newRow("leer, with a data reply") << int(Leer) << 13L << false << "0005";
    // The surplus byte pushes each later reply back by one, so the "r" of block 1 gets the last
    // data byte of block 0 as its answer. The read stops there, at 0010.
    QTest::newRow("leer, alone: the next header shows it") << int(Leer) << 13L << true << "0010";
    // Block 511 starts at 3 + 21 * 511 = 10734 and its data at 10739, so this is data byte 11. No
    // further header follows, and the closing "c" is the last exchange that can reveal the surplus
    // byte.
    QTest::newRow("leer, alone in the last block: the last c shows it") << int(Leer) << 10750L << true << "1FF0";
    QTest::newRow("leer, with the reply to the read's c") << int(Leer) << 2L << false << "0000";
    // Grabar and verificar: records at 0120 (4 bytes) and 0200 (2 bytes).
    QTest::newRow("grabar, with an echo") << int(Grabar) << 8L << false << "0121";
    QTest::newRow("grabar, alone in the last block") << int(Grabar) << 16L << true << "0200";
    QTest::newRow("verificar, with a data reply") << int(Verificar) << 9L << false << "0121";
    // The first record's surplus byte shows at the start of the second record, hence 0200 and not
    // an address in 0120.
    QTest::newRow("verificar, alone in the first block") << int(Verificar) << 9L << true << "0200";
    QTest::newRow("verificar, alone in the last block") << int(Verificar) << 17L << true << "0200";
    QTest::newRow("editado, with an echo") << int(Editado) << 7L << false << "0000";
    // Row 1 starts at byte 23 and its data at 28, so byte 40 is cell 12 of the last row. The
    // report names the row's start, 0010.
    QTest::newRow("editado, alone in the last row") << int(Editado) << 40L << true << "0010";
}

// One byte beyond the one reply an exchange asked for ends the command;
// the bytes after it are never taken as the replies of later exchanges.
void TestLink::extraReply()
{
    QFETCH(int, command);
    QFETCH(long, index);
    QFETCH(bool, alone);
    QFETCH(QString, address);

    BoardLine board;
    OneBytePolls slow(board);
    // The two objects have different types, so one branch is cast to the common base; both
    // branches are then references to Line and nothing is copied.
    at28::Line& line = alone ? static_cast<at28::Line&>(slow) : board;
    SerialLink link(line);
    RecordingHost host;
    ChipCommands commands(link, host);
    commands.setClassicOnly(true);
    fillChip(board.board(), 9);
    // The tamper function sees the number of the byte sent, the byte itself and the board's reply,
    // and returns what the line hands over instead. Here the chosen reply gets one more byte, 5A,
    // and the others pass unchanged.
    board.setTamper([index](long i, std::uint8_t, const QByteArray& reply) {
        return i == index ? reply + char(0x5A) : reply;
    });
    MemoryImage image;
    putRecords(image, {kRecord0120, {0x0200, 0, bytes({5, 6})}});
    FakeRows rows = patternRows(1);
    ReadImage read;
    read.textoleido = "the previous read";
    int shown = 0;
    CommandOutcome outcome = CommandOutcome::Completed;
    switch (command) {
    case Leer:
        commands.leer(read, [&] { ++shown; });
        outcome = commands.lastOutcome();
        break;
    case Grabar:
        outcome = commands.grabar(image);
        break;
    case Verificar:
        outcome = commands.verificar(image);
        break;
    default:
        outcome = commands.editado(rows);
    }

    QCOMPARE(outcome, CommandOutcome::Interrupted);
    QString stopped = texts(command).interrupted;
    // A surplus reply is logged with the interruption text of the command, but with a different
    // reason in the middle. Replacing that part keeps a single table of texts.
    stopped.replace("El programador no responde", "Respuesta de mas del programador");
    QCOMPARE(host.log.last(), kTime + stopped + address);
    QCOMPARE(host.avisos, 1);
    QCOMPARE(shown, 0);
    QCOMPARE(read.textoleido, std::string("the previous read"));
    // Joining with a bar tells an end line that stops at "Exitosa!!!" from a start line that goes
    // on with dots after the same word. No such end line, and no line calling a verification
    // correct, may stand in the log of a stopped command.
    QVERIFY(!host.log.join('|').contains("Exitosa!!!|") && !host.log.join('|').contains("correcta"));
}

// The expected polls follow from the fault: each answered byte costs one poll, and the byte that
// gets no answer costs the full 100. A hang-up adds none, as the wait ends at once.
void TestLink::readInterrupted_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("polls");

    // On the line: 1 probe, 2 the read's "c", then block i starts at 3 + 21 i
    // with "r", 16, AH, AL, 0, and its data bytes follow at 8 + 21 i.
    QTest::newRow("silent after the probe") << "silent-after:1" << "0000" << 1 + 100;
    QTest::newRow("silent from the first data byte") << "silent-after:7" << "0000" << 7 + 100;
    // Block 1 starts at byte 24 and its data at 29. Byte 31 is the first without an answer, so it
    // is data byte 2, address 0012.
    QTest::newRow("silent at byte 2 of block 1") << "silent-after:30" << "0012" << 30 + 100;
    QTest::newRow("silent at the r of block 2") << "silent-after:44" << "0020" << 44 + 100;
    QTest::newRow("silent at the last byte of the chip") << "silent-after:10753" << "1FFF" << 10753 + 100;
    // A late header echo would land on the first data byte and shift every
    // byte after it by one address: the read must not take it as data.
    QTest::newRow("late from the address high byte") << "late:5" << "0000" << 4 + 100;
    QTest::newRow("late from a data byte") << "late:9" << "0001" << 8 + 100;
    QTest::newRow("hang-up at the read's c") << "hang-up:1" << "0000" << 1;
    // Block 100 starts at 3 + 2100 = 2103 and its data at 2108. Byte 2111 meets the hang-up: data
    // byte 3 of the block at 0640, so 0643.
    QTest::newRow("hang-up at byte 3 of block 100") << "hang-up:2110" << "0643" << 2110;
    QTest::newRow("hang-up at the header of block 7") << "hang-up:150" << "0070" << 150;
}

// A read that stops part way must leave the caller's image exactly as it was, even when it got as
// far as the last byte of the chip.
void TestLink::readInterrupted()
{
    QFETCH(QString, mode);
    QFETCH(QString, address);
    QFETCH(int, polls);

    Rig rig(qPrintable(mode));
    ReadImage read;
    // Filled with 55 in every cell, so that even one block written early into the caller's image
    // would show against the copy taken below.
    std::fill(read.vectorleido.begin(), read.vectorleido.end(), 0x55);
    read.textoleido = "the previous complete read";
    const ReadImage before = read;
    int gridsShown = 0;

    QVERIFY(!rig.commands.leer(read, [&] { ++gridsShown; }));

    QCOMPARE(rig.commands.lastOutcome(), CommandOutcome::Interrupted);
    QCOMPARE(rig.host.log, QStringList({kTime + texts(Leer).start, kClassicMode, kTime + texts(Leer).interrupted + address}));
    QCOMPARE(rig.host.status(), texts(Leer).errorStatus);
    QCOMPARE(rig.host.avisos, 1);
    QCOMPARE(gridsShown, 0);
    QVERIFY(read.vectorleido == before.vectorleido);
    QCOMPARE(read.textoleido, before.textoleido);
    QCOMPARE(rig.line.polls(), long(polls));
    QVERIFY(!rig.line.isOpen());
}

// The board falls silent after 500 bytes, when more than twenty blocks have already come in. With
// no earlier read to fall back on, the image must still be empty: a partial text could otherwise
// be saved as if it were the chip.
void TestLink::failedFirstReadLeavesNothingToSave()
{
    Rig rig("silent-after:500");
    ReadImage read;
    QVERIFY(!rig.commands.leer(read, {}));
    QVERIFY(read.textoleido.empty());
    QCOMPARE(read.vectorleido[0], std::int16_t(0));
}

// ------------------------------------------------- programming and verifying

void TestLink::programSingleRecord()
{
    Rig rig;
    MemoryImage image;
    putRecords(image, {kRecord0120});
    // The index of the end cell after one record of four data bytes. The maximum for grabar is two
    // more than this, 12; for verificar it is this value itself.
    QCOMPARE(image.largovector, 10);

    QCOMPARE(rig.commands.grabar(image), CommandOutcome::Completed);

    // Programming sends the probe and then the blocks. It has no second "c" and no closing one,
    // unlike leer and verificar.
    QCOMPARE(rig.line.sent(), "c" + block('w', kRecord0120));
    QCOMPARE(rig.host.progressMaximum, 12);
    QCOMPARE(rig.host.progressValue, 12);
    QCOMPARE(rig.host.statuses.mid(rig.host.statuses.size() - 2), QStringList({"Enviando...4H", kProgrammed}));
    // 20 is the low byte of the address, so the header bytes are shown in the status as well as
    // the data.
    QVERIFY(rig.host.statuses.contains("Enviando...20H"));
    QCOMPARE(rig.host.log, QStringList({kTime + texts(Grabar).start, kClassicMode, kTime + texts(Grabar).end}));
    QCOMPARE(rig.host.avisos, 0);
    const auto& chip = rig.line.board().chip();
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&chip[0x120]), 4), kRecord0120.data);
    // The cell just past the record must still be erased: the count of 4 is what ends the block.
    QCOMPARE(chip[0x124], std::uint8_t(0xFF));
    QVERIFY(!rig.line.isOpen());
}

void TestLink::programEchoMismatch_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("echo");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");

    // On the line: 1 probe, 2 "w", 3 count, 4 AH, 5 AL, 6 type, 7.. data 3A 11 22 33.
    QTest::newRow("3A echoed as 00") << 7 << 0x00 << kIndent + "0120  Enviado = 3A   Recibido = 00"
                                     << "El dato transmitido 3A no se ha recibido correctamente";
    QTest::newRow("last data byte echoed wrong") << 10 << 0x45 << kIndent + "0123  Enviado = 33   Recibido = 45"
                                                 << "El dato transmitido 33 no se ha recibido correctamente";
}

// One wrong echo gives one log line with address, sent and received byte, and an outcome of
// WithErrors instead of Completed.
void TestLink::programEchoMismatch()
{
    QFETCH(int, index);
    QFETCH(int, echo);
    QFETCH(QString, line);
    QFETCH(QString, status);

    Rig rig;
    rig.line.setTamper([&](long i, std::uint8_t, const QByteArray& reply) {
        return i == index ? QByteArray(1, char(echo)) : reply;
    });
    const FileRecord record{0x0120, 0, bytes({0x3A, 0x11, 0x22, 0x33})};
    MemoryImage image;
    putRecords(image, {record});

    QCOMPARE(rig.commands.grabar(image), CommandOutcome::WithErrors);

    QCOMPARE(rig.host.log, QStringList({kTime + texts(Grabar).start, kClassicMode, line,
                                        kTime + "... Grabacion con Errores!!! 1 Bytes no confirmados"}));
    const int shown = rig.host.statuses.indexOf(status);
    QVERIFY(shown > 0);
    // Byte 10 is the last one sent, so no further "Enviando..." follows it and there is nothing to
    // look for at the next position.
    if (index < 10)  // the next byte's "Enviando..." replaces the message
        QVERIFY(rig.host.statuses.at(shown + 1).startsWith("Enviando..."));
    QCOMPARE(rig.host.status(), texts(Grabar).errorStatus);
    QCOMPARE(rig.host.avisos, 0);
    // The programming went on to the end.
    QCOMPARE(rig.line.sent(), "c" + block('w', record));
    // Just the reply was altered; the board did receive the right byte, so the chip holds 33
    // although the log reports it as not confirmed.
    QCOMPARE(rig.line.board().chip()[0x123], std::uint8_t(0x33));
}

// A shorter file loaded over a longer one leaves cells of the first behind its own end. The walk
// must stop at the end cell and not run on into those old records.
void TestLink::programSecondFileOnly()
{
    Rig rig;
    MemoryImage image;
    std::vector<FileRecord> first;
    for (int i = 0; i < 3; ++i)
        first.push_back({i * 16, 0, QByteArray(16, char(0xA0 + i))});
    putRecords(image, first);
    const FileRecord second{0x0200, 0, bytes({9, 8})};
    putRecords(image, {second});
    QVERIFY(image.vector[image.largovector + 1] != 0);  // the first file is still there behind the end cell

    QCOMPARE(rig.commands.grabar(image), CommandOutcome::Completed);
    QCOMPARE(rig.line.sent(), "c" + block('w', second));
}

void TestLink::walksPassOverAddressRecords_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("grabar") << int(Grabar);
    QTest::newRow("verificar") << int(Verificar);
}

// Types 4, 5 and 2 are the address and start records of Intel HEX. The walk steps over them and
// sends nothing for them, and they don't shift the data either: the blocks go out with the plain
// 16-bit addresses 0100 and 0110.
void TestLink::walksPassOverAddressRecords()
{
    QFETCH(int, command);

    Rig rig;
    const FileRecord linear{0x0000, 4, bytes({0x00, 0x01})};
    // The data are FF so that they equal an erased chip. That lets verificar run the same image
    // and find all 3 bytes equal, 2 from this record and 1 from data2.
    const FileRecord data1{0x0100, 0, bytes({0xFF, 0xFF})};
    const FileRecord start{0x0000, 5, bytes({0x00, 0x00, 0x01, 0x00})};
    const FileRecord segment{0x0000, 2, bytes({0x10, 0x00})};
    const FileRecord data2{0x0110, 0, bytes({0xFF})};
    MemoryImage image;
    putRecords(image, {linear, data1, start, segment, data2});
    FakeRows rows;
    ReadImage read;
    int shown = 0;

    QCOMPARE(run(rig, command, image, rows, read, &shown), CommandOutcome::Completed);

    const char letter = command == Grabar ? 'w' : 'r';
    // verificar sends a "c" of its own after the probe and another at the end; grabar has just the
    // probe. The two prefixes recur in the tests below.
    const QByteArray probes = command == Grabar ? "c" : "cc";
    const QByteArray last = command == Grabar ? "" : "c";
    QCOMPARE(maskFillers(rig.line.sent()), maskFillers(probes + block(letter, data1) + block(letter, data2) + last));
    QStringList log{kTime + texts(command).start, kClassicMode, kTime + texts(command).end};
    if (command == Verificar)
        log << kTime + "... Verificacion correcta: 3 Bytes iguales";
    QCOMPARE(rig.host.log, log);
}

void TestLink::walksStopAtNegativeCount_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("grabar") << int(Grabar);
    QTest::newRow("verificar") << int(Verificar);
}

// A record before the bad one is still sent, and none after it. The stop is an InvalidRecord, not
// an interruption: no warning is raised, because the line itself has not failed.
void TestLink::walksStopAtNegativeCount()
{
    QFETCH(int, command);

    Rig rig;
    const FileRecord good{0x0100, 0, bytes({0xFF, 0xFF})};
    // The fourth field sets the count cell directly instead of taking it from the data, which are
    // empty here.
    const FileRecord malformed{0x0300, 0, QByteArray(), -2};
    const FileRecord after{0x0400, 0, bytes({0xFF})};
    MemoryImage image;
    putRecords(image, {good, malformed, after});
    FakeRows rows;
    ReadImage read;
    int shown = 0;

    QCOMPARE(run(rig, command, image, rows, read, &shown), CommandOutcome::InvalidRecord);

    const char letter = command == Grabar ? 'w' : 'r';
    const QByteArray probes = command == Grabar ? "c" : "cc";
    // No closing "c" is expected for verificar: the walk ends right after the last good block.
    QCOMPARE(maskFillers(rig.line.sent()), maskFillers(probes + block(letter, good)));
    QCOMPARE(rig.host.log,
             QStringList({kTime + texts(command).start, kClassicMode,
                          kTime + "... Registro invalido en el archivo, se detiene en la direccion 0300"}));
    QCOMPARE(rig.host.status(), texts(command).errorStatus);
    QCOMPARE(rig.host.avisos, 0);
    QVERIFY(!rig.line.isOpen());
}

void TestLink::walksStopAtACellThatIsNoByte_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("cellInRecord");  // 1, 2: address cells; 3: type; 4, 5: data
    // One address cell, the type cell and the second data cell. The last shows that a record is
    // checked as a whole before its letter goes out, since the good cells ahead of the bad one
    // aren't sent either.
    for (int cell : {1, 3, 5}) {
        QTest::addRow("grabar, cell %d", cell) << int(Grabar) << cell;
        QTest::addRow("verificar, cell %d", cell) << int(Verificar) << cell;
    }
}

// A malformed S-record can throw the walk off its records, so that a count
// cell (-3 to -1) is taken for an address or a data byte: such a record is
// not sent with a made-up byte, the walk stops there.
void TestLink::walksStopAtACellThatIsNoByte()
{
    QFETCH(int, command);
    QFETCH(int, cellInRecord);

    Rig rig;
    const FileRecord good{0x0100, 0, bytes({0xFF, 0xFF})};
    const FileRecord bad{0x0300, 0, bytes({0x11, 0x22})};
    MemoryImage image;
    putRecords(image, {good, bad});
    // The first record has two data bytes and the second begins at cell 6 + 2 = 8, the same
    // relation that gives 10 for four bytes in programSingleRecord. Offset 0 from there is the
    // count cell.
    const int badCell = 6 + good.data.size();
    image.vector[badCell + cellInRecord] = -1;
    FakeRows rows;
    ReadImage read;
    int shown = 0;

    QCOMPARE(run(rig, command, image, rows, read, &shown), CommandOutcome::InvalidRecord);
    const QByteArray probes = command == Grabar ? "c" : "cc";
    QCOMPARE(maskFillers(rig.line.sent()), maskFillers(probes + block(command == Grabar ? 'w' : 'r', good)));
    // The address is left out of the comparison: when the damaged cell is one of the address
    // cells, there is no true address to expect.
    QVERIFY(rig.host.log.last().startsWith(kTime + "... Registro invalido en el archivo, se detiene en la direccion "));
}

// With no file the commands still talk to the board and finish as completed. The maxima are
// largovector + 2 = 2 for grabar and 0 for verificar.
void TestLink::walksWithNoFileLoaded_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("status");

    QTest::newRow("grabar") << int(Grabar) << QByteArray("c") << 2 << kProgrammed;
    QTest::newRow("verificar") << int(Verificar) << QByteArray("cc") << 0
                               << "V E R I F I C A C I O N    E X I T O S A ...!!!";
}

void TestLink::walksWithNoFileLoaded()
{
    QFETCH(int, command);
    QFETCH(QByteArray, sent);
    QFETCH(int, maximum);
    QFETCH(QString, status);

    Rig rig;
    const MemoryImage image;
    FakeRows rows;
    ReadImage read;
    int shown = 0;
    QCOMPARE(run(rig, command, image, rows, read, &shown), CommandOutcome::Completed);
    QCOMPARE(rig.line.sent(), sent);
    QCOMPARE(rig.host.progressMaximum, maximum);
    QCOMPARE(rig.host.status(), status);
    QStringList log{kTime + texts(command).start, kClassicMode, kTime + texts(command).end};
    if (command == Verificar)
        log << kTime + "... Verificacion correcta: 0 Bytes iguales";
    QCOMPARE(rig.host.log, log);
}

// Checks the range of the bar apart from the walk. For grabar with the end cell at 32766 the
// maximum is 32768, already one above what a signed 16-bit number holds.
void TestLink::progressOfLargeImages_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("largovector");
    QTest::addColumn<int>("maximum");

    // The readers can put the end cell as far as 32,767: the maximum
    // largovector + 2 no longer fits 16 bits.
    QTest::newRow("grabar, end cell at 32766") << int(Grabar) << 32766 << 32768;
    QTest::newRow("grabar, end cell at 32767") << int(Grabar) << 32767 << 32769;
    QTest::newRow("verificar, end cell at 32767") << int(Verificar) << 32767 << 32767;
    // A file without its end record behind a longer one: the walk reaches
    // past largovector, and the bar must stay within its range.
    QTest::newRow("grabar, records beyond largovector") << int(Grabar) << 5 << 7;
    QTest::newRow("verificar, records beyond largovector") << int(Verificar) << 5 << 5;
}

void TestLink::progressOfLargeImages()
{
    QFETCH(int, command);
    QFETCH(int, largovector);
    QFETCH(int, maximum);

    Rig rig;
    MemoryImage image;
    putRecords(image, {{0x0000, 0, QByteArray(16, char(0xFF))}, {0x0010, 0, QByteArray(16, char(0xFF))}});
    // Set after the records are in place, so the field no longer matches them. With 5, the walk
    // passes over two records of 16 bytes, far beyond that index, while the bar may not go above 7
    // for grabar or 5 for verificar.
    image.largovector = largovector;
    FakeRows rows;
    ReadImage read;
    int shown = 0;
    QCOMPARE(run(rig, command, image, rows, read, &shown), CommandOutcome::Completed);
    QCOMPARE(rig.host.progressMaximum, maximum);
    // Looks at the highest value ever set and not the last one, so an overshoot in the middle of
    // the walk is caught too.
    QVERIFY(rig.host.highestProgress <= maximum);
}

// The chip holds exactly what the file says, so no difference may be logged and the count of equal
// bytes is the record's four.
void TestLink::verifyClean()
{
    Rig rig;
    std::copy(kRecord0120.data.begin(), kRecord0120.data.end(), rig.line.board().chip().begin() + 0x120);
    MemoryImage image;
    putRecords(image, {kRecord0120});

    QCOMPARE(rig.commands.verificar(image), CommandOutcome::Completed);

    QCOMPARE(maskFillers(rig.line.sent()), maskFillers("cc" + block('r', kRecord0120) + "c"));
    // No filler is the byte the file expects, so an echo cannot match it.
    for (int k = 0; k < kRecord0120.data.size(); ++k)
        QVERIFY(rig.line.sent().at(7 + k) != kRecord0120.data.at(k));
    QCOMPARE(rig.host.log, QStringList({kTime + texts(Verificar).start, kClassicMode, kTime + texts(Verificar).end,
                                        kTime + "... Verificacion correcta: 4 Bytes iguales"}));
    QCOMPARE(rig.host.status(), "V E R I F I C A C I O N    E X I T O S A ...!!!");
    QCOMPARE(rig.commands.lastDifferences(), 0);
    QCOMPARE(rig.host.progressMaximum, 10);
    QCOMPARE(rig.host.progressValue, 10);
    QCOMPARE(rig.host.avisos, 0);
}

// Each row puts its data on the chip and then changes one cell to FF. The buffer value in the
// expected text comes from the file and the other from the chip: 0122 holds the third byte of the
// record, so 03 against FF.
void TestLink::verifyMismatch_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("changedAt");  // chip address given another byte, or -1
    QTest::addColumn<bool>("zeroHeaderEchoes");
    QTest::addColumn<QStringList>("mismatches");

    const QByteArray sixteen = bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    QTest::newRow("FF at 0122") << 0x0120 << bytes({1, 2, 3, 4}) << 0x0122 << false
                                << QStringList{"0122  Buffer = 03   Leido = FF"};
    QTest::newRow("first byte of a record at 1FF0") << 0x1FF0 << sixteen << 0x1FF0 << false
                                                    << QStringList{"1FF0  Buffer = 00   Leido = FF"};
}

void TestLink::verifyMismatch()
{
    QFETCH(int, address);
    QFETCH(QByteArray, data);
    QFETCH(int, changedAt);
    QFETCH(bool, zeroHeaderEchoes);
    QFETCH(QStringList, mismatches);

    Rig rig;
    auto& chip = rig.line.board().chip();
    std::copy(data.begin(), data.end(), chip.begin() + address);
    if (changedAt >= 0)
        chip[changedAt] = 0xFF;
    if (zeroHeaderEchoes) {
        // 1 probe, 2 "c", 3 "r", 4..7 the header.
        rig.line.setTamper([](long i, std::uint8_t, const QByteArray& reply) {
            return i >= 4 && i <= 7 ? QByteArray(1, '\0') : reply;
        });
    }
    MemoryImage image;
    putRecords(image, {{address, 0, data}});

    // Differences don't change the outcome: the verification ran to its end and is Completed. What
    // it found shows in the log, the status line and lastDifferences.
    QCOMPARE(rig.commands.verificar(image), CommandOutcome::Completed);

    // The difference lines come first, in the order of the walk, then the end line, and the
    // summary last of all.
    QStringList log{kTime + texts(Verificar).start, kClassicMode};
    for (const QString& m : mismatches)
        log << kIndent + m;
    log << kTime + texts(Verificar).end;
    // One difference is "diferencia", more are "diferencias".
    log << kTime + QStringLiteral("... Verificacion con %1 %2, la primera en la direccion ")
                       .arg(mismatches.size())
                       .arg(mismatches.size() == 1 ? "diferencia" : "diferencias")
               + mismatches.first().left(4);
    QCOMPARE(rig.host.log, log);
    QCOMPARE(rig.host.status(), "E R R O R  en la  V E R I F I C A C I O N ...");
    QCOMPARE(rig.commands.lastDifferences(), int(mismatches.size()));
    QCOMPARE(rig.host.avisos, 0);
}

// ---------------------------------------------------- programming from editor

namespace {

// The bytes editado must send after the probe: a block of 16 for each row from 0 to lastRow, with
// the row's address split into high and low byte. Row 18, for example, is address 0120 and gives
// 01 and 20.
QByteArray editorBlocks(const FakeRows& rows)
{
    QByteArray out;
    for (int r = 0; r <= rows.lastRow; ++r)
        out += bytes({'w', 16, (r * 16) >> 8, (r * 16) & 0xFF, 0}) + rows.cells.mid(r * 16, 16);
    return out;
}

}  // namespace

void TestLink::editorRows_data()
{
    QTest::addColumn<int>("filamaxima");
    QTest::addColumn<int>("count");

    QTest::newRow("no byte typed: row 0 alone, 16 bytes") << 0 << 16;
    QTest::newRow("typed in row 3") << 3 << 64;
}

// The editor sends whole rows from 0 to the last one used, so the byte count is (filamaxima + 1) *
// 16: 16 for row 0 and 64 for row 3.
void TestLink::editorRows()
{
    QFETCH(int, filamaxima);
    QFETCH(int, count);

    Rig rig;
    const FakeRows rows = patternRows(filamaxima);

    QCOMPARE(rig.commands.editado(rows), CommandOutcome::Completed);

    QCOMPARE(rig.line.sent(), "c" + editorBlocks(rows));
    QCOMPARE(rig.host.log, QStringList({kTime + texts(Editado).start, kClassicMode,
                                        kTime + "... Grabacion Exitosa!!!... " + QString::number(count)
                                            + " Bytes Grabados"}));
    QCOMPARE(rig.host.progressMaximum, count);
    QCOMPARE(rig.host.progressValue, count);
    QCOMPARE(rig.host.status(), kProgrammed);
    // The three cells that patternRows sets in row 0 are looked up by how they are shown: 41 as
    // the letter A, E9 as U+0398 and 01 as U+263A, the glyphs of code page 437.
    QVERIFY(rig.host.statuses.contains("Enviando... A"));
    // Each cell byte drawn as the character grid draws it: E9, 01.
    QVERIFY(rig.host.statuses.contains(QStringLiteral("Enviando... ") + QChar(0x0398)));
    QVERIFY(rig.host.statuses.contains(QStringLiteral("Enviando... ") + QChar(0x263A)));
    // The chip's addresses wrap at 2000: the last row written to each address wins.
    const auto& chip = rig.line.board().chip();
    for (int a = 0; a < kChipSize; ++a) {
        int row = a / 16;
        while (row + 512 <= filamaxima)
            row += 512;
        // Addresses beyond the last row sent must still read FF, so the loop over the whole chip
        // also catches a write that lands outside the rows.
        const std::uint8_t expected = row <= filamaxima ? std::uint8_t(rows.cells[row * 16 + a % 16]) : 0xFF;
        QCOMPARE(chip[a], expected);
    }
    QCOMPARE(chip[0], std::uint8_t(0));  // a cell holding code 0 sends the byte 00
}

// The last address is the end of the last row: 600 * 16 + 15 = 9615, which is 258F. Row 4095 ends
// at FFFF, the top of the 16-bit address.
void TestLink::editorRowsBeyondTheChip_data()
{
    QTest::addColumn<int>("filamaxima");
    QTest::addColumn<QString>("last");

    QTest::newRow("typed in row 600") << 600 << "258F";
    QTest::newRow("typed in row 4095, the last") << 4095 << "FFFF";
}

// Rows 512 and up would land on rows 0 and up: nothing is sent at all.
void TestLink::editorRowsBeyondTheChip()
{
    QFETCH(int, filamaxima);
    QFETCH(QString, last);

    Rig rig;
    const FakeRows rows = patternRows(filamaxima);

    QCOMPARE(rig.commands.editado(rows), CommandOutcome::Refused);

    QVERIFY(rig.line.sent().isEmpty());
    // The refusal comes before the port is opened, so not even a probe goes out.
    QCOMPARE(rig.line.opens(), 0);
    QCOMPARE(rig.host.log, QStringList({kTime + "... Grabacion del Editor Cancelada!!! Filas fuera de la memoria "
                                                "desde la direccion 2000 hasta la " + last}));
    QCOMPARE(rig.host.boxes.size(), 2);
    QVERIFY(rig.host.boxes.at(1).contains(last));
    for (int a = 0; a < kChipSize; ++a)
        QCOMPARE(rig.line.board().chip()[a], std::uint8_t(0xFF));
}

// The index and the number of bytes sent are equal in every row: the misheard byte is the last
// one, and nothing may follow it on the line.
void TestLink::headerEchoFault_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("sent");  // bytes on the line up to the misheard one

    // grabar, record 0120: 1 probe, 2 "w", 3..6 header.
    QTest::newRow("grabar, count") << int(Grabar) << 3 << 3;
    QTest::newRow("grabar, address high") << int(Grabar) << 4 << 4;
    // verificar: 1 probe, 2 "c", 3 "r", 4..7 header.
    QTest::newRow("verificar, address low") << int(Verificar) << 6 << 6;
    QTest::newRow("verificar, type") << int(Verificar) << 7 << 7;
    // editado, row 0: 1 probe, 2 "w", 3..6 header.
    QTest::newRow("editado, address high") << int(Editado) << 4 << 4;
    // leer, block 0: 1 probe, 2 "c", 3 "r", 4..7 header.
    QTest::newRow("leer, address high") << int(Leer) << 5 << 5;
}

// A header echo that differs: the board is no longer where the program thinks
// it is, so the command ends there, named by its block, counting no data byte.
void TestLink::headerEchoFault()
{
    QFETCH(int, command);
    QFETCH(int, index);
    QFETCH(int, sent);

    Rig rig;
    rig.line.setTamper([&](long i, std::uint8_t, const QByteArray& reply) {
        // 55 is none of the header bytes used here, so the echo is certain to differ from what was
        // sent.
        return i == index ? QByteArray(1, char(0x55)) : reply;
    });
    MemoryImage image;
    putRecords(image, {kRecord0120});
    const FakeRows rows = patternRows(1);
    ReadImage read;
    int shown = 0;

    QCOMPARE(run(rig, command, image, rows, read, &shown), CommandOutcome::Interrupted);

    // The block's start address is named whichever header byte was misheard. The file commands
    // begin with the record at 0120, the other two at 0000.
    const QString block = command == Grabar || command == Verificar ? "0120" : "0000";
    QString stopped = texts(command).interrupted;
    stopped.replace("El programador no responde en la direccion ", "Error en la cabecera del bloque ");
    QCOMPARE(rig.host.log, QStringList({kTime + texts(command).start, kClassicMode, kTime + stopped + block}));
    QCOMPARE(rig.line.sent().size(), sent);
    QCOMPARE(rig.host.avisos, 1);
    QCOMPARE(shown, 0);
}

// A second run on the same rig must not depend on the first: same bytes, same three log lines, and
// a byte count that starts again from zero instead of reaching 128.
void TestLink::editorTwiceSendsTheSame()
{
    Rig rig;
    const FakeRows rows = patternRows(3);
    QCOMPARE(rig.commands.editado(rows), CommandOutcome::Completed);
    const QByteArray first = rig.line.sent();
    rig.line.clearSent();
    QCOMPARE(rig.commands.editado(rows), CommandOutcome::Completed);
    QCOMPARE(rig.line.sent(), first);
    QCOMPARE(rig.host.log.size(), 6);
    QCOMPARE(rig.host.log.at(2), rig.host.log.at(5));
    QVERIFY(rig.host.log.at(5).endsWith("... Grabacion Exitosa!!!... 64 Bytes Grabados"));
}

void TestLink::editorEchoMismatch_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("line");

    // Row r starts at 2 + 21 r with "w", then 16, AH, AL, 0 and the 16 bytes.
    QTest::newRow("data byte 3 of row 1") << 23 + 5 + 3 << kIndent + "0013  Enviado = 0A   Recibido = 45";
}

void TestLink::editorEchoMismatch()
{
    QFETCH(int, index);
    QFETCH(QString, line);

    Rig rig;
    rig.line.setTamper([&](long i, std::uint8_t, const QByteArray& reply) {
        return i == index ? QByteArray("E") : reply;
    });
    const FakeRows rows = patternRows(1);

    QCOMPARE(rig.commands.editado(rows), CommandOutcome::WithErrors);

    QCOMPARE(rig.host.log, QStringList({kTime + texts(Editado).start, kClassicMode, line,
                                        kTime + "... Grabacion con Errores!!! 1 Bytes no confirmados"}));
    QCOMPARE(rig.host.status(), texts(Editado).errorStatus);
    QCOMPARE(rig.host.avisos, 0);
    // As with grabar, one wrong data echo doesn't stop the programming: both rows still go out in
    // full.
    QCOMPARE(rig.line.sent(), "c" + editorBlocks(rows));
}

// ------------------------------------------------------------- every command

void TestLink::interrupted_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("polls");

    // grabar, record 0120 of 4 bytes: 1 probe, 2 "w", 3..6 header, 7..10 data.
    QTest::newRow("grabar, silent after the probe") << int(Grabar) << "silent-after:1" << "0120" << 1 + 100;
    QTest::newRow("grabar, silent at data byte 1") << int(Grabar) << "silent-after:7" << "0121" << 7 + 100;
    QTest::newRow("grabar, late echo of the type") << int(Grabar) << "late:6" << "0120" << 5 + 100;
    QTest::newRow("grabar, late reply to the w") << int(Grabar) << "late-once:2" << "0120" << 1 + 100;
    QTest::newRow("grabar, hang-up at the w") << int(Grabar) << "hang-up:1" << "0120" << 1;
    QTest::newRow("grabar, hang-up at the type") << int(Grabar) << "hang-up:5" << "0120" << 5;
    // verificar: 1 probe, 2 "c", 3 "r", 4..7 header, 8..11 data.
    QTest::newRow("verificar, silent after the probe") << int(Verificar) << "silent-after:1" << "0000" << 1 + 100;
    QTest::newRow("verificar, late reply to its c") << int(Verificar) << "late-once:2" << "0000" << 1 + 100;
    QTest::newRow("verificar, silent at the r") << int(Verificar) << "silent-after:2" << "0120" << 2 + 100;
    QTest::newRow("verificar, late reply to the r") << int(Verificar) << "late-once:3" << "0120" << 2 + 100;
    QTest::newRow("verificar, silent at data byte 1") << int(Verificar) << "silent-after:8" << "0121" << 8 + 100;
    QTest::newRow("verificar, hang-up at its c") << int(Verificar) << "hang-up:1" << "0000" << 1;
    QTest::newRow("verificar, hang-up at data byte 3") << int(Verificar) << "hang-up:10" << "0123" << 10;
    // editado, rows 0 and 1: row r starts at 2 + 21 r.
    QTest::newRow("editado, silent at the count of row 0") << int(Editado) << "silent-after:2" << "0000" << 2 + 100;
    // Just one reply is late here. The command must still stop at that byte instead of going on
    // with replies that are shifted by one.
    QTest::newRow("editado, late reply to the w of row 1") << int(Editado) << "late-once:23" << "0010" << 22 + 100;
    // leer: 1 probe, 2 "c", then block b from 3 + 21 b with "r".
    QTest::newRow("leer, late reply to its c") << int(Leer) << "late-once:2" << "0000" << 1 + 100;
    QTest::newRow("leer, silent at the r of block 1") << int(Leer) << "silent-after:23" << "0010" << 23 + 100;
    QTest::newRow("leer, late reply to the r of block 1") << int(Leer) << "late-once:24" << "0010" << 23 + 100;
    QTest::newRow("editado, silent at data byte 0 of row 1") << int(Editado) << "silent-after:27" << "0010"
                                                             << 27 + 100;
    QTest::newRow("editado, hang-up at the w of row 1") << int(Editado) << "hang-up:22" << "0010" << 22;
}

// The common rule for the four commands: a lost reply gives one interruption line with the
// address, the error status, one warning and a closed port, and nothing is sent again.
void TestLink::interrupted()
{
    QFETCH(int, command);
    QFETCH(QString, mode);
    QFETCH(QString, address);
    QFETCH(int, polls);

    Rig rig(qPrintable(mode));
    // Puts the first record on the chip so that verificar meets no differences before it stops; a
    // difference line would otherwise come between the expected log lines.
    std::copy(kRecord0120.data.begin(), kRecord0120.data.end(), rig.line.board().chip().begin() + 0x120);
    MemoryImage image;
    putRecords(image, {kRecord0120, {0x0200, 0, bytes({5, 6})}});
    const FakeRows rows = patternRows(1);
    ReadImage read;
    int shown = 0;

    QCOMPARE(run(rig, command, image, rows, read, &shown), CommandOutcome::Interrupted);

    QCOMPARE(rig.host.log,
             QStringList({kTime + texts(command).start, kClassicMode, kTime + texts(command).interrupted + address}));
    QCOMPARE(rig.host.status(), texts(command).errorStatus);
    QCOMPARE(rig.host.avisos, 1);
    QCOMPARE(rig.line.polls(), long(polls));
    QVERIFY(!rig.line.isOpen());
}

// Runs the tests with a core application and no GUI, so no display is needed. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLink)
#include "tst_link.moc"

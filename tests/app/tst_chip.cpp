// The chip commands through the real window, against at28sim on a real pty:
// read, program, verify, their round trip, and the faults a bench board has.

#include "appfixture.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "link/serialportline.h"
#include "common/simboard.h"

#include <QFile>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

QByteArray patternChip()
{
    QByteArray chip(8192, '\0');
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a * 31 + 7) & 0xFF);
    return chip;
}

}  // namespace

class TestChip : public QObject {
    Q_OBJECT
private slots:
    void readErasedChip();
    void readShowsTheChip();
    void programFromFile();
    void verifyCleanAndMismatch();
    void roundTrip();
    void boardFallsSilent_data();
    void boardFallsSilent();
    void interruptedReadKeepsTheLastGoodRead();
    void wrongEchoWhileProgramming();
    void lateReplyIsNoConnection();
    void portHeldByAnotherProcess();
};

void TestChip::readErasedChip()
{
    WindowFixture f;
    const int from = f.logSize();
    QTest::mouseClick(f.window->button("leer"), Qt::LeftButton);
    QCOMPARE(f.linesSince(from),
             (QStringList{"... Coneccion Exitosa!!!........Leyendo", "... Modo clasico a 9600 baudios", "... Lectura Concluida!!!",
                          "... Suma = E000   CRC32 = 0xB4293435 (0000-1FFF)"}));
    QCOMPARE(f.window->panelText(1), "8192  Bytes leidos = 2000H");
    QCOMPARE(f.window->progressBar()->maximum(), 512);
    QCOMPARE(f.window->progressBar()->value(), 511);
    const QList<QByteArray> lines = f.save().split('\n');
    QCOMPARE(lines.size(), 514);  // 512 records, the end record, and what follows the last LF
    QCOMPARE(lines[0], QByteArray(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00\r"));
    QCOMPARE(lines[1], QByteArray(":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0\r"));
    QCOMPARE(lines[511], QByteArray(":101FF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF1\r"));
    QCOMPARE(lines[512], QByteArray(":00000001FF\r"));
    QVERIFY(flat(f.window->button("leer")));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestChip::readShowsTheChip()
{
    const QByteArray chip = patternChip();
    WindowFixture f({}, chip);
    // A file's bytes beyond the chip stay in the grids after a read.
    f.loadText(hexRecord(0x3000, QByteArray::fromHex("1234")) + kEndRecord);
    f.window->leer_Click();
    for (int a : {0, 0x120, 0x1FFF})
        QCOMPARE(f.hex(a / 16, a % 16), QByteArray::number(std::uint8_t(chip[a]), 16).rightJustified(2, '0').toUpper());
    QCOMPARE(f.hex(0x300, 0), QByteArray("12"));
    QCOMPARE(f.window->readImage().vectorleido[0x1FFF], std::uint8_t(chip[0x1FFF]));
    QCOMPARE(f.window->readImage().vectorleido[0x2000], 0);
}

void TestChip::programFromFile()
{
    WindowFixture f;
    f.loadText(hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord);
    const int from = f.logSize();
    QTest::mouseClick(f.window->button("grabar"), Qt::LeftButton);
    QCOMPARE(f.linesSince(from),
             (QStringList{"... Coneccion Exitosa .........Gravando!!!", "... Modo clasico a 9600 baudios", "... Grabacion Exitosa!!!"}));
    QCOMPARE(f.window->panelText(1), "G R A V A C I O N    E X I T O S A ...!!!");
    QCOMPARE(f.window->progressBar()->maximum(), 12);
    QCOMPARE(f.window->progressBar()->value(), 12);
    const QByteArray chip = f.board.chip();
    QCOMPARE(chip.mid(0x120, 4), QByteArray::fromHex("01020304"));
    QCOMPARE(chip.at(0x11F), char(0xFF));
    QCOMPARE(chip.at(0x124), char(0xFF));
    QVERIFY(flat(f.window->button("grabar")));
}

void TestChip::verifyCleanAndMismatch()
{
    QByteArray chip(8192, char(0xFF));
    chip.replace(0x120, 4, QByteArray::fromHex("0102FF04"));
    WindowFixture f({}, chip);
    f.loadText(hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord);
    int from = f.logSize();
    f.window->verificar_Click();
    QCOMPARE(f.linesSince(from),
             (QStringList{"... Coneccion Exitosa!!!........Verificando",
                          "... Modo clasico a 9600 baudios", "                 Error.. Direccion = 0122  Buffer = 03   Leido = FF",
                          "... Termina Verificacion!!!",
                          "... Verificacion con 1 diferencia, la primera en la direccion 0122", "... Suma = 0106   CRC32 = 0x0E35557C (0120-0123)"}));
    QCOMPARE(f.window->panelText(1), "E R R O R  en la  V E R I F I C A C I O N ...");
    QCOMPARE(f.window->progressBar()->maximum(), 10);
    QCOMPARE(f.window->progressBar()->value(), 10);

    f.window->grabar_Click();
    from = f.logSize();
    f.window->verificar_Click();
    QCOMPARE(f.linesSince(from),
             (QStringList{"... Coneccion Exitosa!!!........Verificando", "... Modo clasico a 9600 baudios", "... Termina Verificacion!!!",
                          "... Verificacion correcta: 4 Bytes iguales", "... Suma = 000A   CRC32 = 0xB63CFBCD (0120-0123)"}));
    QVERIFY(flat(f.window->button("verificar")));
}

void TestChip::roundTrip()
{
    const QByteArray wanted = patternChip();
    WindowFixture f;
    f.loadText(fileOf(wanted));
    f.window->grabar_Click();
    QCOMPARE(f.board.chip(), wanted);
    f.window->leer_Click();
    const QByteArray saved = f.save();
    QCOMPARE(saved, fileOf(wanted));
    f.loadText(saved);
    const int from = f.logSize();
    f.window->verificar_Click();
    QCOMPARE(f.linesSince(from),
             (QStringList{"... Coneccion Exitosa!!!........Verificando", "... Modo clasico a 9600 baudios", "... Termina Verificacion!!!",
                          "... Verificacion correcta: 8192 Bytes iguales", "... Suma = F000   CRC32 = 0x2EB8EEA8 (0000-1FFF)"}));
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestChip::boardFallsSilent_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("address");
    // Read: probe, "c", block 0 (21 bytes), then "r" and the header of block
    // 1 make 28; the first data byte of block 1, address 0010, gets no answer.
    // Program: probe, record 0 (21), "w", header and 13 data bytes of record
    // 1 make 40: the 14th, 001D, gets none. Verify: probe, "c", record 0,
    // "r", header and 12 data bytes: the 13th, 001C.
    struct Command {
        const char* name;
        int bytesAnswered;
        const char* word;
        const char* status;
        const char* address;
    };
    const Command commands[] = {
        {"leer", 28, "Lectura", "E R R O R  en la  L E C T U R A ...", "0010"},
        {"grabar", 40, "Grabacion", "E R R O R  en la  G R A V A C I O N ...", "001D"},
        {"verificar", 40, "Verificacion", "E R R O R  en la  V E R I F I C A C I O N ...", "001C"},
    };
    for (const Command& c : commands) {
        const QString line = QStringLiteral("... %1 Interrumpida!!! El programador no responde en la direccion ")
                                 .arg(QString::fromLatin1(c.word));
        for (const char* fault : {"silent-after", "hang-up"})
            QTest::addRow("%s, %s", c.name, fault) << c.name << QStringLiteral("%1:%2").arg(fault).arg(c.bytesAnswered)
                                                  << line << c.status << c.address;
    }
}

void TestChip::boardFallsSilent()
{
    QFETCH(QString, command);
    QFETCH(QString, fault);
    QFETCH(QString, line);
    QFETCH(QString, status);
    QFETCH(QString, address);
    WindowFixture f;
    f.loadText(fileOf(patternChip()));
    QVERIFY(f.board.restart({"--fault", fault}));
    const int from = f.logSize();
    if (command == "leer")
        f.window->leer_Click();
    if (command == "grabar")
        f.window->grabar_Click();
    if (command == "verificar")
        f.window->verificar_Click();
    const QStringList lines = f.linesSince(from);
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join('\n')));
    QVERIFY2(lines.last().startsWith(line), qPrintable(lines.last()));
    QCOMPARE(lines.last(), line + address);
    for (const QString& l : lines)
        QVERIFY2(!l.contains("Concluida") && !l.contains("Termina"), qPrintable(l));
    QVERIFY(!lines.contains("... Grabacion Exitosa!!!"));
    QCOMPARE(f.window->panelText(1), status);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Error de Comunicacion con el dispositivo ");
    QVERIFY(flat(f.window->button(command)));

    // The window is usable again once the board is back.
    QVERIFY(f.board.restart({}));
    const int again = f.logSize();
    f.window->leer_Click();
    QCOMPARE(f.commandLines(again).last(), "... Lectura Concluida!!!");
}

void TestChip::interruptedReadKeepsTheLastGoodRead()
{
    WindowFixture f({"--fault", "silent-after:100"}, patternChip());
    f.window->leer_Click();
    QVERIFY(f.linesSince(0).last().startsWith("... Lectura Interrumpida!!!"));
    QCOMPARE(f.save(), QByteArray());  // nothing read: nothing written
    QCOMPARE(f.hex(0, 0), QByteArray("FF"));  // the grids were not touched

    QVERIFY(f.board.restart({}));
    f.window->leer_Click();
    const QByteArray good = f.save();
    QCOMPARE(good.size(), 512 * 45 + 13);  // the records and the end record
    QVERIFY(f.board.restart({"--fault", "hang-up:3000"}));
    f.window->leer_Click();
    QCOMPARE(f.save(), good);
    QCOMPARE(f.hex(0, 1), QByteArray::number(std::uint8_t(patternChip()[1]), 16).rightJustified(2, '0').toUpper());
}

void TestChip::wrongEchoWhileProgramming()
{
    // Byte 8 the board receives is the first data byte of the only record
    // (start-up probe, probe, "w", four header bytes, then data): sent 01,
    // the echo differs.
    WindowFixture f({"--fault", "wrong-echo:8"});
    f.loadText(hexRecord(0x120, QByteArray::fromHex("01020304")) + kEndRecord);
    const int from = f.logSize();
    f.window->grabar_Click();
    const QStringList lines = f.linesSince(from);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[1], "... Modo clasico a 9600 baudios");
    QVERIFY2(lines[2].startsWith("                 Error.. Direccion = 0120  Enviado = 01   Recibido = "),
             qPrintable(lines[2]));
    QCOMPARE(lines[3], "... Grabacion con Errores!!! 1 Bytes no confirmados");
    QCOMPARE(f.window->panelText(1), "E R R O R  en la  G R A V A C I O N ...");
    QVERIFY(f.dialogs.messages.isEmpty());
}

void TestChip::lateReplyIsNoConnection()
{
    // No reply comes within the reply wait, so no probe passes: at start-up
    // none comes at all; later the board is held still during each command,
    // and the "c" it owes comes in after the port was closed, where the next
    // open discards it.
    WindowFixture f({"--fault", "silent"});
    QCOMPARE(logLines(*f.window)[2], "Programador..... NO EXISTE CONECCION");
    for (int run = 1; run <= 2; ++run) {
        QVERIFY(f.board.restart({}));
        QVERIFY(f.board.pause());
        f.window->leer_Click();
        QCOMPARE(f.linesSince(0).last(), "... Coneccion Erronea!!!");
        QCOMPARE(f.dialogs.messages.size(), run);
        QVERIFY(f.board.resume());
        QVERIFY(f.board.waitForWaiting(1));  // the late "c" reaches the closed port
    }
    QVERIFY(f.board.pause());
    f.window->leer_Click();
    QCOMPARE(f.linesSince(0).last(), "... Coneccion Erronea!!!");
    QCOMPARE(f.save(), QByteArray());  // nothing read: nothing written
}

void TestChip::portHeldByAnotherProcess()
{
    WindowFixture f;
    // Another program has the port open and locked, as a terminal program would.
    SerialPortLine other(f.board.linkPath());
    QString reason;
    QVERIFY2(other.open(&reason), qPrintable(reason));
    const int from = f.logSize();
    f.window->leer_Click();
    const QStringList lines = f.linesSince(from);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].startsWith("... No se puede abrir el puerto " + f.board.linkPath() + " : "), qPrintable(lines[0]));
    QCOMPARE(lines[1], "... Coneccion Erronea!!!");
    QCOMPARE(f.window->panelText(1), "E R R O R  en la  C O N E C C I O N ...");
    other.close();
    const int again = f.logSize();
    f.window->leer_Click();
    QCOMPARE(f.linesSince(again).at(2), "... Lectura Concluida!!!");
}

QTEST_MAIN(TestChip)
#include "tst_chip.moc"

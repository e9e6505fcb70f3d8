// The chip commands through the real window on at28sim, where a command could
// leave the chip other than the user asked while the log says it went well:
// a reply late in the middle of a block, replies to the command letters, a
// misheard header, data above 1FFF, and a second command asked for during one.

#include "appfixture.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"

#include <QAccessible>
#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

enum Command { Leer, Grabar, Verificar, Editado };

const QString kWaitLine = QStringLiteral("... Esperando un segundo a que el programador descarte el bloque interrumpido");

QByteArray randomChip(unsigned seed)
{
    QByteArray chip(8192, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (int a = 0; a < chip.size(); ++a) {
        x = x * 1664525u + 1013904223u;
        chip[a] = char(x >> 24);
    }
    return chip;
}

// 256 bytes at 0000 as 16 records of 16.
QByteArray fileData()
{
    QByteArray data(256, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 3 + 1);
    return data;
}

QByteArray fileAt0000(const QByteArray& data)
{
    QByteArray file;
    for (int a = 0; a < data.size(); a += 16)
        file += hexRecord(a, data.mid(a, 16));
    return file + kEndRecord;
}

QByteArray readBytes(const MainWindow& w)
{
    QByteArray out(8192, '\0');
    for (int a = 0; a < out.size(); ++a)
        out[a] = char(w.readImage().vectorleido[a]);
    return out;
}

bool anyExitosa(const QStringList& lines)
{
    for (const QString& l : lines)
        if (l.contains("Exitosa!!!") && !l.startsWith("... Coneccion"))
            return true;
    return false;
}

// Turns editing on and overtypes one byte, as a user does.
void typeHex(WindowFixture& f, int row, int col, const QString& digits)
{
    if (!f.editor().edicionhabilitada())  // pressed again it would turn editing off
        f.window->edit_Click();
    FlexGrid* grid = f.editor().fghex();
    grid->setTopRow(qMax(0, row - 2));
    const QRect r = grid->cellRect(row, col);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center() - grid->viewport()->pos());
    QTest::keyClicks(f.editor().HEXcelda(), digits);
}

void run(WindowFixture& f, int command)
{
    switch (command) {
    case Leer:
        f.window->leer_Click();
        break;
    case Grabar:
        f.window->grabar_Click();
        break;
    case Verificar:
        f.window->verificar_Click();
        break;
    default:
        f.window->editado_Click();
        break;
    }
}

// Bytes the board receives, counted from 1: 1 is the start-up probe; every
// command begins with its own probe.
//   leer:      2 probe, 3 "c", block b from 4 + 21 b ("r", header, 16 data)
//   grabar:    2 probe, record i from 3 + 21 i ("w", header, 16 data)
//   verificar: 2 probe, 3 "c", record i from 4 + 21 i
//   editado:   2 probe, row r from 3 + 21 r
QStringList fault(const char* mode, int byte)
{
    return {QStringLiteral("--fault"), QStringLiteral("%1:%2").arg(mode).arg(byte)};
}

}  // namespace

class TestChipSafety : public QObject {
    Q_OBJECT
private slots:
    void lateReplyMidBlock_data();
    void lateReplyMidBlock();
    void commandLetterReplies_data();
    void commandLetterReplies();
    void wrongHeaderEcho_data();
    void wrongHeaderEcho();
    void recordAbove1FFF_data();
    void recordAbove1FFF();
    void romImageForE000();
    void bytesSharingACell_data();
    void bytesSharingACell();
    void secondCommandThroughAccessibility_data();
    void secondCommandThroughAccessibility();
};

void TestChipSafety::lateReplyMidBlock_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("stopped");

    QTest::newRow("read, data byte 5 of block 0640")
        << int(Leer) << 4 + 21 * 0x64 + 5 + 5 << "... Lectura Interrumpida!!! El programador no responde en la direccion 0645";
    QTest::newRow("program, data byte 7 of record 0030")
        << int(Grabar) << 3 + 21 * 3 + 5 + 7 << "... Grabacion Interrumpida!!! El programador no responde en la direccion 0037";
    QTest::newRow("verify, data byte 3 of record 0020")
        << int(Verificar) << 4 + 21 * 2 + 5 + 3
        << "... Verificacion Interrumpida!!! El programador no responde en la direccion 0023";
    QTest::newRow("edit-program, data byte 2 of row 1")
        << int(Editado) << 3 + 21 + 5 + 2 << "... Grabacion Interrumpida!!! El programador no responde en la direccion 0012";
}

// After the interruption the board still waits for the rest of the block; the
// next commands must not become that rest. Each one's outcome is the chip's.
void TestChipSafety::lateReplyMidBlock()
{
    QFETCH(int, command);
    QFETCH(int, byte);
    QFETCH(QString, stopped);

    const QByteArray chip = randomChip(7);
    WindowFixture f(fault("late-once", byte), chip);
    const QByteArray data = fileData();
    f.loadText(fileAt0000(data));
    if (command == Editado)
        typeHex(f, 3, 0, "5A");
    int from = f.logSize();
    run(f, command);
    QStringList lines = f.commandLines(from);
    QCOMPARE(lines.last(), stopped);
    QVERIFY(!anyExitosa(lines));
    QCOMPARE(f.dialogs.messages.size(), 1);

    from = f.logSize();
    f.window->leer_Click();
    lines = f.commandLines(from);
    QCOMPARE(lines.first(), kWaitLine);
    QCOMPARE(lines.last(), "... Lectura Concluida!!!");
    QCOMPARE(readBytes(*f.window), f.board.chip());

    from = f.logSize();
    f.window->grabar_Click();
    QCOMPARE(f.commandLines(from).last(), "... Grabacion Exitosa!!!");
    QCOMPARE(f.board.chip().left(256), data);

    from = f.logSize();
    f.window->verificar_Click();
    QCOMPARE(f.commandLines(from),
             (QStringList{"... Coneccion Exitosa!!!........Verificando", "... Modo clasico a 9600 baudios", "... Termina Verificacion!!!",
                          "... Verificacion correcta: 256 Bytes iguales"}));
    f.window->leer_Click();
    QCOMPARE(readBytes(*f.window), f.board.chip());
    QCOMPARE(f.dialogs.messages.size(), 1);
}

void TestChipSafety::commandLetterReplies_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("stopped");

    const QString prog = "... Grabacion Interrumpida!!! El programador no responde en la direccion ";
    const QString verif = "... Verificacion Interrumpida!!! El programador no responde en la direccion ";
    const QString read = "... Lectura Interrumpida!!! El programador no responde en la direccion ";
    QTest::newRow("late reply to the w of record 0020") << int(Grabar) << fault("late-once", 3 + 42) << prog + "0020";
    QTest::newRow("silent at the w of record 0020") << int(Grabar) << fault("silent-after", 2 + 42) << prog + "0020";
    QTest::newRow("late reply to the r of record 0010") << int(Verificar) << fault("late-once", 4 + 21)
                                                        << verif + "0010";
    QTest::newRow("silent at the r of record 0000") << int(Verificar) << fault("silent-after", 3) << verif + "0000";
    QTest::newRow("late reply to the verify's extra c") << int(Verificar) << fault("late-once", 3) << verif + "0000";
    QTest::newRow("silent at the verify's extra c") << int(Verificar) << fault("silent-after", 2) << verif + "0000";
    QTest::newRow("late reply to the read's extra c") << int(Leer) << fault("late-once", 3) << read + "0000";
    QTest::newRow("late reply to the r of block 0010") << int(Leer) << fault("late-once", 4 + 21) << read + "0010";
    QTest::newRow("silent at the r of block 0010") << int(Leer) << fault("silent-after", 3 + 21) << read + "0010";
}

// A reply to "w", "r" or the extra "c" is not data, but one that does not come
// in time ends the command at its block: taken as the next reply, it would
// shift every reply after it.
void TestChipSafety::commandLetterReplies()
{
    QFETCH(int, command);
    QFETCH(QStringList, simArgs);
    QFETCH(QString, stopped);

    const QByteArray data = fileData();
    WindowFixture f(simArgs, data + QByteArray(8192 - data.size(), char(0xFF)));
    f.loadText(fileAt0000(data));
    const int from = f.logSize();
    run(f, command);
    const QStringList lines = f.commandLines(from);
    QCOMPARE(lines.last(), stopped);
    QVERIFY(!anyExitosa(lines));
    for (const QString& l : lines)
        QVERIFY2(!l.contains("Error.."), qPrintable(l));
    QCOMPARE(f.dialogs.messages.size(), 1);
}

void TestChipSafety::wrongHeaderEcho_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("stopped");

    QTest::newRow("read, address high of block 0640")
        << int(Leer) << 4 + 21 * 0x64 + 2 << "... Lectura Interrumpida!!! Error en la cabecera del bloque 0640";
    QTest::newRow("program, count of record 0030")
        << int(Grabar) << 3 + 21 * 3 + 1 << "... Grabacion Interrumpida!!! Error en la cabecera del bloque 0030";
    QTest::newRow("verify, address low of record 0020")
        << int(Verificar) << 4 + 21 * 2 + 3 << "... Verificacion Interrumpida!!! Error en la cabecera del bloque 0020";
    QTest::newRow("edit-program, type of row 1")
        << int(Editado) << 3 + 21 + 4 << "... Grabacion Interrumpida!!! Error en la cabecera del bloque 0010";
}

// A misheard header byte: the board is not at the block the program thinks.
// It is named as that block's header, not as data bytes of the block before,
// and counted among no unconfirmed bytes.
void TestChipSafety::wrongHeaderEcho()
{
    QFETCH(int, command);
    QFETCH(int, byte);
    QFETCH(QString, stopped);

    const QByteArray data = fileData();
    WindowFixture f(fault("wrong-echo", byte), data + QByteArray(8192 - data.size(), char(0xFF)));
    f.loadText(fileAt0000(data));
    if (command == Editado)
        typeHex(f, 3, 0, "5A");
    const int from = f.logSize();
    run(f, command);
    const QStringList lines = f.commandLines(from);
    QCOMPARE(lines.last(), stopped);
    QVERIFY(!anyExitosa(lines));
    for (const QString& l : lines) {
        QVERIFY2(!l.contains("Error.."), qPrintable(l));
        QVERIFY2(!l.contains("Bytes no confirmados"), qPrintable(l));
    }
    QCOMPARE(f.dialogs.messages.size(), 1);
}

void TestChipSafety::recordAbove1FFF_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("asked, answered yes") << true;
    QTest::newRow("asked, answered no") << false;
}

// A record at 3000 lands on 1000 in a chip of 13 address lines: asked once,
// then programmed there and verified there, or nothing sent at all.
void TestChipSafety::recordAbove1FFF()
{
    QFETCH(bool, yes);
    const QByteArray chip = randomChip(5);
    WindowFixture f({}, chip);
    f.loadText(hexRecord(0x3000, QByteArray::fromHex("12345678")) + kEndRecord);
    QCOMPARE(f.hex(0x300, 0), QByteArray("12"));  // shown where the file puts it
    f.dialogs.questionAnswers << yes;
    int from = f.logSize();
    f.window->grabar_Click();
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY(f.dialogs.questions[0].text.contains("3000 a 3003"));
    QVERIFY(f.dialogs.questions[0].text.contains("1000 a 1003"));
    QByteArray wanted = chip;
    if (yes) {
        wanted.replace(0x1000, 4, QByteArray::fromHex("12345678"));
        QCOMPARE(f.commandLines(from), (QStringList{"... Los datos de 3000 a 3003 se graban en 1000 a 1003",
                                                  "... Coneccion Exitosa .........Gravando!!!",
                                                  "... Modo clasico a 9600 baudios", "... Grabacion Exitosa!!!"}));
    } else {
        QCOMPARE(f.commandLines(from),
                 QStringList{"... Grabacion Cancelada!!! Los datos fuera de la memoria no se grabaron"});
    }
    QCOMPARE(f.board.chip(), wanted);

    from = f.logSize();
    f.window->verificar_Click();
    QCOMPARE(f.dialogs.questions.size(), 1);
    QStringList lines = f.commandLines(from);
    QCOMPARE(lines.first(), "... Los datos de 3000 a 3003 se comparan en 1000 a 1003");
    QCOMPARE(lines[lines.size() - 2], "... Termina Verificacion!!!");
    QCOMPARE(lines.last(), yes ? "... Verificacion correcta: 4 Bytes iguales"
                               : "... Verificacion con 4 diferencias, la primera en la direccion 1000");
    QCOMPARE(lines.size(), yes ? 5 : 5 + 4);  // unprogrammed: the four cells differ
    QVERIFY(f.dialogs.messages.isEmpty());
}

// A ROM assembled for E000-FFFF belongs at 0000-1FFF.
void TestChipSafety::romImageForE000()
{
    const QByteArray rom = randomChip(11);
    WindowFixture f;
    QByteArray file;
    for (int a = 0; a < rom.size(); a += 16)
        file += hexRecord(0xE000 + a, rom.mid(a, 16));
    f.loadText(file + kEndRecord);
    f.dialogs.questionAnswers << true;
    f.window->grabar_Click();
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY(f.dialogs.questions[0].text.contains("E000 a FFFF"));
    QVERIFY(f.dialogs.questions[0].text.contains("0000 a 1FFF"));
    QCOMPARE(f.lines().last(), f.lines().last().left(f.lines().last().indexOf("...")) + "... Grabacion Exitosa!!!");
    QCOMPARE(f.board.chip(), rom);
    const int from = f.logSize();
    f.window->verificar_Click();
    QCOMPARE(f.commandLines(from), (QStringList{"... Los datos de E000 a FFFF se comparan en 0000 a 1FFF",
                                              "... Coneccion Exitosa!!!........Verificando",
                                              "... Modo clasico a 9600 baudios", "... Termina Verificacion!!!",
                                              "... Verificacion correcta: 8192 Bytes iguales"}));
}

void TestChipSafety::bytesSharingACell_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("program") << int(Grabar);
    QTest::newRow("verify") << int(Verificar);
}

// 2012 and 0012 are one cell to the chip: the file is refused before the probe.
void TestChipSafety::bytesSharingACell()
{
    QFETCH(int, command);
    const QByteArray chip = randomChip(9);
    WindowFixture f({}, chip);
    f.loadText(hexRecord(0x0010, QByteArray::fromHex("01020304")) + hexRecord(0x2012, QByteArray::fromHex("AABB"))
               + kEndRecord);
    const int from = f.logSize();
    run(f, command);
    QCOMPARE(f.commandLines(from),
             QStringList{"... Archivo Rechazado!!! Las direcciones 0012 y 2012 caen en la misma celda 0012"});
    QVERIFY(f.dialogs.questions.isEmpty());
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Datos fuera de la memoria");
    QCOMPARE(f.board.chip(), chip);
}

// Presses the menu entry `name` as the desktop's accessibility interface does.
bool pressEntry(MainWindow& w, const char* name)
{
    auto* entry = w.findChild<QAction*>(name);
    if (!entry)
        return false;
    for (QObject* o : entry->associatedObjects()) {
        auto* menu = qobject_cast<QMenu*>(o);
        QAccessibleInterface* m = menu ? QAccessible::queryAccessibleInterface(menu) : nullptr;
        for (int i = 0; m && i < m->childCount(); ++i) {
            QAccessibleInterface* item = m->child(i);
            if (item->text(QAccessible::Name) == entry->text().remove('&') && item->actionInterface()) {
                item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                return true;
            }
        }
    }
    return false;
}

void TestChipSafety::secondCommandThroughAccessibility_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QStringList>("lines");

    // At the line's own pace the shorter commands outlast the window's first
    // round of events, which is when the entry is pressed.
    const QStringList read{"... Coneccion Exitosa!!!........Leyendo", "... Modo clasico a 9600 baudios", "... Lectura Concluida!!!"};
    const QStringList program{"... Coneccion Exitosa .........Gravando!!!", "... Modo clasico a 9600 baudios", "... Grabacion Exitosa!!!"};
    QTest::newRow("Leer during a read") << int(Leer) << QByteArray("opcionleer") << read;
    QTest::newRow("Gravar during a read") << int(Leer) << QByteArray("opciongravar") << read;
    QTest::newRow("Leer during a program") << int(Grabar) << QByteArray("opcionleer") << program;
    QTest::newRow("Abrir during a program") << int(Grabar) << QByteArray("opcionabrir") << program;
    QTest::newRow("Limpiar during an edit-program")
        << int(Editado) << QByteArray("opcionlimpiar")
        << QStringList{"... Coneccion Exitosa .........Gravando del Editor!!!",
                       "... Modo clasico a 9600 baudios", "... Grabacion Exitosa!!!... 336 Bytes Grabados"};
}

// The input blocker drops clicks and keys, not the desktop's accessibility
// actions: a command asked for that way while one runs is ignored.
void TestChipSafety::secondCommandThroughAccessibility()
{
    QFETCH(int, command);
    QFETCH(QByteArray, entry);
    QFETCH(QStringList, lines);

    const QByteArray chip = randomChip(13);
    WindowFixture f(command == Leer ? QStringList{} : QStringList{"--baud", "9600"}, chip);
    const QByteArray data = fileData();
    f.loadText(fileAt0000(data));
    if (command == Editado)
        typeHex(f, 20, 0, "5A");
    f.dialogs.openAnswers << f.write("other.hex", hexRecord(0, QByteArray(16, '\0')) + kEndRecord);
    bool pressed = false;
    // A zero timer fires at the first events the command lets through.
    QTimer::singleShot(0, f.window.get(), [&] { pressed = pressEntry(*f.window, entry.constData()); });
    const int from = f.logSize();
    const int opens = f.dialogs.opensSeen.size();
    run(f, command);
    QVERIFY(pressed);
    QCOMPARE(f.commandLines(from), lines);
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.dialogs.opensSeen.size(), opens);
    QByteArray wanted = chip;
    if (command == Grabar)
        wanted.replace(0, data.size(), data);
    if (command == Editado) {
        wanted.replace(0, data.size(), data);
        wanted.replace(data.size(), 21 * 16 - data.size(), QByteArray(21 * 16 - data.size(), char(0xFF)));
        wanted[0x140] = char(0x5A);
    }
    QCOMPARE(f.board.chip(), wanted);
    if (command == Leer)
        QCOMPARE(readBytes(*f.window), chip);
}

QTEST_MAIN(TestChipSafety)
#include "tst_chipsafety.moc"

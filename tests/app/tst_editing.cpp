// Editing in place through the real window and programming the chip from the
// editor, with the bytes that reach the simulated chip checked.

#include "appfixture.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "common/simboard.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

// Each test builds its own Fixture, with a new window and simulated board, so no edit or chip
// content passes from one test to the next. The helpers act through mouse and key events instead
// of setting cells directly, so the boxes and the focus take part as they do for a user.
class Fixture : public WindowFixture {
public:
    explicit Fixture(QStringList simArgs = {}) : WindowFixture(std::move(simArgs))
    {
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // Scrolls first and asks for the rectangle afterwards, because cellRect depends on the top
    // row. Row 300 puts row 298 on top, leaving two rows above the cell; rows 0 to 2 use 0. The
    // viewport's offset is then taken off, as mouseClick counts from the viewport.
    void clickCell(FlexGrid* grid, int row, int col)
    {
        grid->setTopRow(qMax(0, row - 2));
        const QRect r = grid->cellRect(row, col);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center() - grid->viewport()->pos());
    }
    // The keys go to the box that opens over the cell, not to the grid under it.
    void typeChars(int row, int col, const QString& text)
    {
        clickCell(editor().fgascii(), row, col);
        QTest::keyClicks(editor().txtcelda(), text);
    }
    // Two digits make a byte, and after the second the box moves to the next cell: "4142" at row
    // 2, column 0 writes 41 there and 42 in column 1. A single digit stays pending and is counted
    // by cuentadigitos().
    void typeHex(int row, int col, const QString& digits)
    {
        clickCell(editor().fghex(), row, col);
        QTest::keyClicks(editor().HEXcelda(), digits);
    }
    // A key as the keyboard gives it to whatever has the focus, menu
    // shortcuts included.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* target = QApplication::focusWidget();
        QVERIFY(target);
        QTest::keyClick(target, key, modifiers);
    }
    void typed(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    QAction* entry(const char* name) const { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    // The window's own dialogs answered: `fill` sets their boxes.
    void answerDialogs(std::function<void(QDialog&)> fill)
    {
        dialogs.onDialog = [fill](QDialog& d) {
            fill(d);
            return true;
        };
    }
};

// The chip's 8192 bytes, 0000 to 1FFF, at FF: what the simulated chip holds in these tests before
// anything is programmed, and the base for the contents they expect.
QByteArray erased()
{
    return QByteArray(8192, char(0xFF));
}

}  // namespace

class TestEditing : public QObject {
    Q_OBJECT
private slots:
    void typedCharacterReachesTheChip();
    void programmingClearsTheMarks();
    void rowsPastTheChipTakeNoEdit_data();
    void rowsPastTheChipTakeNoEdit();
    void byteZeroIsSent();
    void typedCharactersMapThroughTheCodePage_data();
    void typedCharactersMapThroughTheCodePage();
    void boxFollowsTheCellAtAnyScroll();
    void skinChangeTurnsEditingOff();
    void aboutTurnsEditingOff();
    void wrongEchoIsReported();
    void silentBoardInterrupts();

    void keysMoveTheEditedCell_data();
    void keysMoveTheEditedCell();
    void arrowsThenTabBetweenPanes();
    void editarToggles();
    void undoRedoAcrossPanesAndAFill();
    void editadoProgramsWhatTheMarksShow_data();
    void editadoProgramsWhatTheMarksShow();
    void goTo();
    void find_data();
    void find();
    void fillRefusesWhatIsNotInTheChip_data();
    void fillRefusesWhatIsNotInTheChip();
    void cellsAFileLeavesAreDrawnApart();
};

// Follows one character all the way: typed in the character pane, shown as 41 in the hex pane,
// sent by the button and found in the chip. The last edited row is 0, so one row of 16 bytes goes
// out, and the progress bar runs to the same 16.
void TestEditing::typedCharacterReachesTheChip()
{
    Fixture f;
    f.window->edit_Click();
    QVERIFY(f.window->button("editado")->isEnabled());
    QVERIFY(!flat(f.window->button("edit")));
    QCOMPARE(untimed(logLines(*f.window).last()), "... Opcion de Edicion Habilitada");
    f.typeChars(0, 0, "A");
    QCOMPARE(f.editor().fghex()->TextMatrix(0, 0), QByteArray("41"));
    QCOMPARE(f.editor().fgascii()->TextMatrix(0, 0), QByteArray("A"));
    QCOMPARE(f.editor().filamaxima(), 0);

    const int from = f.logSize();
    QTest::mouseClick(f.window->button("editado"), Qt::LeftButton);
    QCOMPARE(f.linesSince(from), (QStringList{"... Coneccion Exitosa .........Gravando del Editor!!!",
                                              "... Modo clasico a 9600 baudios", "... Grabacion Exitosa!!!... 16 Bytes Grabados"}));
    QCOMPARE(f.window->panelText(1), "G R A V A C I O N    E X I T O S A ...!!!");
    QCOMPARE(f.window->progressBar()->maximum(), 16);
    QCOMPARE(f.window->progressBar()->value(), 16);
    QByteArray wanted = erased();
    wanted[0] = 'A';
    QCOMPARE(f.board.chip(), wanted);
    QVERIFY(flat(f.window->button("editado")));
    QVERIFY(!flat(f.window->button("edit")));  // edit stays pressed
}

// A program from the editor takes the marks away: the next one sends row 0
// only, as with nothing typed.
void TestEditing::programmingClearsTheMarks()
{
    Fixture f;
    f.window->edit_Click();
    // Row 3, column 2 is address 0x32. Everything from row 0 to the last marked row is sent, so
    // this one byte makes four rows, 64 bytes.
    f.typeHex(3, 2, "41");
    QCOMPARE(f.editor().fgascii()->TextMatrix(3, 2), QByteArray("A"));
    QCOMPARE(f.editor().filamaxima(), 3);
    QVERIFY(f.editor().isTyped(0x32));
    int from = f.logSize();
    f.window->editado_Click();
    QCOMPARE(f.linesSince(from).last(), "... Grabacion Exitosa!!!... 64 Bytes Grabados");
    QCOMPARE(f.window->progressBar()->maximum(), 64);
    QByteArray wanted = erased();
    wanted[0x32] = 'A';
    QCOMPARE(f.board.chip(), wanted);
    QVERIFY(!f.editor().isTyped(0x32));
    QCOMPARE(f.editor().filamaxima(), 0);
    from = f.logSize();
    // With the marks gone the bound is back at row 0, so 16 bytes go out instead of 64. Byte 0x32
    // keeps its value in the chip because its row is not sent again.
    f.window->editado_Click();
    QCOMPARE(f.linesSince(from).last(), "... Grabacion Exitosa!!!... 16 Bytes Grabados");
    QCOMPARE(f.board.chip(), wanted);
}

void TestEditing::rowsPastTheChipTakeNoEdit_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("address");
    // The addresses are those of column 1, where the test types: 600 * 16 + 1 = 9601 = 2581, and
    // 4095 * 16 + 1 = 65521 = FFF1.
    QTest::newRow("row 600") << 600 << "2581";
    QTest::newRow("row 4095") << 4095 << "FFF1";
}

// The chip has 13 address lines: row 600 (address 2580) would land on 0580.
// Those rows are drawn dimmed and take no edit; programming from the editor
// then sends what the marks say.
void TestEditing::rowsPastTheChipTakeNoEdit()
{
    QFETCH(int, row);
    QFETCH(QString, address);
    Fixture f;
    QByteArray chip(8192, '\0');
    // A pattern instead of one value, so that a byte written to a wrong address shows. The term
    // with a >> 7 changes every 128 bytes; without it the pattern would repeat every 256.
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a * 131 + (a >> 7) * 17 + 3) & 0xFF);
    f.board.setChip(chip);
    QVERIFY(f.board.restart({}));
    // The editor has to hold the chip's contents before programming. Even with no edit, EDITADO
    // sends row 0, and a window fresh from its start would write FF over the 16 pattern bytes
    // there.
    f.window->leer_Click();
    QCOMPARE(f.hex(0, 1), chip.mid(1, 1).toHex().toUpper());
    f.window->edit_Click();
    int from = f.logSize();
    f.typeHex(row, 1, "AA");
    QCOMPARE(f.linesSince(from), QStringList{"... La direccion " + address
                                             + " esta fuera de la memoria (0000 a 1FFF): no se puede editar"});
    QCOMPARE(f.hex(row, 1), QByteArray("FF"));
    QVERIFY(f.editor().HEXcelda()->isHidden());
    QCOMPARE(f.editor().filamaxima(), 0);
    from = f.logSize();
    f.window->editado_Click();
    QCOMPARE(f.linesSince(from).last(), "... Grabacion Exitosa!!!... 16 Bytes Grabados");
    QVERIFY(f.dialogs.messages.isEmpty());
    QCOMPARE(f.board.chip(), chip);
}

// A zero byte must count as data and not as the end of a text or an empty cell: the character cell
// holds one byte of value 0. The Z typed at 0x15 is there to bring row 1 into the range that is
// sent, so that 0x10 goes out with it.
void TestEditing::byteZeroIsSent()
{
    Fixture f;
    f.loadText(hexRecord(0x10, QByteArray::fromHex("005A")) + kEndRecord);
    QCOMPARE(f.editor().fgascii()->TextMatrix(1, 0), QByteArray(1, '\0'));
    f.window->edit_Click();
    f.typeChars(1, 5, "Z");
    f.window->editado_Click();
    const QByteArray chip = f.board.chip();
    QCOMPARE(chip.at(0x10), char(0x00));
    QCOMPARE(chip.at(0x11), char(0x5A));
    QCOMPARE(chip.at(0x15), 'Z');
}

void TestEditing::typedCharactersMapThroughTheCodePage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<char>("byte");
    QTest::newRow("e acute") << QString::fromUtf8("é") << QByteArray("E9") << char(0xE9);
    // The euro sign shows that a code page is at work: its Unicode number, 20AC, does not fit in a
    // byte, yet it becomes 80. A character with no place in the page turns into a question mark,
    // 3F.
    QTest::newRow("euro") << QString::fromUtf8("€") << QByteArray("80") << char(0x80);
    QTest::newRow("not in the code page") << QString::fromUtf8("Ω") << QByteArray("3F") << '?';
}

void TestEditing::typedCharactersMapThroughTheCodePage()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, hex);
    QFETCH(char, byte);
    Fixture f;
    f.window->edit_Click();
    f.clickCell(f.editor().fgascii(), 0, 4);
    // A key of a keyboard layout beyond ASCII: the event carries the text only.
    QTest::sendKeyEvent(QTest::Press, f.editor().txtcelda(), Qt::Key_unknown, typed, Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, f.editor().txtcelda(), Qt::Key_unknown, typed, Qt::NoModifier);
    QCOMPARE(f.editor().fghex()->TextMatrix(0, 4), hex);
    f.window->editado_Click();
    QCOMPARE(f.board.chip().at(4), byte);
}

// Rows near the top, in the middle and at 511, the chip's last, give different scroll positions. A
// box placed by row number without regard to the scroll would fit at row 0 and miss at 300.
void TestEditing::boxFollowsTheCellAtAnyScroll()
{
    Fixture f;
    f.window->edit_Click();
    for (int row : {0, 5, 300, 511}) {
        FlexGrid* grid = f.editor().fgascii();
        f.clickCell(grid, row, 7);
        QLineEdit* box = f.editor().txtcelda();
        QVERIFY(box->isVisible());
        // The cell's corner is mapped to the central widget, the coordinates in which the box's
        // geometry is compared. The size needs no mapping.
        const QRect cell(grid->mapTo(f.window->centralWidget(), grid->cellRect(row, 7).topLeft()),
                         grid->cellRect(row, 7).size());
        QCOMPARE(box->geometry(), cell);
    }
}

// Leaves half a byte typed before the skin changes. The change has to drop the digit as well as
// turn editing off, and a click afterwards must not bring the box to the new cell.
void TestEditing::skinChangeTurnsEditingOff()
{
    Fixture f;
    f.window->edit_Click();
    f.typeHex(2, 0, "4");  // a pending digit
    QCOMPARE(f.editor().cuentadigitos(), 1);
    f.window->MNUCamb_Click(2);
    QVERIFY(!f.editor().edicionhabilitada());
    QCOMPARE(f.editor().cuentadigitos(), 0);
    QVERIFY(flat(f.window->button("edit")));  // editing is off, and the button says so
    QLineEdit* box = f.editor().HEXcelda();
    const QRect before = box->geometry();
    f.clickCell(f.editor().fghex(), 9, 9);
    QCOMPARE(box->geometry(), before);  // no box opens on the new cell

    // A leftover 4 would join the 2 into 42 and leave the 3 pending. Reading 23 shows that the
    // count really starts again.
    f.window->edit_Click();
    f.typeHex(2, 0, "23");
    QCOMPARE(f.editor().fghex()->TextMatrix(2, 0), QByteArray("23"));
}

// Opening the about window turns editing off; calling it again while it is open must not. Editing
// is switched on again between the two calls so that the second has something to leave alone.
void TestEditing::aboutTurnsEditingOff()
{
    Fixture f;
    f.window->edit_Click();
    QVERIFY(f.editor().edicionhabilitada());
    f.window->opcionacercade_Click();
    QVERIFY(!f.editor().edicionhabilitada());
    f.window->edit_Click();
    f.window->opcionacercade_Click();  // already open: no new window, no skin applied
    QVERIFY(f.editor().edicionhabilitada());
}

// The character is typed before the board restarts, as the fault counts the bytes the new board
// receives. A wrong echo does not stop the programming: it is logged with its address and the byte
// sent, and the closing line counts it.
void TestEditing::wrongEchoIsReported()
{
    Fixture f;
    f.window->edit_Click();
    f.typeChars(0, 0, "A");
    // On the new board: probe, "w", four header bytes, then data byte 0 is
    // the seventh byte.
    QVERIFY(f.board.restart({"--fault", "wrong-echo:7"}));
    const int from = f.logSize();
    f.window->editado_Click();
    const QStringList lines = f.linesSince(from);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[1], "... Modo clasico a 9600 baudios");
    // Compared up to "Recibido = " because the test does not fix which wrong byte the simulator
    // sends back.
    QVERIFY2(lines[2].startsWith("                 Error.. Direccion = 0000  Enviado = 41   Recibido = "),
             qPrintable(lines[2]));
    QCOMPARE(lines[3], "... Grabacion con Errores!!! 1 Bytes no confirmados");
    QCOMPARE(f.window->panelText(1), "E R R O R  en la  G R A V A C I O N ...");
}

void TestEditing::silentBoardInterrupts()
{
    Fixture f;
    f.window->edit_Click();
    // An edit in row 1 makes two rows go out, so the board can fall silent after one complete row.
    // The 27 is 1 for the probe, 21 for row 0 (the "w", four header bytes, 16 data) and 5 for row
    // 1's "w" and header. Unlike a wrong echo, silence ends the programming and brings up a box.
    f.typeHex(1, 0, "77");
    // Row 0 (21 bytes) after the probe; row 1's "w" and header; silence from
    // its first data byte, address 0010.
    QVERIFY(f.board.restart({"--fault", "silent-after:27"}));
    const int from = f.logSize();
    f.window->editado_Click();
    QCOMPARE(f.linesSince(from),
             (QStringList{"... Coneccion Exitosa .........Gravando del Editor!!!",
                          "... Modo clasico a 9600 baudios", "... Grabacion Interrumpida!!! El programador no responde en la direccion 0010"}));
    QCOMPARE(f.window->panelText(1), "E R R O R  en la  G R A V A C I O N ...");
    QCOMPARE(f.dialogs.messages.size(), 1);
}

// Each case runs on both panes, which must behave alike. The cells are one run of addresses: Left
// from column 0 goes to column 15 of the row above, Right from column 15 to column 0 of the row
// below. At 0000 and 1FFF the keys stay put, although the grid has rows past 511.
void TestEditing::keysMoveTheEditedCell_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QPoint>("from");  // (col, row)
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("to");
    for (const QString g : {"fghex", "fgascii"}) {
        // Starts a row with the pane's name in both its title and first column, and returns it so
        // that the other columns can be streamed on.
        auto row = [&](const char* name) -> QTestData& { return QTest::newRow(qPrintable(g + " " + name)) << g; };
        row("Down from 0020") << QPoint(0, 2) << int(Qt::Key_Down) << 0 << QPoint(0, 3);
        row("Left at 0100") << QPoint(0, 16) << int(Qt::Key_Left) << 0 << QPoint(15, 15);
        row("Right at 00FF") << QPoint(15, 15) << int(Qt::Key_Right) << 0 << QPoint(0, 16);
        row("Up at 0000") << QPoint(0, 0) << int(Qt::Key_Up) << 0 << QPoint(0, 0);
        row("Home") << QPoint(7, 300) << int(Qt::Key_Home) << 0 << QPoint(0, 300);
        row("End") << QPoint(7, 300) << int(Qt::Key_End) << 0 << QPoint(15, 300);
        row("Ctrl+Home") << QPoint(7, 300) << int(Qt::Key_Home) << int(Qt::ControlModifier) << QPoint(0, 0);
        row("Ctrl+End") << QPoint(7, 300) << int(Qt::Key_End) << int(Qt::ControlModifier) << QPoint(15, 511);
        row("Right at 1FFF") << QPoint(15, 511) << int(Qt::Key_Right) << 0 << QPoint(15, 511);
        row("Down at 1FF0") << QPoint(0, 511) << int(Qt::Key_Down) << 0 << QPoint(0, 511);
        row("PageDown at 1FF0") << QPoint(0, 511) << int(Qt::Key_PageDown) << 0 << QPoint(0, 511);
        row("PageUp at 0000") << QPoint(3, 0) << int(Qt::Key_PageUp) << 0 << QPoint(3, 0);
    }
}

// The user's keys, to whatever has the focus, move the cell the next byte
// goes to; the grids scroll with it.
void TestEditing::keysMoveTheEditedCell()
{
    QFETCH(QString, grid);
    QFETCH(QPoint, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QPoint, to);
    Fixture f;
    FlexGrid* g = f.window->findChild<FlexGrid*>(grid);
    const bool hex = g == f.editor().fghex();
    f.window->edit_Click();
    // The points hold column then row, while the grid functions take row then column, hence y
    // before x here and below.
    f.clickCell(g, from.y(), from.x());
    f.press(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QPoint(g->Col(), g->Row()), to);
    QVERIFY(g->cellVisible(to.y(), to.x()));
    // The address column is a grid of its own and has to scroll along, or the addresses beside the
    // cells would be wrong.
    QCOMPARE(f.editor().fgdir()->TopRow(), g->TopRow());
    f.typed(hex ? "cc" : "x");
    QCOMPARE(f.chr(to.y(), to.x()), hex ? QByteArray("\xCC") : QByteArray("x"));
    // Where the key had nowhere to go, the byte was rightly written to the starting cell, so there
    // is no untouched cell to check.
    if (from != to)
        QCOMPARE(f.chr(from.y(), from.x()), QByteArray("\xFF"));
    f.window->editado_Click();
    // Row and column give the address: (15, 511) is 511 * 16 + 15 = 8191, the last byte of the
    // chip.
    QCOMPARE(f.board.chip().at(to.y() * 16 + to.x()), hex ? char(0xCC) : 'x');
}

// Seen: after a click on 0020, Down, Right and "CC" wrote 0020.
void TestEditing::arrowsThenTabBetweenPanes()
{
    Fixture f;
    f.window->edit_Click();
    f.clickCell(f.editor().fghex(), 2, 0);
    f.press(Qt::Key_Down);
    f.press(Qt::Key_Right);
    f.typed("CC");
    QCOMPARE(f.hex(2, 0), QByteArray("FF"));
    QCOMPARE(f.hex(3, 1), QByteArray("CC"));
    f.press(Qt::Key_Tab);  // to the character pane at 0032, where the hex box had gone
    QCOMPARE(QApplication::focusWidget(), f.editor().txtcelda());
    FlexGrid* a = f.editor().fgascii();
    QCOMPARE(QPoint(a->Col(), a->Row()), QPoint(2, 3));
    f.typed("x");
    QCOMPARE(f.chr(3, 2), QByteArray("x"));
    f.press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.editor().HEXcelda());
    FlexGrid* h = f.editor().fghex();
    // Typing x at 0032 moved the character pane on to 0033, and Tab carries that position over.
    // The panes share the address, not each its own last cell.
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(3, 3));
    f.window->editado_Click();
    // Bytes 0030 to 0033: the one passed over stays FF, then CC from the hex pane, x from the
    // character pane and the last untouched. In the literal the x ends the escape \xCC, as it is
    // not a hexadecimal digit.
    QCOMPARE(f.board.chip().mid(0x30, 4), QByteArray("\xFF\xCCx\xFF"));
}

// The same command turns editing on and off, by shortcut or by button. Switching off hides the box
// and makes clicks and keys leave the cells alone, but EDITADO stays enabled, so edits already
// made can still be programmed.
void TestEditing::editarToggles()
{
    Fixture f;
    f.window->edit_Click();
    f.clickCell(f.editor().fghex(), 4, 4);
    QVERIFY(f.editor().HEXcelda()->isVisible());
    f.press(Qt::Key_E, Qt::ControlModifier);  // "&Editar" again
    QVERIFY(!f.editor().edicionhabilitada());
    QCOMPARE(untimed(f.lines().last()), "... Opcion de Edicion Deshabilitada");
    QVERIFY(flat(f.window->button("edit")));
    QVERIFY(f.window->button("editado")->isEnabled());
    QVERIFY(f.editor().HEXcelda()->isHidden());
    f.clickCell(f.editor().fghex(), 6, 6);
    QVERIFY(f.editor().HEXcelda()->isHidden());
    f.typed("12");
    QCOMPARE(f.hex(6, 6), QByteArray("FF"));
    QTest::mouseClick(f.window->button("edit"), Qt::LeftButton);
    QCOMPARE(untimed(f.lines().last()), "... Opcion de Edicion Habilitada");
    QVERIFY(!flat(f.window->button("edit")));
    f.typeHex(6, 6, "12");
    QCOMPARE(f.hex(6, 6), QByteArray("12"));
}

// Ctrl+Z and Ctrl+Y from the keyboard, and the menu's entries, byte by byte
// across both panes, a fill in one step; EDITADO programs what is left.
void TestEditing::undoRedoAcrossPanesAndAFill()
{
    Fixture f;
    QAction* deshacer = f.entry("opciondeshacer");
    QAction* rehacer = f.entry("opcionrehacer");
    QVERIFY(!deshacer->isEnabled() && !rehacer->isEnabled());
    f.window->edit_Click();
    f.typeHex(2, 0, "4142");
    f.typeChars(5, 3, "Z");
    f.answerDialogs([](QDialog& d) {
        auto* fill = qobject_cast<FillDialog*>(&d);
        QVERIFY(fill);
        // The ends are given without leading zeros and in small letters, and both belong to the
        // fill: 0100 to 010F is 16 bytes, all of row 16.
        fill->firstBox()->setText("100");
        fill->lastBox()->setText("10f");
        fill->valueBox()->setText("00");
    });
    f.window->opcionllenar_Click();
    QCOMPARE(untimed(f.lines().last()), "... Llenado de 0100 a 010F con 00: 16 Bytes editados");
    QCOMPARE(f.chr(16, 15), QByteArray(1, '\0'));
    QVERIFY(f.editor().isTyped(0x10F));
    QCOMPARE(f.editor().filamaxima(), 16);
    QVERIFY(deshacer->isEnabled());

    f.press(Qt::Key_Z, Qt::ControlModifier);  // the fill
    QCOMPARE(f.chr(16, 0), QByteArray("\xFF"));
    // filamaxima() follows the marks that are left. Without the fill the last one is the Z in row
    // 5, so the bound falls from 16 to 5 and does not stay at the highest row ever edited.
    QCOMPARE(f.editor().filamaxima(), 5);
    f.press(Qt::Key_Z, Qt::ControlModifier);  // Z in the character pane
    QCOMPARE(f.hex(5, 3), QByteArray("FF"));
    deshacer->trigger();  // 42 in the hex pane
    QCOMPARE(f.hex(2, 1), QByteArray("FF"));
    QCOMPARE(f.hex(2, 0), QByteArray("41"));
    QVERIFY(rehacer->isEnabled());
    f.press(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.hex(2, 1), QByteArray("42"));
    // Redoes the Z and stops there, leaving the fill undone. So rows 0 to 5 are sent, 6 * 16 = 96
    // bytes, and the chip keeps FF at 0100.
    rehacer->trigger();
    QCOMPARE(f.chr(5, 3), QByteArray("Z"));
    QCOMPARE(f.editor().filamaxima(), 5);

    const int from = f.logSize();
    QTest::mouseClick(f.window->button("editado"), Qt::LeftButton);
    QCOMPARE(f.linesSince(from).last(), "... Grabacion Exitosa!!!... 96 Bytes Grabados");
    QByteArray wanted = erased();
    wanted[0x20] = 'A';
    wanted[0x21] = 'B';
    wanted[0x53] = 'Z';
    QCOMPARE(f.board.chip(), wanted);
    QVERIFY(!f.editor().hasEdits());
}

void TestEditing::editadoProgramsWhatTheMarksShow_data()
{
    QTest::addColumn<QString>("after");
    QTest::newRow("an undo to nothing") << "undo";
    QTest::newRow("Limpiar") << "limpiar";
    QTest::newRow("a load") << "load";
    QTest::newRow("a read") << "read";
}

// Seen: an edit in row 21C0, "&Limpiar" and an edit in row 0 left EDITADO
// bound to row 21C until the program ended. The bound goes with the marks.
void TestEditing::editadoProgramsWhatTheMarksShow()
{
    QFETCH(QString, after);
    Fixture f;
    f.window->edit_Click();
    f.typeHex(300, 0, "77");
    QCOMPARE(f.editor().filamaxima(), 300);
    if (after == "undo")
        f.window->opciondeshacer_Click();
    else if (after == "limpiar")
        f.window->opcionlimpiar_Click();
    else if (after == "load")
        f.loadText(hexRecord(0, QByteArray(16, '\x01')) + kEndRecord);
    else
        f.window->leer_Click();
    QCOMPARE(f.editor().filamaxima(), 0);
    QVERIFY(!f.editor().hasEdits());
    QVERIFY(!f.entry("opciondeshacer")->isEnabled());
    f.typeHex(0, 5, "55");
    const int from = f.logSize();
    f.window->editado_Click();
    QCOMPARE(f.commandLines(from).last(), "... Grabacion Exitosa!!!... 16 Bytes Grabados");
    const QByteArray chip = f.board.chip();
    QCOMPARE(chip.at(5), char(0x55));
    QCOMPARE(chip.at(300 * 16), char(0xFF));
    // The load put 16 bytes of 01 in row 0, and those go out with the typed 55. After the other
    // three actions that row is FF apart from the edit.
    QCOMPARE(chip.at(0), after == "load" ? char(0x01) : char(0xFF));
}

// 1A3 splits into row 1A and column 3. With editing off the focus goes to the grid; with editing
// on it goes to the box, so that a byte can be typed straight away. Text that is no address gets a
// box titled as the dialog.
void TestEditing::goTo()
{
    Fixture f;
    QString typed = "1a3";
    // `typed` is captured by reference, so changing the string further down changes what the next
    // dialog is given.
    f.answerDialogs([&typed](QDialog& d) {
        auto* dialog = qobject_cast<GoToDialog*>(&d);
        QVERIFY(dialog);
        QCOMPARE(dialog->addressBox()->text(), "0000");
        dialog->addressBox()->setText(typed);
    });
    f.window->opcionira_Click();
    FlexGrid* h = f.editor().fghex();
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(3, 0x1A));
    QVERIFY(h->cellVisible(0x1A, 3));
    QCOMPARE(QApplication::focusWidget(), h);

    f.window->edit_Click();
    typed = "1fff";
    f.answerDialogs([&typed](QDialog& d) { qobject_cast<GoToDialog*>(&d)->addressBox()->setText(typed); });
    f.press(Qt::Key_D, Qt::ControlModifier);
    QCOMPARE(QPoint(h->Col(), h->Row()), QPoint(15, 0x1FF));
    QCOMPARE(QApplication::focusWidget(), f.editor().HEXcelda());
    f.typed("EE");
    QCOMPARE(f.chr(0x1FF, 15), QByteArray("\xEE"));

    typed = "G1";
    f.window->opcionira_Click();
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Ir a la direccion");
}

void TestEditing::find_data()
{
    QTest::addColumn<bool>("characters");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Both rows look for the same two bytes, 41 4F. The log shows hex in capitals with spaces and
    // characters in quotes, whichever way they were typed.
    QTest::newRow("hex bytes") << false << "41 4f" << "41 4F";
    QTest::newRow("characters") << true << "AO" << "\"AO\"";
}

// Found from the current cell on; F3 the next one, and past the chip's end
// from its start again, with a line that says so.
void TestEditing::find()
{
    QFETCH(bool, characters);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Fixture f;
    // The first match starts one byte into its record, at 0121, or row 12, column 1. The second
    // begins after 14 dots, at 1FFE, and ends on the chip's last byte, so the search has to reach
    // the very end before it wraps.
    f.loadText(hexRecord(0x120, "xAOx") + hexRecord(0x1FF0, QByteArray(14, '.') + "AO") + kEndRecord);
    f.answerDialogs([&](QDialog& d) {
        auto* dialog = qobject_cast<FindDialog*>(&d);
        QVERIFY(dialog);
        dialog->textBox()->setText(typed);
        dialog->setCharacters(characters);
    });
    FlexGrid* g = characters ? f.editor().fgascii() : f.editor().fghex();
    int from = f.logSize();
    f.window->opcionbuscar_Click();
    QCOMPARE(f.linesSince(from), QStringList{"... Busqueda: " + shown + " en la direccion 0121"});
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(1, 0x12));
    from = f.logSize();
    f.press(Qt::Key_F3);
    QCOMPARE(f.linesSince(from), QStringList{"... Busqueda: " + shown + " en la direccion 1FFE"});
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(14, 0x1FF));
    from = f.logSize();
    f.window->opcionsiguiente_Click();
    QCOMPARE(f.linesSince(from),
             (QStringList{"... Busqueda: se llego al final de la memoria (1FFF), se sigue desde la direccion 0000",
                          "... Busqueda: " + shown + " en la direccion 0121"}));
    QCOMPARE(QPoint(g->Col(), g->Row()), QPoint(1, 0x12));

    f.answerDialogs([characters](QDialog& d) {
        auto* dialog = qobject_cast<FindDialog*>(&d);
        // "zz" is 7A 7A, so both modes look for the same absent bytes. The search has to end after
        // going round once and say so in the log, without a box.
        dialog->textBox()->setText(characters ? "zz" : "7A 7A");
        dialog->setCharacters(characters);
    });
    from = f.logSize();
    f.window->opcionbuscar_Click();
    QCOMPARE(f.linesSince(from), QStringList{"... Busqueda: " + QString(characters ? "\"zz\"" : "7A 7A")
                                             + " no esta en la memoria (0000 a 1FFF)"});
    // Sets the text but not the mode, which stays as in the last search. As a character "4" is a
    // valid search; as hex it is half a byte and is refused with a box.
    f.answerDialogs([](QDialog& d) { qobject_cast<FindDialog*>(&d)->textBox()->setText("4"); });
    f.window->opcionbuscar_Click();
    QCOMPARE(f.dialogs.messages.size(), characters ? 0 : 1);
}

void TestEditing::fillRefusesWhatIsNotInTheChip_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("value");
    // The chip ends at 1FFF, so a fill whose last address is 2000 is one byte too long. It is
    // refused whole, not cut to fit.
    QTest::newRow("past the chip") << "1F00" << "2000" << "00";
    QTest::newRow("backwards") << "0010" << "000F" << "00";
    QTest::newRow("no byte") << "0000" << "000F" << "";
    QTest::newRow("two bytes") << "0000" << "000F" << "1234";
    QTest::newRow("not hexadecimal") << "00G0" << "000F" << "00";
}

void TestEditing::fillRefusesWhatIsNotInTheChip()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, value);
    Fixture f;
    f.answerDialogs([&](QDialog& d) {
        auto* fill = qobject_cast<FillDialog*>(&d);
        QCOMPARE(fill->firstBox()->text(), "0000");
        QCOMPARE(fill->lastBox()->text(), "1FFF");
        QCOMPARE(fill->valueBox()->text(), "FF");
        // A QLineEdit cuts text to its maximum length, so the value box is widened to four
        // characters. Otherwise "1234" might never reach the check it is meant for.
        fill->valueBox()->setMaxLength(4);
        fill->firstBox()->setText(first);
        fill->lastBox()->setText(last);
        fill->valueBox()->setText(value);
    });
    const int from = f.logSize();
    f.press(Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(f.dialogs.dialogsShown, 1);
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Llenar");
    // A refused fill writes no log line and no mark, so nothing is left to undo or to program.
    QCOMPARE(f.logSize(), from);
    QVERIFY(!f.editor().hasEdits());
}

// Seen: an 8 KB file, then a 62-byte one and an edit at 0050: EDITADO
// programmed the first file's bytes 003E to 005F with the edit. Those cells
// are drawn apart until something writes them.
void TestEditing::cellsAFileLeavesAreDrawnApart()
{
    Fixture f;
    QByteArray big(8192, '\x11');
    f.loadText(fileOf(big));
    QVERIFY(!f.editor().isStale(0x1FFF));
    f.load(f.write("small.bin", QByteArray(62, '\x22')));
    QCOMPARE(f.chr(3, 13), QByteArray("\x22"));
    QVERIFY(!f.editor().isStale(0x3D));
    QCOMPARE(f.chr(3, 14), QByteArray("\x11"));
    QVERIFY(f.editor().isStale(0x3E));
    QVERIFY(f.editor().isStale(0x1FFF));
    f.window->edit_Click();
    f.typeHex(5, 0, "33");
    // Typing clears the stale state of the cell written and no other: 0050 is now the user's, its
    // neighbour 0051 still belongs to the earlier file.
    QVERIFY(!f.editor().isStale(0x50));
    QVERIFY(f.editor().isStale(0x51));
    // What a picture of the cells shows: the stale text is fainter.
    FlexGrid* h = f.editor().fghex();
    QCOMPARE(h->model()->index(3, 14).data(FlexGrid::kStaleRole).toBool(), true);
    QCOMPARE(h->model()->index(3, 13).data(FlexGrid::kStaleRole).toBool(), false);
    // A read fills the whole range of the chip, so not even the last cell stays stale.
    f.window->leer_Click();
    QVERIFY(!f.editor().isStale(0x1FFF));
}

QTEST_MAIN(TestEditing)
#include "tst_editing.moc"

// Editing in place through the real window and programming the chip from the
// editor, with the bytes that reach the simulated chip checked.

#include "appfixture.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "common/simboard.h"

#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

class Fixture : public WindowFixture {
public:
    explicit Fixture(QStringList simArgs = {}) : WindowFixture(std::move(simArgs))
    {
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void clickCell(FlexGrid* grid, int row, int col)
    {
        grid->setTopRow(qMax(0, row - 2));
        const QRect r = grid->cellRect(row, col);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center() - grid->viewport()->pos());
    }
    void typeChars(int row, int col, const QString& text)
    {
        clickCell(editor().fgascii(), row, col);
        QTest::keyClicks(editor().txtcelda(), text);
    }
    void typeHex(int row, int col, const QString& digits)
    {
        clickCell(editor().fghex(), row, col);
        QTest::keyClicks(editor().HEXcelda(), digits);
    }
};

QByteArray erased()
{
    return QByteArray(8192, char(0xFF));
}

}  // namespace

class TestEditing : public QObject {
    Q_OBJECT
private slots:
    void typedCharacterReachesTheChip();
    void hexRowThreeSentTwice();
    void rowBeyondTheChip_data();
    void rowBeyondTheChip();
    void byteZeroIsSent();
    void typedCharactersMapThroughTheCodePage_data();
    void typedCharactersMapThroughTheCodePage();
    void boxFollowsTheCellAtAnyScroll();
    void skinChangeTurnsEditingOff();
    void aboutTurnsEditingOff();
    void wrongEchoIsReported();
    void silentBoardInterrupts();
};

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

void TestEditing::hexRowThreeSentTwice()
{
    Fixture f;
    f.window->edit_Click();
    f.typeHex(3, 2, "41");
    QCOMPARE(f.editor().fgascii()->TextMatrix(3, 2), QByteArray("A"));
    QCOMPARE(f.editor().filamaxima(), 3);
    for (int run = 0; run < 2; ++run) {
        const int from = f.logSize();
        f.window->editado_Click();
        QCOMPARE(f.linesSince(from).last(), "... Grabacion Exitosa!!!... 64 Bytes Grabados");
        QCOMPARE(f.window->progressBar()->maximum(), 64);
    }
    QByteArray wanted = erased();
    wanted[0x32] = 'A';
    QCOMPARE(f.board.chip(), wanted);
    QCOMPARE(f.editor().filamaxima(), 3);
}

void TestEditing::rowBeyondTheChip_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("last");
    QTest::newRow("row 600") << 600 << "258F";
    QTest::newRow("row 4095") << 4095 << "FFFF";
}

// The chip has 13 address lines: row 600 (address 2580) would land on 0580,
// and every row from 512 on on a row of the chip. Nothing is sent.
void TestEditing::rowBeyondTheChip()
{
    QFETCH(int, row);
    QFETCH(QString, last);
    Fixture f;
    QByteArray chip(8192, '\0');
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a * 131 + (a >> 7) * 17 + 3) & 0xFF);
    f.board.setChip(chip);
    QVERIFY(f.board.restart({}));
    f.window->leer_Click();
    QCOMPARE(f.hex(0, 1), chip.mid(1, 1).toHex().toUpper());
    f.window->edit_Click();
    f.typeHex(row, 1, "AA");
    const int from = f.logSize();
    f.window->editado_Click();
    QCOMPARE(f.linesSince(from), QStringList{"... Grabacion del Editor Cancelada!!! Filas fuera de la memoria "
                                             "desde la direccion 2000 hasta la " + last});
    QCOMPARE(f.dialogs.messages.size(), 1);
    QCOMPARE(f.dialogs.messages[0].title, "Edicion fuera de la memoria");
    QVERIFY(f.dialogs.messages[0].text.contains(last));
    QCOMPARE(f.board.chip(), chip);
    QVERIFY(flat(f.window->button("editado")));
}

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

void TestEditing::boxFollowsTheCellAtAnyScroll()
{
    Fixture f;
    f.window->edit_Click();
    for (int row : {0, 5, 300, 4095}) {
        FlexGrid* grid = f.editor().fgascii();
        f.clickCell(grid, row, 7);
        QLineEdit* box = f.editor().txtcelda();
        QVERIFY(box->isVisible());
        const QRect cell(grid->mapTo(f.window->centralWidget(), grid->cellRect(row, 7).topLeft()),
                         grid->cellRect(row, 7).size());
        QCOMPARE(box->geometry(), cell);
    }
}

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

    f.window->edit_Click();
    f.typeHex(2, 0, "23");
    QCOMPARE(f.editor().fghex()->TextMatrix(2, 0), QByteArray("23"));
}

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
    QVERIFY2(lines[2].startsWith("                 Error.. Direccion = 0000  Enviado = 41   Recibido = "),
             qPrintable(lines[2]));
    QCOMPARE(lines[3], "... Grabacion con Errores!!! 1 Bytes no confirmados");
    QCOMPARE(f.window->panelText(1), "E R R O R  en la  G R A V A C I O N ...");
}

void TestEditing::silentBoardInterrupts()
{
    Fixture f;
    f.window->edit_Click();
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

QTEST_MAIN(TestEditing)
#include "tst_editing.moc"

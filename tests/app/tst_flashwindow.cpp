// The flash chips through the window, chosen in "&Dispositivo" >
// "&Seleccionar", on at28sim --part in fast mode: a file in part of three
// sectors programmed with the rest of them kept, verified, read, erased and
// checked blank; a chip of another ID in the socket asked about, No leaving
// it as it was.

#include "appfixture.h"
#include "app/windowsettings.h"
#include "chip/chips.h"

#include <QAction>
#include <QTemporaryDir>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int a = 0; a < size; ++a)
        bytes[a] = char(((a * 7 + (a >> 8) * 13 + seed) % 255) & 0xFF);
    return bytes;
}

// A window on our board at its fast rate, the chip chosen from the menu.
class Run {
public:
    Run(const QString& settingsFile, const QString& part, const QByteArray& chip, const QString& chosen)
        : board({"--part", part})
    {
        board.setChip(chip);
        board.start();
        window = std::make_unique<MainWindow>(board.linkPath(), dialogs, shell);
        window->setClassicOnly(false);
        window->setSalir([] {});
        window->useSettings(std::make_unique<WindowSettings>(settingsFile));
        window->mostrar();
        window->findChild<QAction*>("opcionchip_" + chosen)->trigger();
    }
    void open(const QString& path, const QByteArray& text)
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(text) == text.size());
        out.close();
        dialogs.openAnswers << path;
        window->abrir_Click();
    }
    bool logged(const QString& text) const
    {
        for (const QString& line : logLines(*window))
            if (line.contains(text))
                return true;
        return false;
    }

    SimBoard board;
    RecordingDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<MainWindow> window;
};

}  // namespace

class TestFlashWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    void commandsOnTheChip();
    void wrongChipAsked_data();
    void wrongChipAsked();
    void wholeSectorsChosen_data();
    void wholeSectorsChosen();

private:
    QTemporaryDir m_dir;
};

// Pieces in sectors 1, 2 and (past 64 KB, behind a type 04 record) 17.
void TestFlashWindow::commandsOnTheChip()
{
    const chip::Chip& c = *chip::find("SST39SF010A");
    const int size = int(c.bytes);
    const QByteArray before = pattern(size, 1);
    Run run(m_dir.filePath("commands.conf"), "SST39SF010A", before, "SST39SF010A");
    const QByteArray one = pattern(16, 2), two = pattern(16, 3), three = pattern(16, 4);
    run.open(m_dir.filePath("three.hex"), hexRecord(0x1100, one) + hexRecord(0x2FF0, two)
                                              + hexRecord(0, QByteArray::fromHex("0001"), 4)
                                              + hexRecord(0x1230, three) + kEndRecord);
    run.window->grabar_Click();
    QByteArray expected = before;
    expected.replace(0x1100, 16, one);
    expected.replace(0x2FF0, 16, two);
    expected.replace(0x11230, 16, three);
    QCOMPARE(run.board.chip(), expected);
    QVERIFY(run.logged("... Sectores del archivo: 3, a borrar: 3"));

    run.window->verificar_Click();
    QVERIFY(run.logged("... Verificacion correcta: 48 Bytes iguales"));
    run.window->leer_Click();
    QVERIFY(run.logged("... Lectura Concluida!!!"));
    run.dialogs.questionAnswers << true;
    run.window->borrar_Click();
    QCOMPARE(run.board.chip(), QByteArray(size, char(0xFF)));
    run.window->opcionvacio_Click();
    QVERIFY(run.logged(QStringLiteral("... Memoria vacia: los %1 Bytes son FF").arg(size)));
}

void TestFlashWindow::wrongChipAsked_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

// An SST39SF020A in the socket, the SST39SF010A chosen: Grabar asks, with
// the ID it read; No ends with nothing written, Yes programs.
void TestFlashWindow::wrongChipAsked()
{
    QFETCH(bool, answer);
    const QByteArray before = pattern(int(chip::find("SST39SF020A")->bytes), 5);
    Run run(m_dir.filePath("wrong.conf"), "SST39SF020A", before, "SST39SF010A");
    const QByteArray bytes = QByteArray::fromHex("123456");
    run.open(m_dir.filePath("small.hex"), hexRecord(0x40, bytes) + kEndRecord);
    run.dialogs.questionAnswers << answer;
    run.window->grabar_Click();

    const QString idLine = QStringLiteral("La memoria del zocalo contesta BF B6 (SST39SF020A), no SST39SF010A");
    QCOMPARE(run.dialogs.questions.size(), 1);
    QCOMPARE(run.dialogs.questions[0].title, QStringLiteral("Memoria distinta"));
    QCOMPARE(run.dialogs.questions[0].text, idLine + QStringLiteral(".\r\n\u00BFSeguir de todos modos como SST39SF010A?"));
    QVERIFY(run.logged(idLine));
    QCOMPARE(run.board.chip().mid(0x40, 3), answer ? bytes : before.mid(0x40, 3));
    QCOMPARE(run.board.chip().mid(0x1000), before.mid(0x1000));
}

void TestFlashWindow::wholeSectorsChosen_data()
{
    QTest::addColumn<bool>("whole");
    QTest::newRow("kept") << false;
    QTest::newRow("erased whole") << true;
}

// Programador > "Borrar sectores enteros (flash)": the bytes of a touched
// sector outside the file are FF afterwards instead of kept; the sector
// beside it is left alone either way. The entry waits for a flash chip.
void TestFlashWindow::wholeSectorsChosen()
{
    QFETCH(bool, whole);
    const chip::Chip& c = *chip::find("SST39SF010A");
    const QByteArray before = pattern(int(c.bytes), 6);
    Run run(m_dir.filePath("whole.conf"), "SST39SF010A", before, "AT28C256");
    QAction* entry = run.window->findChild<QAction*>("opcionsectoresenteros");
    QVERIFY(!entry->isEnabled());
    run.window->findChild<QAction*>("opcionchip_SST39SF010A")->trigger();
    QVERIFY(entry->isEnabled());
    entry->setChecked(whole);
    const QByteArray bytes = pattern(16, 7);
    run.open(m_dir.filePath("part.hex"), hexRecord(0x1100, bytes) + kEndRecord);
    run.window->grabar_Click();

    QByteArray sector = whole ? QByteArray(int(c.sectorBytes), char(0xFF)) : before.mid(0x1000, int(c.sectorBytes));
    sector.replace(0x100, 16, bytes);
    QCOMPARE(run.board.chip().mid(0x1000, int(c.sectorBytes)), sector);
    QCOMPARE(run.board.chip().left(0x1000), before.left(0x1000));
    QCOMPARE(run.board.chip().mid(0x2000), before.mid(0x2000));
}

QTEST_MAIN(TestFlashWindow)
#include "tst_flashwindow.moc"

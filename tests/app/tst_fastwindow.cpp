// The window's chip commands in the fast mode of our own board, against
// at28sim on a real pty: each one leaves the chip, the read image and the log
// as the classic command does on a twin board, the mode line apart; a board of
// another make, or --classic, sees nothing but classic exchanges.

#include "appfixture.h"
#include "image/intelhexline.h"
#include "link/chipcommands.h"
#include "link/fastfixtures.h"
#include "app/portdialog.h"
#include "app/portsettings.h"
#include "link/serialportline.h"

#include <QAction>
#include <QCheckBox>
#include <QSettings>
#include <QProgressBar>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

const QString kFastLine = QStringLiteral("... Modo rapido a 500000 baudios");

// A few bytes in the middle of two pages and one whole page: the pages the
// file leaves partly alone must keep the chip's bytes.
const QByteArray kPartialHex = ":04012000010203FCD9\r\n"
                               ":1001F000A1A2A3A4A5A6A7A8A9AAABACADAEAFB077\r\n"
                               ":00000001FF\r\n";

QByteArray wholePageHex()
{
    QByteArray text;
    for (int a = 0x0400; a < 0x0440; a += 16) {
        std::uint8_t bytes[16];
        for (int k = 0; k < 16; ++k)
            bytes[k] = std::uint8_t(0x40 + a + k);
        text += QByteArray::fromStdString(intelHexLine(a, bytes));
    }
    return text + ":00000001FF\r\n";
}

enum class Job { Read, Program, Verify, Erase, Blank };

void run(WindowFixture& f, Job job)
{
    switch (job) {
    case Job::Read:
        f.window->leer_Click();
        break;
    case Job::Program:
        f.window->grabar_Click();
        break;
    case Job::Verify:
        f.window->verificar_Click();
        break;
    case Job::Erase:
        f.dialogs.questionAnswers << true;
        f.window->borrar_Click();
        break;
    case Job::Blank:
        f.window->opcionvacio_Click();
        break;
    }
}

QAction* entry(WindowFixture& f, const char* name)
{
    return f.window->findChild<QAction*>(QLatin1String(name));
}

}  // namespace

class TestFastWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fastAsClassic_data();
    void fastAsClassic();
    void onlyClassicBytes_data();
    void onlyClassicBytes();
    void refusedRateGoesOnClassic();
    void boardLostInFastMode();
    void lockedChipProgrammedAndLocked();
    void classicBoxIsRemembered();

private:
    QTemporaryDir m_config;  // the remembered choices, away from the user's own
};

void TestFastWindow::initTestCase()
{
    QVERIFY(m_config.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
}

// The same command on twin boards, classic on one and fast on the other: the
// same chip afterwards, the same read image and Intel HEX text, the same log
// lines (each difference of a verify named alike), the mode line apart.
void TestFastWindow::fastAsClassic_data()
{
    QTest::addColumn<int>("job");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("chip");
    const QByteArray pattern = chipPattern(3);
    QByteArray blankButOne(8192, char(0xFF));
    blankButOne[0x1234] = 0x00;
    QTest::newRow("read") << int(Job::Read) << QByteArray() << pattern;
    QTest::newRow("program, pages partly in the file") << int(Job::Program) << kPartialHex << pattern;
    QTest::newRow("program, a whole page") << int(Job::Program) << wholePageHex() << pattern;
    QTest::newRow("verify with differences") << int(Job::Verify) << kPartialHex << pattern;
    QTest::newRow("erase") << int(Job::Erase) << QByteArray() << pattern;
    QTest::newRow("blank check, not blank") << int(Job::Blank) << QByteArray() << blankButOne;
    QTest::newRow("blank check, blank") << int(Job::Blank) << QByteArray() << QByteArray(8192, char(0xFF));
}

void TestFastWindow::fastAsClassic()
{
    QFETCH(int, job);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, chip);
    WindowFixture classic({}, chip);
    WindowFixture fast({}, chip);
    fast.window->setClassicOnly(false);
    QStringList logs[2];
    WindowFixture* both[2] = {&classic, &fast};
    for (int i = 0; i < 2; ++i) {
        WindowFixture& f = *both[i];
        if (!file.isEmpty())
            f.loadText(file);
        const int from = f.logSize();
        run(f, Job(job));
        logs[i] = f.linesSince(from);
    }
    QCOMPARE(logs[1].value(1), kFastLine);
    logs[1].removeAt(1);
    QCOMPARE(logs[0].value(1), QStringLiteral("... Modo clasico a 9600 baudios"));
    logs[0].removeAt(1);
    QCOMPARE(logs[1], logs[0]);
    QCOMPARE(fast.board.chip(), classic.board.chip());
    QCOMPARE(fast.window->readImage().textoleido, classic.window->readImage().textoleido);
    QCOMPARE(fast.window->panelText(1), classic.window->panelText(1));
    QCOMPARE(fast.window->progressBar()->value(), classic.window->progressBar()->value());
    QCOMPARE(fast.window->progressBar()->maximum(), classic.window->progressBar()->maximum());
    if (Job(job) == Job::Program)
        QVERIFY(fast.board.chip() != chip);
}

// Nothing but classic exchanges: with --classic not even the detection block;
// with a board of another make the one detection block of the port, and the
// log as it always was.
void TestFastWindow::onlyClassicBytes_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<bool>("classicOnly");
    QTest::addColumn<int>("detections");
    QTest::newRow("--classic, our board") << QStringList{} << true << 0;
    QTest::newRow("a board of another make") << QStringList{"--fault", "classic"} << false << 1;
}

void TestFastWindow::onlyClassicBytes()
{
    QFETCH(QStringList, simArgs);
    QFETCH(bool, classicOnly);
    QFETCH(int, detections);
    const QByteArray chip = chipPattern(8);
    SimBoard board(simArgs);
    board.setChip(chip);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    SerialPortLine port(board.linkPath());
    auto recording = std::make_unique<RecordingLine>(port);
    RecordingLine* line = recording.get();
    RecordingDialogs dialogs;
    RecordingShell shell;
    MainWindow window(std::move(recording), dialogs, shell);
    window.setClassicOnly(classicOnly);
    window.setSalir([] {});
    window.mostrar();
    const int from = logLines(window).size();
    window.leer_Click();
    window.leer_Click();
    QVERIFY(line->rates.isEmpty());
    QCOMPARE(classicViolation(line->sent), QString());
    QCOMPARE(int(line->sent.count("AT28FAST")), detections);
    QStringList lines;
    for (const QString& l : logLines(window).mid(from))
        lines << untimed(l);
    QCOMPARE(lines.count(QStringLiteral("... Lectura Concluida!!!")), 2);
    // Each command says the mode it ran in, classic here.
    QCOMPARE(lines.count(QStringLiteral("... Modo clasico a 9600 baudios")), 2);
    for (const QString& l : lines)
        QVERIFY2(!l.startsWith(QStringLiteral("... Modo rapido")), qPrintable(l));
    for (int a = 0; a < 8192; ++a)
        QCOMPARE(window.readImage().vectorleido[a], std::int16_t(std::uint8_t(chip[a])));
    QVERIFY(!window.findChild<QAction*>(QStringLiteral("opcionproteger"))->isEnabled());
}

// Our board that will not change its rate: the command says it runs classic,
// and ends as the classic one does.
void TestFastWindow::refusedRateGoesOnClassic()
{
    const QByteArray chip = chipPattern(4);
    WindowFixture f({"--fault", "refuse-rate"}, chip);
    f.window->setClassicOnly(false);
    const int from = f.logSize();
    f.window->leer_Click();
    QCOMPARE(f.commandLines(from), (QStringList{"... Coneccion Exitosa!!!........Leyendo",
                                                "... Modo clasico a 9600 baudios", "... Lectura Concluida!!!"}));
    for (int a = 0; a < 8192; ++a)
        QCOMPARE(f.window->readImage().vectorleido[a], std::int16_t(std::uint8_t(chip[a])));
}

// The board goes away in the middle of a fast read: an interruption as in the
// classic read, the box, no end line, and the last good read kept.
void TestFastWindow::boardLostInFastMode()
{
    // The probe, the detection block, the rate change and a few read frames.
    WindowFixture f({"--fault", "hang-up:40"}, chipPattern(6));
    f.window->setClassicOnly(false);
    const int from = f.logSize();
    f.window->leer_Click();
    const QStringList lines = f.linesSince(from);
    QCOMPARE(lines.value(1), kFastLine);
    QVERIFY2(lines.value(2).startsWith(QStringLiteral("... Lectura Interrumpida!!! El programador no responde")),
             qPrintable(lines.join('|')));
    QVERIFY(!lines.contains(QStringLiteral("... Lectura Concluida!!!")));
    QCOMPARE(f.window->panelText(1), QStringLiteral("E R R O R  en la  L E C T U R A ..."));
    QCOMPARE(f.dialogs.messages.size(), 1);
    QVERIFY(f.window->readImage().textoleido.empty());
}

// A chip that arrives locked takes the file all the same; the protection
// entries appear with our board, lock it again and unlock it.
void TestFastWindow::lockedChipProgrammedAndLocked()
{
    WindowFixture f({"--locked"});
    f.window->setClassicOnly(false);
    QVERIFY(!entry(f, "opcionproteger")->isEnabled());
    f.loadText(wholePageHex());
    int from = f.logSize();
    f.window->grabar_Click();
    QCOMPARE(f.linesSince(from), (QStringList{"... Coneccion Exitosa .........Gravando!!!", kFastLine,
                                              "... Grabacion Exitosa!!!"}));
    QCOMPARE(f.board.chip().mid(0x400, 4), QByteArray("\x40\x41\x42\x43"));
    QVERIFY(entry(f, "opcionproteger")->isEnabled());
    QVERIFY(entry(f, "opciondesproteger")->isEnabled());

    f.window->opcioinformacion_Click();
    QVERIFY2(f.dialogs.messages.last().text.contains(
                 QStringLiteral("Programador: propio, firmware 2.0; modo rapido a 500000 baudios")),
             qPrintable(f.dialogs.messages.last().text));

    from = f.logSize();
    entry(f, "opcionproteger")->trigger();
    QCOMPARE(f.linesSince(from), (QStringList{"... Coneccion Exitosa!!!........Protegiendo la memoria", kFastLine,
                                              "... Memoria Protegida!!!"}));
    QCOMPARE(f.window->panelText(1), QStringLiteral("M E M O R I A    P R O T E G I D A ..."));
    f.board.stop();
    QVERIFY2(f.board.errorOutput().contains("protection on"), f.board.errorOutput().constData());

    QVERIFY(f.board.restart({}));
    from = f.logSize();
    entry(f, "opciondesproteger")->trigger();
    QCOMPARE(f.linesSince(from), (QStringList{"... Coneccion Exitosa!!!........Desprotegiendo la memoria", kFastLine,
                                              "... Memoria Desprotegida!!!"}));
    f.board.stop();
    QVERIFY2(f.board.errorOutput().contains("protection off"), f.board.errorOutput().constData());

    f.window->setClassicOnly(true);
    QVERIFY(!entry(f, "opcionproteger")->isEnabled());
}

// The port dialog's check box: classic from the next command on, remembered
// for the next run, and back to the fast mode when it is cleared.
void TestFastWindow::classicBoxIsRemembered()
{
    WindowFixture f;
    f.window->setClassicOnly(false);
    bool wanted = true;
    bool shown = false;
    f.dialogs.onDialog = [&](QDialog& d) {
        auto& dialog = dynamic_cast<PortDialog&>(d);
        shown = dialog.classicBox()->isChecked();
        dialog.classicBox()->setChecked(wanted);
        return true;
    };
    f.window->opcioncomunicacion_Click();
    QVERIFY(!shown);
    QVERIFY(f.window->classicOnly());
    QVERIFY(rememberedClassic());
    QCOMPARE(f.linesSince(0).last(), QStringLiteral("... Solo el protocolo clasico"));
    int from = f.logSize();
    f.window->leer_Click();
    QCOMPARE(f.commandLines(from),
             (QStringList{"... Coneccion Exitosa!!!........Leyendo", "... Modo clasico a 9600 baudios",
                          "... Lectura Concluida!!!"}));

    wanted = false;
    f.window->opcioncomunicacion_Click();
    QVERIFY(shown);
    QVERIFY(!f.window->classicOnly());
    QVERIFY(!rememberedClassic());
    from = f.logSize();
    f.window->leer_Click();
    QCOMPARE(f.commandLines(from), (QStringList{"... Coneccion Exitosa!!!........Leyendo", kFastLine,
                                                "... Lectura Concluida!!!"}));
}

QTEST_MAIN(TestFastWindow)
#include "tst_fastwindow.moc"

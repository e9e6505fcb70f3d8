// The About window as the user meets it, and the desktop shell that opens the
// two side files.

#include "app/desktopshell.h"
#include "app/frmabout.h"
#include "app/skinengine.h"
#include "editor/twips.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace at28;

namespace {

// Tests hand this to skinFilePath, so the skin files are looked for under the folder of the test
// executable. applicationDirPath needs a live application object, which QTEST_MAIN makes before a
// test slot runs.
QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

// What the main window's aplicarskin does to the About window, counted.
struct Aplicarskin {
    explicit Aplicarskin(const SkinEngine& e) : engine(e) {}
    // Held by reference: the engine must outlive this object, so the tests declare the engine
    // first. A skin loaded later is therefore the one the next call applies.
    const SkinEngine& engine;
    int calls = 0;
    // Kept to tell which window was skinned, by address only. An entry may outlast its window, so
    // it must not be dereferenced.
    QList<QWidget*> windows;
    void operator()(QWidget* w)
    {
        ++calls;
        windows << w;
        engine.applyTo(w);
    }
    // The lambda captures this, so calls are counted in this very object. Passing the struct
    // itself as the std::function would store a copy, and the test's own count would stay 0. The
    // struct must outlive the windows that hold the callback.
    std::function<void(QWidget*)> callback()
    {
        return [this](QWidget* w) { (*this)(w); };
    }
};

// Stands in for the desktop: receives what QDesktopServices would launch.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Has to be a slot, because setUrlHandler finds it by the name "open" at run time.
    void open(const QUrl& url) { urls << url; }
};

// Gives false if the window is not active before Qt's default wait runs out. The keyboard and
// focus checks depend on it: without an active window QApplication::focusWidget() gives null.
bool showAndActivate(QWidget* w)
{
    w->show();
    w->activateWindow();
    return QTest::qWaitForWindowActive(w);
}

}  // namespace

// Each test builds its own engine, counter and window, in that order, so that destruction runs the
// other way and the window goes before what it refers to.
class TestAbout : public QObject {
    Q_OBJECT

private slots:
    void windowAsDesigned();
    void labels_data();
    void labels();
    void buttons();
    void closesLikeAceptar_data();
    void closesLikeAceptar();
    void irAWebDoesNothing();
    void loadAppliesTheSkinOnce();
    void openWindowKeepsItsSkin();
    void sideFilePaths_data();
    void sideFilePaths();
    void systemShellHandsOverAFileUrl_data();
    void systemShellHandsOverAFileUrl();
    void keepsTheProgramAliveAfterTheMainWindowCloses();
};

void TestAbout::windowAsDesigned()
{
    SkinEngine engine;
    Aplicarskin skin{engine};
    FrmAbout about(engine, skin.callback());
    QCOMPARE(about.objectName(), QStringLiteral("frmAbout"));
    QCOMPARE(about.windowTitle(), QStringLiteral("Acerca del Programador de Tobrenik"));
    QVERIFY(!about.parentWidget());
    QVERIFY(!about.isModal());
    // A tool window: no taskbar entry, and no minimize or maximize boxes.
    QCOMPARE(about.windowType(), Qt::Tool);
    QVERIFY(!(about.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(about.windowFlags() & Qt::WindowCloseButtonHint);
    // At 15 twips a pixel, 6780 x 3255 twips is 452 x 217 pixels. The literal on the next line
    // checks twipRect itself, not just the window against it.
    const QSize client = twipRect(0, 0, 6780, 3255).size();
    QCOMPARE(client, QSize(452, 217));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(about.minimumSize(), client);
    QCOMPARE(about.maximumSize(), client);
    // Because of this attribute, tests that close the window must create it with new. This one is
    // on the stack and must not be closed.
    QVERIFY(about.testAttribute(Qt::WA_DeleteOnClose));

    QVERIFY(showAndActivate(&about));
    QCOMPARE(about.size(), client);
    const QPoint screenCentre = about.screen()->availableGeometry().center();
    // manhattanLength adds both axes: 16 pixels off across and 16 down makes 32 and passes, one
    // more fails. The frame counts here, title bar included, and the slack allows for how it is
    // placed.
    QVERIFY2((about.frameGeometry().center() - screenCentre).manhattanLength() <= 32,
             qPrintable(QStringLiteral("centre %1,%2").arg(about.frameGeometry().center().x())
                            .arg(about.frameGeometry().center().y())));
    QCOMPARE(QApplication::focusWidget(), about.cmdOK);
}

void TestAbout::labels_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");
    // The three sentences are parted by runs of exactly 27 and 16 blanks. Building the runs by
    // count keeps the numbers visible, and labels() compares the whole string, so one blank lost
    // fails the test.
    const QString tutorial = QStringLiteral("Consulte en ayuda... le mostrara un tutorial grafico muy ameno")
                             + QString(27, QLatin1Char(' '))
                             + QStringLiteral("Consulte Ver... elija Circuito o programa le mostrara el circuito a armar")
                             + QString(16, QLatin1Char(' '))
                             + QStringLiteral("Consulte mi pagina Web para cualquier duda o mandame un correo electronico");
    // The place is left, top, width, height in twips: here 8, 8, 433 and 25 pixels.
    QTest::newRow("SkinLabel1") << "SkinLabel1" << "Programador de Memorias EEPROM AT28C64B"
                                << twipRect(120, 120, 6495, 375) << "Comic Neue" << 14.25 << true;
    QTest::newRow("SkinLabel2") << "SkinLabel2" << "Vercion 2.0" << twipRect(5400, 600, 1215, 375)
                                << "Comic Neue" << 9.75 << true;
    QTest::newRow("SkinLabel3") << "SkinLabel3" << tutorial << twipRect(240, 960, 4815, 1335)
                                << "Liberation Mono" << 8.25 << false;
}

void TestAbout::labels()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QRect, place);
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    SkinEngine engine;
    Aplicarskin skin{engine};
    FrmAbout about(engine, skin.callback());
    QVERIFY(showAndActivate(&about));
    // findChild gives null when no QLabel has that name, so the check below must come before the
    // first use of the pointer.
    auto* label = about.findChild<QLabel*>(name);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->textFormat(), Qt::PlainText);  // the blanks must survive
    QCOMPARE(label->geometry(), place);
    QCOMPARE(label->font().family(), family);
    // The sizes have quarter points, such as 14.25, which the integer pointSize() could not show.
    QCOMPARE(label->font().pointSizeF(), points);
    QCOMPARE(label->font().bold(), bold);
    // The fonts stand in for Windows ones; they must really be there, not
    // silently swapped for a default.
    QCOMPARE(QFontInfo(label->font()).family(), family);
    QCOMPARE(label->styleSheet(), engine.labelStyleSheet());
}

void TestAbout::buttons()
{
    SkinEngine engine;
    Aplicarskin skin{engine};
    FrmAbout about(engine, skin.callback());
    QCOMPARE(about.cmdOK->objectName(), QStringLiteral("cmdOK"));
    QCOMPARE(about.cmdOK->text(), QStringLiteral("Aceptar"));
    QCOMPARE(about.cmdOK->geometry(), twipRect(5160, 1080, 1500, 345));
    QVERIFY(about.cmdOK->isDefault());
    QCOMPARE(about.iraweb->objectName(), QStringLiteral("iraweb"));
    QCOMPARE(about.iraweb->text(), QStringLiteral("Ir a Web"));
    // 15 twips narrower than Aceptar, so 99 pixels against 100; the two widths are not meant to
    // match.
    QCOMPARE(about.iraweb->geometry(), twipRect(5160, 1560, 1485, 345));
    QVERIFY(!about.iraweb->isDefault());
}

void TestAbout::closesLikeAceptar_data()
{
    // The word picks the branch in closesLikeAceptar(). A word that matches none there falls
    // through to close(), so a misspelt row would still pass.
    QTest::addColumn<QString>("how");
    QTest::newRow("Aceptar clicked") << "click";
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Return") << "return";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Escape with the focus on Ir a Web") << "escape-iraweb";
    QTest::newRow("close box") << "close";
}

void TestAbout::closesLikeAceptar()
{
    QFETCH(QString, how);
    SkinEngine engine;
    Aplicarskin skin{engine};
    // On the heap because closing deletes the window; the QPointer turns null at that moment,
    // which is how the test sees it.
    QPointer<FrmAbout> about = new FrmAbout(engine, skin.callback());
    QVERIFY(showAndActivate(about));
    if (how == QLatin1String("escape-iraweb"))
        about->iraweb->setFocus();
    // Read after the focus may have moved to Ir a Web, so that row's key goes to that button. With
    // no focus widget the key goes to the window itself.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : about.data();
    if (how == QLatin1String("click"))
        QTest::mouseClick(about->cmdOK, Qt::LeftButton);
    else if (how == QLatin1String("enter"))
        QTest::keyClick(target, Qt::Key_Enter);
    else if (how == QLatin1String("return"))
        QTest::keyClick(target, Qt::Key_Return);
    else if (how.startsWith(QLatin1String("escape")))
        QTest::keyClick(target, Qt::Key_Escape);
    else
        about->close();
    // Closed and discarded: opening it again makes a fresh window.
    QTRY_VERIFY(about.isNull());
    // The one call made on loading; closing must not apply the skin again.
    QCOMPARE(skin.calls, 1);
}

void TestAbout::irAWebDoesNothing()
{
    SkinEngine engine;
    Aplicarskin skin{engine};
    QPointer<FrmAbout> about = new FrmAbout(engine, skin.callback());
    QVERIFY(showAndActivate(about));
    QTest::mouseClick(about->iraweb, Qt::LeftButton);
    // Gives a queued close or deferred deletion time to run, so the checks below would notice it.
    QTest::qWait(20);
    QVERIFY(!about.isNull());
    QVERIFY(about->isVisible());
    QCOMPARE(skin.calls, 1);
    // Never closed here, so nothing else deletes it.
    delete about;
}

void TestAbout::loadAppliesTheSkinOnce()
{
    SkinEngine engine;
    QVERIFY(engine.loadSkin(skinFilePath(programFolder(), 1)));  // Galaxy
    Aplicarskin skin{engine};
    {
        // The inner scope destroys this window before the second is built, while the counter lives
        // on across both.
        FrmAbout about(engine, skin.callback());
        // Already 1 before show(): the skin is applied during construction, and the check after
        // showing proves that showing adds no call.
        QCOMPARE(skin.calls, 1);
        QCOMPARE(skin.windows.value(0), &about);
        QCOMPARE(about.styleSheet(), engine.styleSheet());
        for (QLabel* l : {about.SkinLabel1, about.SkinLabel2, about.SkinLabel3})
            QCOMPARE(l->styleSheet(), engine.labelStyleSheet());
        QVERIFY(showAndActivate(&about));
        QCOMPARE(skin.calls, 1);
    }
    FrmAbout again(engine, skin.callback());
    QCOMPARE(skin.calls, 2);
    QCOMPARE(skin.windows.value(1), &again);
}

void TestAbout::openWindowKeepsItsSkin()
{
    SkinEngine engine;
    Aplicarskin skin{engine};
    FrmAbout open(engine, skin.callback());
    // Copies of the sheets taken before another skin is loaded, to compare with afterwards.
    const QString mediaSheet = open.styleSheet();
    const QString mediaLabels = open.SkinLabel1->styleSheet();

    QVERIFY(engine.loadSkin(skinFilePath(programFolder(), 6)));  // Paper
    QCOMPARE(open.styleSheet(), mediaSheet);
    QCOMPARE(open.SkinLabel1->styleSheet(), mediaLabels);

    FrmAbout fresh(engine, skin.callback());
    QCOMPARE(fresh.styleSheet(), engine.styleSheet());
    // Proves the two skins really differ; if their sheets were equal, the checks on the open
    // window would show nothing.
    QVERIFY(fresh.styleSheet() != mediaSheet);
    QCOMPARE(fresh.SkinLabel3->styleSheet(), engine.labelStyleSheet());
    QVERIFY(fresh.SkinLabel3->styleSheet() != mediaLabels);
}

void TestAbout::sideFilePaths_data()
{
    QTest::addColumn<bool>("circuit");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("path");
    // The flag chooses the function: true is circuitPicturePath, false is firmwarePath.
    QTest::newRow("El_circuito") << true << "/opt/at28prog" << "/opt/at28prog/circuito/Eeprog.bmp";
    QTest::newRow("Programa") << false << "/opt/at28prog" << "/opt/at28prog/circuito/at28c64b.hex";
    QTest::newRow("folder with blanks") << true << "/home/ana/mis programas"
                                        << "/home/ana/mis programas/circuito/Eeprog.bmp";
}

void TestAbout::sideFilePaths()
{
    QFETCH(bool, circuit);
    QFETCH(QString, folder);
    QFETCH(QString, path);
    QCOMPARE(circuit ? circuitPicturePath(folder) : firmwarePath(folder), path);
}

void TestAbout::systemShellHandsOverAFileUrl_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("plain") << "/opt/at28prog/circuito/Eeprog.bmp";
    QTest::newRow("blanks") << "/home/ana/mis programas/circuito/Eeprog.bmp";
    // In a URL parsed from plain text, # would begin the fragment and ? the query, cutting the
    // path short.
    QTest::newRow("hash and question mark") << "/tmp/placa #2?/circuito/at28c64b.hex";
    // Must come back with %20 intact; decoded once too often it would turn into "/tmp/100 /".
    QTest::newRow("percent escape lookalike") << "/tmp/100%20/circuito/Eeprog.bmp";
    QTest::newRow("shell metacharacters") << "/tmp/a;b$(x)'q\"/circuito/Eeprog.bmp";
    QTest::newRow("non-ASCII") << "/home/años/circuito/Eeprog.bmp";
    QTest::newRow("missing file") << "/nonexistent/circuito/Eeprog.bmp";
}

// The path goes to the desktop as one file URL: no command line to break, and
// nothing checked first (the desktop decides what a missing file shows).
void TestAbout::systemShellHandsOverAFileUrl()
{
    QFETCH(QString, path);
    UrlRecorder desktop;
    // Routes file URLs to the recorder, so nothing is launched on the machine running the tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    SystemDesktopShell shell;
    shell.open(path);
    // The handler is global to the process, so it is removed before the checks: a failing QCOMPARE
    // returns from the function at once.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(desktop.urls.size(), 1);
    QVERIFY(desktop.urls[0].isLocalFile());
    QCOMPARE(desktop.urls[0].toLocalFile(), path);
}

// Closing the main window by its close box leaves an open About window on the
// screen, and the program running until that one is closed too.
void TestAbout::keepsTheProgramAliveAfterTheMainWindowCloses()
{
    SkinEngine engine;
    Aplicarskin skin{engine};
    QMainWindow main;
    QVERIFY(showAndActivate(&main));
    // Qt sets WA_QuitOnClose by default only on plain Qt::Window types, so a tool window does not
    // hold the program open by itself.
    QPointer<FrmAbout> about = new FrmAbout(engine, skin.callback());
    QVERIFY(showAndActivate(about));

    // Starts as the failing value, so a signal that never comes cannot pass for a good result.
    bool aboutOpenAtLastClose = true;
    int lastClosed = 0;
    connect(qApp, &QGuiApplication::lastWindowClosed, this, [&] {
        ++lastClosed;
        aboutOpenAtLastClose = !about.isNull() && about->isVisible();
    });
    // Runs only once exec() is spinning. The 10 ms between the two closes leave room for a
    // premature lastWindowClosed, which would find About still visible.
    QTimer::singleShot(0, this, [&] {
        main.close();
        QTimer::singleShot(10, this, [&] {
            if (about)
                about->cmdOK->click();
        });
    });
    QTimer::singleShot(5000, qApp, &QCoreApplication::quit);  // should the program never end
    QApplication::exec();
    // Exactly one signal: closing the main window must send none while About is open, and closing
    // About sends it.
    QCOMPARE(lastClosed, 1);
    QVERIFY(!aboutOpenAtLastClose);
}

// Makes a full QApplication, which widgets, fonts and focus need.
QTEST_MAIN(TestAbout)
#include "tst_about.moc"

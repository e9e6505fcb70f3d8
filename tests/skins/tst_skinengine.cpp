// The skin engine: the eleven files beside the executable, what a broken file
// does (nothing), and what applying a skin touches and what it leaves alone.

#include "app/skinengine.h"
#include "skins/skincases.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <qdrawutil.h>

using namespace at28;
using namespace at28test;

namespace {

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QByteArray skinText(const char* file)
{
    return readAll(programFolder() + QStringLiteral("/skins/") + QLatin1String(file));
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Qt reports a style sheet it cannot parse only as a warning; collect them.
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // The offscreen platform's remarks about what it cannot do are no fault of ours.
    if (type != QtDebugMsg && type != QtInfoMsg && !msg.startsWith(QLatin1String("This plugin does not support")))
        g_warnings << msg;
}

struct SkinState {
    QString name;
    quint32 color;
    QString sheet;
    QString labelSheet;
    bool operator==(const SkinState& o) const
    {
        return name == o.name && color == o.color && sheet == o.sheet && labelSheet == o.labelSheet;
    }
};

SkinState stateOf(const SkinEngine& e)
{
    return {e.skinName(), e.skinColor(), e.styleSheet(), e.labelStyleSheet()};
}

// WCAG contrast of two colours, 1 to 21.
double luminance(const QColor& c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The skin file's own words, read plainly, to judge the artwork of the skins.
QHash<QByteArray, QList<QColor>> rawColours(const QByteArray& text)
{
    QHash<QByteArray, QList<QColor>> out;
    for (const QByteArray& line : text.split('\n')) {
        const int eq = line.indexOf('=');
        if (eq < 0 || line.startsWith('#'))
            continue;
        QList<QColor> stops;
        for (const QByteArray& s : line.mid(eq + 1).split('>'))
            stops << QColor(QString::fromLatin1(s.trimmed()));
        out.insert(line.left(eq).trimmed(), stops);
    }
    return out;
}

// Stands in for the main window's picture buttons: paints its own background
// and its flat or sunken border, the way actualizar and the looks expect.
class FramedPicture : public QAbstractButton {
public:
    FramedPicture(bool sunken, QWidget* parent) : QAbstractButton(parent), m_sunken(sunken) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x33, 0x99, 0xCC));
        if (m_sunken) {
            qDrawShadePanel(&p, rect(), palette(), true, 2);
        } else {
            p.setPen(QColor(64, 64, 64));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }

private:
    bool m_sunken;
};

// A main window shaped like the program's: menu, picture buttons, report log,
// a grid, progress bar and status bar with label panels.
struct ProbeWindow {
    QMainWindow window;
    QWidget* central = new QWidget(&window);
    FramedPicture* flat = new FramedPicture(false, central);
    FramedPicture* pressed = new FramedPicture(true, central);
    QPlainTextEdit* log = new QPlainTextEdit(central);
    QTableView* grid = new QTableView(central);
    QStandardItemModel model{4, 4};
    QProgressBar* progress = new QProgressBar(central);
    QLabel* panel = new QLabel(QStringLiteral("panel"));

    ProbeWindow()
    {
        window.setCentralWidget(central);
        window.menuBar()->addMenu(QStringLiteral("&Archivo"));
        window.statusBar()->addWidget(panel);
        window.resize(420, 330);
        flat->setGeometry(8, 8, 50, 50);
        pressed->setGeometry(64, 8, 50, 50);
        log->setGeometry(8, 64, 300, 60);
        grid->setGeometry(8, 130, 200, 120);
        progress->setGeometry(8, 256, 300, 16);
        progress->setValue(0);
        progress->setTextVisible(false);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c)
                model.setItem(r, c, new QStandardItem(QStringLiteral("%1").arg(r * 4 + c, 2, 16, QLatin1Char('0'))));
        }
        grid->setModel(&model);
        // What actualizar does to the report log and the grids.
        ownColours(QColor(0xEE, 0x11, 0xEE));
    }

    void ownColours(const QColor& c)
    {
        for (QWidget* w : {static_cast<QWidget*>(log), static_cast<QWidget*>(grid)}) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, c);
            p.setColor(QPalette::Text, Qt::black);
            p.setColor(QPalette::Window, c);
            w->setPalette(p);
        }
    }

    QImage shot()
    {
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            return {};
        return window.grab().toImage();
    }
};

QColor pixelIn(const QImage& shot, const QWidget* w, const QWidget* top, QPoint at)
{
    return shot.pixelColor(w->mapTo(top, at));
}

}  // namespace

class TestSkinEngine : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eachMenuEntryLoadsItsFile_data();
    void eachMenuEntryLoadsItsFile();
    void theElevenSkinsDiffer();
    void indexOutsideTheMenuHasNoPath();
    void startsWithTheBuiltInMediaSkin();
    void colourIsReportedAsBgr_data();
    void colourIsReportedAsBgr();
    void acceptedVariants_data();
    void acceptedVariants();
    void failedLoadKeepsTheSkinInForce_data();
    void failedLoadKeepsTheSkinInForce();
    void skinTextIsReadable_data();
    void skinTextIsReadable();
    void menuBarHoldsEveryEntry_data();
    void menuBarHoldsEveryEntry();
    void applyToPaintsTheWindowParts();
    void applyToLeavesOwnColouredControlsAlone();
    void appliedSkinIsASnapshot();
    void styleLabelColoursButKeepsTheFont();

private:
    QTemporaryDir m_dir;
    QtMessageHandler m_previousHandler = nullptr;
};

void TestSkinEngine::init()
{
    g_warnings.clear();
    m_previousHandler = qInstallMessageHandler(collectWarnings);
}

void TestSkinEngine::cleanup()
{
    qInstallMessageHandler(m_previousHandler);
    if (!g_warnings.isEmpty())
        qWarning() << "warnings during the test:" << g_warnings;
}

void TestSkinEngine::eachMenuEntryLoadsItsFile_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("fileName");
    for (const SkinMenuEntry& e : kSkinMenu)
        QTest::newRow(e.caption) << e.index << QString::fromLatin1(e.fileName);
}

void TestSkinEngine::eachMenuEntryLoadsItsFile()
{
    QFETCH(int, index);
    QFETCH(QString, fileName);
    const QString path = skinFilePath(programFolder(), index);
    QCOMPARE(path, programFolder() + QStringLiteral("/skins/") + fileName);
    // Exactly these letters must be on disk: Linux does not forgive case.
    QVERIFY2(QDir(programFolder() + QStringLiteral("/skins")).entryList(QDir::Files).contains(fileName),
             qPrintable(fileName));

    SkinEngine engine;
    QVERIFY(engine.loadSkin(path));
    QVERIFY(!engine.skinName().isEmpty());
    QDialog window;
    engine.applyTo(&window);
    window.ensurePolished();
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
    QCOMPARE(window.styleSheet(), engine.styleSheet());
}

void TestSkinEngine::theElevenSkinsDiffer()
{
    QSet<quint32> colours;
    QSet<QString> names, sheets;
    for (const SkinMenuEntry& e : kSkinMenu) {
        SkinEngine engine;
        QVERIFY2(engine.loadSkin(skinFilePath(programFolder(), e.index)), e.fileName);
        colours << engine.skinColor();
        names << engine.skinName();
        sheets << engine.styleSheet();
    }
    QCOMPARE(colours.size(), kSkinCount);
    QCOMPARE(names.size(), kSkinCount);
    QCOMPARE(sheets.size(), kSkinCount);
}

void TestSkinEngine::indexOutsideTheMenuHasNoPath()
{
    for (int index : {-1, kSkinCount, 32767, -32768})
        QVERIFY(skinFilePath(programFolder(), index).isEmpty());
}

void TestSkinEngine::startsWithTheBuiltInMediaSkin()
{
    SkinEngine builtIn;
    QCOMPARE(builtIn.skinName(), QStringLiteral("Media skin"));
    QDialog window;
    builtIn.applyTo(&window);
    window.ensurePolished();
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

void TestSkinEngine::colourIsReportedAsBgr_data()
{
    QTest::addColumn<QByteArray>("colour");
    QTest::addColumn<quint32>("bgr");
    QTest::newRow("red") << QByteArray("#FF0000") << quint32(0x000000FF);
    QTest::newRow("green") << QByteArray("#00FF00") << quint32(0x0000FF00);
    QTest::newRow("blue") << QByteArray("#0000FF") << quint32(0x00FF0000);
    QTest::newRow("mixed") << QByteArray("#123456") << quint32(0x00563412);
    QTest::newRow("white") << QByteArray("#FFFFFF") << quint32(0x00FFFFFF);
}

void TestSkinEngine::colourIsReportedAsBgr()
{
    QFETCH(QByteArray, colour);
    QFETCH(quint32, bgr);
    const QString path = m_dir.filePath(QStringLiteral("colour.skn"));
    QVERIFY(writeFile(path, withLine(kProbeSkin, "color", "color = " + colour)));
    SkinEngine engine;
    QVERIFY(engine.loadSkin(path));
    QCOMPARE(engine.skinColor(), bgr);
    QCOMPARE(colorFromSkin(bgr), QColor(QString::fromLatin1(colour)));
    QCOMPARE(skinFromColor(colorFromSkin(bgr)), bgr);
}

void TestSkinEngine::acceptedVariants_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<quint32>("bgr");
    addAcceptedSkinRows();
}

void TestSkinEngine::acceptedVariants()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, name);
    QFETCH(quint32, bgr);
    const QString path = m_dir.filePath(QStringLiteral("variant.skn"));
    QVERIFY(writeFile(path, text));
    SkinEngine engine;
    QVERIFY(engine.loadSkin(path));
    QCOMPARE(engine.skinName(), name);
    QCOMPARE(engine.skinColor(), bgr);
    QWidget window;
    engine.applyTo(&window);
    window.ensurePolished();
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

void TestSkinEngine::failedLoadKeepsTheSkinInForce_data()
{
    QTest::addColumn<QString>("kind");  // file, missing, directory, dangling
    QTest::addColumn<QByteArray>("text");
    // Defects come from a good skin whose first lines would already repaint
    // everything, so a half-applied file shows.
    const QByteArray paper = skinText("Paper.skn");
    QVERIFY(!paper.isEmpty());
    addMalformedSkinRows(paper);
}

void TestSkinEngine::failedLoadKeepsTheSkinInForce()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, text);
    SkinEngine engine;
    QVERIFY(engine.loadSkin(skinFilePath(programFolder(), 1)));  // Galaxy in force
    const SkinState before = stateOf(engine);

    const QString path = m_dir.filePath(QStringLiteral("broken.skn"));
    QFile::remove(path);
    QDir().rmdir(path);
    if (kind == QLatin1String("file"))
        QVERIFY(writeFile(path, text));
    else if (kind == QLatin1String("directory"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("dangling"))
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("nowhere.skn")), path));

    QVERIFY(!engine.loadSkin(path));
    QVERIFY(stateOf(engine) == before);
    QWidget window;
    engine.applyTo(&window);
    QCOMPARE(window.styleSheet(), before.sheet);

    QFile::remove(path);
    QDir().rmdir(path);
}

void TestSkinEngine::skinTextIsReadable_data()
{
    QTest::addColumn<QByteArray>("text");
    for (const SkinMenuEntry& e : kSkinMenu)
        QTest::newRow(e.caption) << skinText(e.fileName);
}

// Every text a skin puts on a background must stand out from it wherever a
// gradient takes it; the grids and report log above all: the report log draws
// in `text` on the skin colour, the grids in black, whatever the skin.
void TestSkinEngine::skinTextIsReadable()
{
    QFETCH(QByteArray, text);
    auto c = rawColours(text);
    c.insert("black", {QColor(Qt::black)});
    const struct {
        const char* fore;
        const char* back;
        double least;
    } pairs[] = {
        {"text", "color", 7.0},
        {"black", "color", 7.0},
        {"window.text", "window", 4.5},
        {"menu.text", "menu", 4.5},
        {"menu.selected.text", "menu.selected", 4.5},
        {"popup.text", "popup", 4.5},
        {"button.text", "button", 4.5},
        {"button.text", "button.hover", 4.5},
        {"button.text", "button.pressed", 3.0},
        {"selection.text", "selection", 4.5},
        {"status.text", "status", 4.5},
        {"label", "window", 3.0},
    };
    for (const auto& p : pairs) {
        QVERIFY2(c.contains(p.fore) && c.contains(p.back), p.fore);
        for (const QColor& back : c.value(p.back)) {
            const double ratio = contrast(c.value(p.fore).first(), back);
            QVERIFY2(ratio >= p.least, qPrintable(QStringLiteral("%1 on %2 (%3): contrast %4")
                                                      .arg(QLatin1String(p.fore), QLatin1String(p.back),
                                                           back.name())
                                                      .arg(ratio, 0, 'f', 2)));
        }
    }
}

void TestSkinEngine::menuBarHoldsEveryEntry_data()
{
    QTest::addColumn<int>("index");
    for (const SkinMenuEntry& e : kSkinMenu)
        QTest::newRow(e.caption) << e.index;
}

// The main window is 9045 twips wide and does not grow; a skin's menu font and
// padding must leave every top-level entry on the bar, "Acerca de" included,
// not behind the bar's overflow button.
void TestSkinEngine::menuBarHoldsEveryEntry()
{
    QFETCH(int, index);
    SkinEngine engine;
    QVERIFY(engine.loadSkin(skinFilePath(programFolder(), index)));
    QMainWindow window;
    const QStringList captions = {QStringLiteral("&Archivo"), QStringLiteral("&Edicion"), QStringLiteral("&Ver"),
                                  QStringLiteral("&Dispositivo"), QStringLiteral("&Programador"),
                                  QStringLiteral("&Skin"), QStringLiteral("Ir a WEB"), QStringLiteral("Ay&uda"),
                                  QStringLiteral("Acerca de")};
    QList<QAction*> entries;
    for (const QString& c : captions)
        entries << window.menuBar()->addMenu(c)->menuAction();
    window.setCentralWidget(new QWidget);
    window.setFixedWidth(603);
    engine.applyTo(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QAction* a : entries) {
        const QRect r = window.menuBar()->actionGeometry(a);
        QVERIFY2(!r.isEmpty() && r.right() < window.menuBar()->width(),
                 qPrintable(a->text()));
    }
}

void TestSkinEngine::applyToPaintsTheWindowParts()
{
    const QString path = m_dir.filePath(QStringLiteral("probe.skn"));
    QVERIFY(writeFile(path, kProbeSkin));
    SkinEngine engine;
    QVERIFY(engine.loadSkin(path));
    ProbeWindow w;
    // A menu owned by the window rather than the menu bar, and a grid that
    // sets no colour of its own.
    auto* skinMenu = new QMenu(QStringLiteral("&Skin"), &w.window);
    skinMenu->addAction(QStringLiteral("Galaxy"));
    w.window.menuBar()->addMenu(skinMenu);
    auto* plainGrid = new QTableView(w.central);
    plainGrid->setGeometry(220, 130, 150, 120);
    engine.applyTo(&w.window);

    const QImage shot = w.shot();
    QVERIFY(!shot.isNull());
    QCOMPARE(pixelIn(shot, w.central, &w.window, {400, 100}), QColor(0x10, 0x30, 0x50));
    QCOMPARE(pixelIn(shot, w.window.menuBar(), &w.window, {w.window.width() - 5, 5}), QColor(0x60, 0x20, 0x10));
    QStatusBar* bar = w.window.statusBar();
    QCOMPARE(pixelIn(shot, bar, &w.window, {bar->width() - 30, bar->height() / 2}), QColor(0x50, 0x10, 0x60));
    QCOMPARE(pixelIn(shot, w.progress, &w.window, {w.progress->width() / 2, 8}), QColor(0x40, 0x60, 0x10));
    QCOMPARE(w.panel->palette().color(QPalette::WindowText), QColor(Qt::white));
    // Text on the skin colour, wherever the program does not choose its own.
    QCOMPARE(pixelIn(shot, plainGrid->viewport(), &w.window, {5, 5}), colorFromSkin(engine.skinColor()));
    QCOMPARE(plainGrid->palette().color(QPalette::Text), engine.textColor());

    skinMenu->popup(w.window.mapToGlobal(QPoint(40, 30)));
    QVERIFY(QTest::qWaitForWindowExposed(skinMenu));
    QCOMPARE(skinMenu->grab().toImage().pixelColor(skinMenu->width() - 3, 2), QColor(0x30, 0x20, 0x10));
    skinMenu->hide();

    // A message box or file dialog the window opens later.
    auto* dialog = new QDialog(&w.window);
    auto* ok = new QPushButton(QStringLiteral("Aceptar"), dialog);
    ok->setGeometry(10, 10, 100, 30);
    dialog->resize(200, 80);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QImage dialogShot = dialog->grab().toImage();
    QCOMPARE(dialogShot.pixelColor(150, 60), QColor(0x10, 0x30, 0x50));
    QCOMPARE(dialogShot.pixelColor(ok->geometry().center() + QPoint(30, 0)), QColor(0x10, 0x80, 0x40));
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

// The picture buttons' borders and the colours actualizar gives the report log
// and the grids belong to the main window: the skin must not paint over them,
// before or after actualizar runs (its palette may shade a sunken border, as
// any palette would).
void TestSkinEngine::applyToLeavesOwnColouredControlsAlone()
{
    SkinEngine engine;
    QVERIFY(engine.loadSkin(skinFilePath(programFolder(), 1)));
    ProbeWindow skinned;
    engine.applyTo(&skinned.window);
    ProbeWindow plain;  // the same palette, and nothing else of the skin
    plain.window.setPalette(skinned.window.palette());
    const QImage after = skinned.shot();
    const QImage paletteOnly = plain.shot();
    QVERIFY(!after.isNull() && !paletteOnly.isNull());

    const QList<QPair<QWidget*, QWidget*>> own = {{skinned.flat, plain.flat},
                                                   {skinned.pressed, plain.pressed},
                                                   {skinned.grid, plain.grid},
                                                   {skinned.log, plain.log}};
    for (const auto& [mine, theirs] : own)
        QVERIFY2(mine->grab().toImage() == theirs->grab().toImage(), mine->metaObject()->className());
    QCOMPARE(pixelIn(after, skinned.log->viewport(), &skinned.window, {150, 30}), QColor(0xEE, 0x11, 0xEE));

    // A skin change: the skin again, then actualizar with the new colour.
    QVERIFY(engine.loadSkin(skinFilePath(programFolder(), 6)));
    engine.applyTo(&skinned.window);
    skinned.ownColours(QColor(0x12, 0x34, 0x56));
    const QImage recoloured = skinned.shot();
    QCOMPARE(pixelIn(recoloured, skinned.log->viewport(), &skinned.window, {150, 30}), QColor(0x12, 0x34, 0x56));
    QCOMPARE(pixelIn(recoloured, skinned.grid->viewport(), &skinned.window, {skinned.grid->viewport()->width() - 3, 3}),
             QColor(0x12, 0x34, 0x56));
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

void TestSkinEngine::appliedSkinIsASnapshot()
{
    SkinEngine engine;
    QDialog earlier;
    engine.applyTo(&earlier);
    const QString mediaSheet = earlier.styleSheet();
    const QColor mediaBase = earlier.palette().color(QPalette::Base);

    QVERIFY(engine.loadSkin(skinFilePath(programFolder(), 6)));  // Paper
    QCOMPARE(earlier.styleSheet(), mediaSheet);
    QCOMPARE(earlier.palette().color(QPalette::Base), mediaBase);

    QDialog later;
    engine.applyTo(&later);
    QCOMPARE(later.styleSheet(), engine.styleSheet());
    QVERIFY(later.styleSheet() != mediaSheet);
    // Applying again replaces the whole skin; nothing of the old one lingers.
    engine.applyTo(&earlier);
    QCOMPARE(earlier.styleSheet(), later.styleSheet());
    QCOMPARE(earlier.palette(), later.palette());

    // A main window's dialogs follow the skin the window was last given.
    QMainWindow main;
    engine.applyTo(&main);
    QVERIFY(engine.loadSkin(skinFilePath(programFolder(), 1)));  // Galaxy, not yet applied
    QDialog paperBox(&main);
    paperBox.show();
    QCOMPARE(paperBox.styleSheet(), later.styleSheet());
    paperBox.hide();
    engine.applyTo(&main);
    QDialog galaxyBox(&main);
    galaxyBox.show();
    QCOMPARE(galaxyBox.styleSheet(), engine.styleSheet());
}

void TestSkinEngine::styleLabelColoursButKeepsTheFont()
{
    QDialog about;
    QLabel label(QStringLiteral("Vercion 2.0"), &about);
    QFont comic(QStringLiteral("Comic Neue"));
    comic.setPointSizeF(9.75);
    comic.setBold(true);
    label.setFont(comic);

    for (const SkinMenuEntry& e : kSkinMenu) {
        SkinEngine engine;
        QVERIFY(engine.loadSkin(skinFilePath(programFolder(), e.index)));
        engine.applyTo(&about);
        engine.styleLabel(&label);
        label.ensurePolished();
        QCOMPARE(label.font().family(), comic.family());
        QCOMPARE(label.font().pointSizeF(), comic.pointSizeF());
        QVERIFY(label.font().bold());
        QCOMPARE(label.styleSheet(), engine.labelStyleSheet());
        QCOMPARE(label.palette().color(QPalette::WindowText),
                 rawColours(skinText(e.fileName)).value("label").first());
        // Only skins that ask for a glow get one, and the next skin takes it away.
        const bool glow = rawColours(skinText(e.fileName)).contains("label.shadow");
        QCOMPARE(label.graphicsEffect() != nullptr, glow);
    }
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestSkinEngine)
#include "tst_skinengine.moc"

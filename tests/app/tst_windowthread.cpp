// The window's chip commands on the board's own thread, through the real
// window against at28sim on a pty: what they report reaches the widgets and
// the boxes on the window's thread and in order, the window keeps running
// while the board's thread waits for replies, nothing starts a second command,
// a stop answered too late does not stop the next one, and another port gets
// a worker of its own.

#include "appfixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

QByteArray patternChip(int seed)
{
    QByteArray chip(8192, '\0');
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a * 31 + seed) & 0xFF);
    return chip;
}

QByteArray readBytes(const MainWindow& w)
{
    QByteArray bytes(8192, '\0');
    for (int a = 0; a < bytes.size(); ++a)
        bytes[a] = char(w.readImage().vectorleido[std::size_t(a)]);
    return bytes;
}

QLabel* panel1(MainWindow& w)
{
    return w.findChild<QLabel*>(QStringLiteral("Panel1"));
}

QPlainTextEdit* logBox(MainWindow& w)
{
    return w.findChild<QPlainTextEdit*>(QStringLiteral("txtinforme"));
}

// The threads the widgets changed on, as their own signals say.
struct WidgetThreads {
    QList<QThread*> seen;

    explicit WidgetThreads(MainWindow& w)
    {
        QObject::connect(w.progressBar(), &QProgressBar::valueChanged, w.progressBar(),
                         [this] { seen << QThread::currentThread(); }, Qt::DirectConnection);
        QObject::connect(logBox(w), &QPlainTextEdit::textChanged, logBox(w),
                         [this] { seen << QThread::currentThread(); }, Qt::DirectConnection);
    }
    bool allOn(QThread* thread) const
    {
        return std::all_of(seen.begin(), seen.end(), [thread](QThread* t) { return t == thread; });
    }
};

// What the user saw while a box was up.
struct ShownWithBox {
    QThread* thread = nullptr;
    QString status;   // panel 1 as drawn
    QString lastLine; // the log box's last line as drawn
};

void pressThroughAccessibility(QObject* object)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    QVERIFY(iface && iface->actionInterface());
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

// The menu entry as the desktop's accessibility bridge reaches it.
void pressMenuEntry(MainWindow& w, const char* menu, const QString& caption)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w.findChild<QMenu*>(menu));
    QVERIFY(iface);
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface* entry = iface->child(i);
        if (entry && entry->text(QAccessible::Name) == caption && entry->actionInterface()) {
            entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            return;
        }
    }
    QFAIL(qPrintable(QStringLiteral("no entry ") + caption));
}

}  // namespace

class TestWindowThread : public QObject {
    Q_OBJECT
private slots:
    void reportsArriveOnTheWindowThreadInOrder_data();
    void reportsArriveOnTheWindowThreadInOrder();
    void windowRunsWhileTheBoardThreadWaits();
    void secondCommandThroughAccessibilityIsIgnored();
    void stopAnsweredAfterTheEndDoesNotStopTheNext();
    void anotherPortGetsItsOwnWorker();
};

void TestWindowThread::reportsArriveOnTheWindowThreadInOrder_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("statusWithBox");  // empty: no box
    QTest::addColumn<QString>("lineWithBox");

    const QByteArray chip = patternChip(7);
    QTest::newRow("read") << QStringList{} << QByteArray() << "leer"
                          << QStringList{"... Coneccion Exitosa!!!........Leyendo", "... Modo clasico a 9600 baudios", "... Lectura Concluida!!!",
                                         "... Suma = "}
                          << QString() << QString();
    QTest::newRow("verify") << QStringList{} << fileOf(chip.left(64)) << "verificar"
                            << QStringList{"... Coneccion Exitosa!!!........Verificando",
                                           "... Modo clasico a 9600 baudios", "... Termina Verificacion!!!",
                                           "... Verificacion correcta: 64 Bytes iguales", "... Suma = "}
                            << QString() << QString();
    QTest::newRow("silent board") << QStringList{"--fault", "silent"} << QByteArray() << "leer"
                                  << QStringList{"... Sin respuesta del programador en el puerto ",
                                                 "... Coneccion Erronea!!!"}
                                  << "E R R O R  en la  C O N E C C I O N ..." << "... Coneccion Erronea!!!";
    QTest::newRow("board gone silent") << QStringList{"--fault", "silent-after:300"} << QByteArray() << "leer"
                                       << QStringList{"... Coneccion Exitosa!!!........Leyendo",
                                                      "... Modo clasico a 9600 baudios", "... Lectura Interrumpida!!! El programador no responde"}
                                       << "E R R O R  en la  L E C T U R A ..."
                                       << "... Lectura Interrumpida!!! El programador no responde";
    QTest::newRow("data above 1FFF") << QStringList{} << QByteArray(hexRecord(0x2010, "\x01\x02") + kEndRecord)
                                     << "grabar"
                                     << QStringList{"... Los datos de 2010 a 2011 se graban en 0010 a 0011",
                                                    "... Coneccion Exitosa .........Gravando!!!",
                                                    "... Modo clasico a 9600 baudios", "... Grabacion Exitosa!!!"}
                                     << QString() << QString();
}

// Each line begins as listed, in that order; a box comes after the status and
// the line that explain it are drawn, and on the window's thread.
void TestWindowThread::reportsArriveOnTheWindowThreadInOrder()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QByteArray, file);
    QFETCH(QString, command);
    QFETCH(QStringList, lines);
    QFETCH(QString, statusWithBox);
    QFETCH(QString, lineWithBox);
    WindowFixture f(simArgs, patternChip(7));
    if (!file.isEmpty())
        f.loadText(file);
    const WidgetThreads threads(*f.window);
    QList<ShownWithBox> boxes;
    f.dialogs.questionAnswers << true;
    f.dialogs.whileOpen = [&] {
        boxes << ShownWithBox{QThread::currentThread(), panel1(*f.window)->text(),
                              logBox(*f.window)->toPlainText().section('\n', -1)};
    };
    const int from = f.logSize();
    if (command == "leer")
        f.window->leer_Click();
    else if (command == "verificar")
        f.window->verificar_Click();
    else
        f.window->grabar_Click();

    const QStringList got = f.linesSince(from);
    QCOMPARE(got.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(got[i].startsWith(lines[i]), qPrintable(got[i]));
    QVERIFY(!threads.seen.isEmpty());
    QVERIFY(threads.allOn(QThread::currentThread()));
    for (const ShownWithBox& box : boxes)
        QCOMPARE(box.thread, QThread::currentThread());
    if (!statusWithBox.isEmpty()) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(f.dialogs.messages.size(), 1);
        QCOMPARE(boxes[0].status, statusWithBox);
        QVERIFY2(untimed(boxes[0].lastLine).startsWith(lineWithBox), qPrintable(boxes[0].lastLine));
    }
    QVERIFY(flat(f.window->button(command)));
}

// The board's thread waits for every reply; the window's thread meanwhile
// handles its timers and shows the read coming in, block by block.
void TestWindowThread::windowRunsWhileTheBoardThreadWaits()
{
    WindowFixture f({}, patternChip(3));
    QStringList statusDuring;
    QList<int> progressDuring;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (flat(f.window->button("leer")))
            return;
        statusDuring << panel1(*f.window)->text();
        progressDuring << f.window->progressBar()->value();
    });
    tick.start();
    const int from = f.logSize();
    f.window->leer_Click();
    tick.stop();

    // The handler returned once the read was over and shown. On a machine
    // loaded enough for the board to miss a reply's wait, the read ends
    // there, and that end is written before the handler returns too.
    const QString end = f.commandLines(from).value(2);
    if (end == "... Lectura Concluida!!!")
        QCOMPARE(readBytes(*f.window), patternChip(3));
    else
        QVERIFY2(end.startsWith("... Lectura Interrumpida!!! El programador no responde"), qPrintable(end));
    QVERIFY(flat(f.window->button("leer")));
    const bool partway = std::any_of(statusDuring.begin(), statusDuring.end(), [](const QString& s) {
        const int n = s.section(' ', 0, 0).toInt();
        return s.endsWith(QStringLiteral("  Bytes leidos")) && n > 0 && n < 8192;
    });
    QVERIFY2(partway, qPrintable(statusDuring.join(" | ").left(400)));
    QVERIFY(std::any_of(progressDuring.begin(), progressDuring.end(), [](int v) { return v > 0 && v < 511; }));
}

// A read whose board falls silent waits on its failure box; from there the
// accessibility bridge presses another command's menu entry and button.
void TestWindowThread::secondCommandThroughAccessibilityIsIgnored()
{
    WindowFixture f({"--fault", "silent-after:300"}, patternChip(5));
    f.loadText(fileOf(patternChip(9).left(256)));
    QSignalSpy clicked(f.window->button("verificar"), &QAbstractButton::clicked);
    f.dialogs.whileOpen = [&] {
        pressMenuEntry(*f.window, "menudispositivo", QStringLiteral("Gravar"));
        pressThroughAccessibility(f.window->button("verificar"));
        QVERIFY(clicked.wait());  // the bridge's press lands a moment later
    };
    const int from = f.logSize();
    f.window->leer_Click();

    QCOMPARE(clicked.size(), 1);
    QCOMPARE(f.dialogs.messages.size(), 1);
    const QStringList lines = f.linesSince(from);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], "... Coneccion Exitosa!!!........Leyendo");
    QCOMPARE(lines[1], "... Modo clasico a 9600 baudios");
    QVERIFY2(lines[2].startsWith("... Lectura Interrumpida!!! "), qPrintable(lines[2]));
    QCOMPARE(f.board.chip(), patternChip(5));
    QVERIFY(flat(f.window->button("leer")));
    QVERIFY(flat(f.window->button("grabar")));
}

// Esc asks at once and the read goes on while the question is up; a Yes that
// comes after the read's end is no stop for the next command.
void TestWindowThread::stopAnsweredAfterTheEndDoesNotStopTheNext()
{
    WindowFixture f({}, patternChip(11));
    f.dialogs.questionAnswers << true;
    f.dialogs.whileOpen = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(f.window->informe().contains("... Lectura Concluida!!!"), 60000);
    };
    QTimer::singleShot(0, f.window.get(), [&f] {
        QCoreApplication::postEvent(f.window.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    });
    const int from = f.logSize();
    f.window->leer_Click();
    QCOMPARE(f.dialogs.questions.size(), 1);
    QCOMPARE(f.dialogs.questions[0].title, "Detener la orden");
    QCOMPARE(f.commandLines(from).value(2), "... Lectura Concluida!!!");

    f.dialogs.whileOpen = {};
    const int again = f.logSize();
    f.window->leer_Click();
    QCOMPARE(f.commandLines(again), (QStringList{"... Coneccion Exitosa!!!........Leyendo", "... Modo clasico a 9600 baudios", "... Lectura Concluida!!!"}));
    QCOMPARE(readBytes(*f.window), patternChip(11));
}

// Commands after a port change talk to the new board only, and back again.
void TestWindowThread::anotherPortGetsItsOwnWorker()
{
    WindowFixture f({}, patternChip(1));
    SimBoard other;
    other.setChip(patternChip(2));
    QVERIFY2(other.start(), qPrintable(other.errorString()));

    f.window->usePort(other.linkPath());
    QCOMPARE(f.window->portInUse(), other.linkPath());
    QVERIFY(f.window->windowTitle().endsWith("[" + other.linkPath() + "]"));
    f.window->leer_Click();
    QCOMPARE(readBytes(*f.window), patternChip(2));
    f.loadText(fileOf(patternChip(4).left(32)));
    f.window->grabar_Click();
    QCOMPARE(other.chip().left(32), patternChip(4).left(32));
    QCOMPARE(f.board.chip(), patternChip(1));

    f.window->usePort(f.board.linkPath());
    f.window->leer_Click();
    QCOMPARE(readBytes(*f.window), patternChip(1));
    QCOMPARE(f.linesSince(0).filter("Lectura Concluida").size(), 2);
}

QTEST_MAIN(TestWindowThread)
#include "tst_windowthread.moc"

// The window's host on a recording view: what a command reports reaches the
// widgets at once outside a command and at the next repaint during one, and
// the report log keeps every line in order. No window is made.

#include "app/windowhost.h"

#include <QStringList>
#include <QTest>

using namespace at28;

namespace {

// Stands for the status panel, the progress bar and the log box; `calls`
// keeps the order in which the host drew.
class RecordingView : public HostView {
public:
    // What the view shows at this moment. The tests compare these fields with what they gave the
    // host, and clear `calls` to look at one stretch of the run.
    QString status;
    int maximum = 100;
    int value = 0;
    QString log;
    QStringList calls;

    void showStatus(const QString& text) override
    {
        status = text;
        calls << "status " + text;
    }
    QString shownStatus() const override { return status; }
    void setProgressRange(int m) override
    {
        maximum = m;
        // A new range starts at 0, so an old value can come back just by the host drawing it
        // afterwards.
        value = 0;
        calls << QStringLiteral("range %1").arg(m);
    }
    void showProgress(int v) override
    {
        // Checks the range at the moment of drawing, in whichever test the host draws. On failure
        // QVERIFY marks the test as failed and returns from here, leaving the old value.
        QVERIFY(v >= 0 && v <= maximum);
        value = v;
        calls << QStringLiteral("value %1").arg(v);
    }
    void appendLogLines(const QString& lines) override
    {
        // The line break goes between pieces and not after the last, unlike the text that
        // informe() returns.
        log += (log.isEmpty() ? QString() : QStringLiteral("\n")) + lines;
        calls << "log " + lines;
    }
    QString logText() const override { return log; }
    void showAvisoerror() override { calls << QStringLiteral("box"); }
    void showAviso(const QString& title, const QString&) override { calls << "aviso " + title; }
    bool askPregunta(const QString& title, const QString&) override
    {
        calls << "pregunta " + title;
        return answer;
    }
    // The reply given to a question. A test that expects yes sets it first.
    bool answer = false;
    bool stopRequested() override { return false; }
    // Marks the moment at which the desktop would be served, which makes a repaint during a
    // command visible in `calls`.
    void letEventsThrough() override { calls << QStringLiteral("events"); }
};

// Joins the host to a view and to a clock that moves when a test changes `now`, so no test has to
// wait. The host takes the other two members, so it is declared last. The clock function holds the
// address of this object, which therefore must not be copied or moved.
struct Fixture {
    RecordingView view;
    qint64 now = 1000;
    WindowHost host{view, [this] { return now; }};
};

}  // namespace

class TestWindowHost : public QObject {
    Q_OBJECT

private slots:
    void outsideACommandEachReportShowsAtOnce();
    void duringACommandReportsWaitForTheRepaint();
    void repaintsAtLeastTenTimesASecond_data();
    void repaintsAtLeastTenTimesASecond();
    void noRepaintOutsideACommand();
    void logIsOldTextLineAndLineBreak();
    void progressStaysInsideItsRange_data();
    void progressStaysInsideItsRange();
    void aValueForTheOldRangeDoesNotLandInTheNew();
    void failureBoxComesAfterTheStatusItExplains_data();
    void failureBoxComesAfterTheStatusItExplains();
};

// Looks at the view after single reports, with no beginCommand() before them. Nothing may be held
// back, and the events are not let through.
void TestWindowHost::outsideACommandEachReportShowsAtOnce()
{
    Fixture f;
    f.host.setStatus("uno");
    QCOMPARE(f.view.status, "uno");
    f.host.setProgressMaximum(512);
    f.host.setProgressValue(7);
    QCOMPARE(f.view.maximum, 512);
    QCOMPARE(f.view.value, 7);
    f.host.appendLog("linea");
    QCOMPARE(f.view.log, "linea");
    QVERIFY(!f.view.calls.contains("events"));
}

void TestWindowHost::duringACommandReportsWaitForTheRepaint()
{
    Fixture f;
    f.host.setProgressMaximum(512);
    // Drops the range drawn above, so that the list holds just what is drawn from the start of the
    // command.
    f.view.calls.clear();
    f.host.beginCommand();
    for (int i = 1; i <= 3; ++i) {
        f.host.setStatus(QStringLiteral("Enviando %1").arg(i));
        f.host.setProgressValue(i);
        f.host.appendLog(QStringLiteral("linea %1").arg(i));
        f.host.keepAlive();  // no time has passed
    }
    QVERIFY(f.view.calls.isEmpty());
    // What the program reads is what it wrote, shown or not.
    QCOMPARE(f.host.status(), "Enviando 3");
    // Pending lines are already part of the text, with a carriage return and line feed after them,
    // although the view has none of them yet.
    QCOMPARE(f.host.informe(), "linea 1\r\nlinea 2\r\nlinea 3\r\n");

    f.host.endCommand();
    // Only the latest status and value, and the lines in one piece.
    QCOMPARE(f.view.calls, (QStringList{"status Enviando 3", "value 3", "log linea 1\nlinea 2\nlinea 3"}));
    QCOMPARE(f.host.informe(), "linea 1\r\nlinea 2\r\nlinea 3\r\n");
}

void TestWindowHost::repaintsAtLeastTenTimesASecond_data()
{
    QTest::addColumn<int>("pollMs");  // time between two polls of the reply wait
    QTest::newRow("every millisecond") << 1;
    QTest::newRow("every 10 ms") << 10;
    QTest::newRow("every 100 ms") << 100;
    QTest::newRow("every 250 ms") << 250;
}

// Over a second of polls, the widgets and the desktop are served at least ten
// times, each time with the newest status.
void TestWindowHost::repaintsAtLeastTenTimesASecond()
{
    QFETCH(int, pollMs);
    Fixture f;
    f.host.beginCommand();
    qint64 lastShown = f.now;
    qint64 longestGap = 0;
    // Two seconds of made-up time. The status changes before each poll, so an outdated one can be
    // recognised.
    for (int t = pollMs; t <= 2000; t += pollMs) {
        f.now = 1000 + t;
        f.host.setStatus(QStringLiteral("t %1").arg(t));
        f.view.calls.clear();
        f.host.keepAlive();
        if (f.view.calls.contains("events")) {
            QCOMPARE(f.view.status, QStringLiteral("t %1").arg(t));
            // The widgets are drawn first and the events let through last, so that the new
            // contents can reach the screen.
            QCOMPARE(f.view.calls.last(), "events");
            longestGap = qMax(longestGap, f.now - lastShown);
            lastShown = f.now;
        }
    }
    // Polls of 10 ms allow a gap of 100 ms, while polls of 250 ms allow 250, since the host cannot
    // act between two of them. The second condition is needed because a host that did not repaint
    // at all would leave the longest gap at 0.
    QVERIFY2(longestGap <= qMax(100, pollMs) && lastShown > 1000, qPrintable(QString::number(longestGap)));
    f.host.endCommand();
}

void TestWindowHost::noRepaintOutsideACommand()
{
    Fixture f;
    // Ten seconds is far beyond the repaint interval, so time is not what holds the drawing back.
    f.now += 10000;
    f.host.keepAlive();
    QVERIFY(f.view.calls.isEmpty());
}

// Checks that old text, pending lines and an empty line come out in order, both inside a command
// and after it. The result must be the same before and after the lines are drawn.
void TestWindowHost::logIsOldTextLineAndLineBreak()
{
    Fixture f;
    QCOMPARE(f.host.informe(), QString());
    // Set without the host knowing, so the host has to take the earlier text from the view.
    f.view.log = "ya estaba";  // written before, straight into the box
    f.host.appendLog("segunda");
    QCOMPARE(f.host.informe(), "ya estaba\r\nsegunda\r\n");
    f.host.beginCommand();
    f.host.appendLog(QString());  // an empty line is a line too
    f.host.appendLog("cuarta");
    QCOMPARE(f.host.informe(), "ya estaba\r\nsegunda\r\n\r\ncuarta\r\n");
    f.host.endCommand();
    QCOMPARE(f.view.log, "ya estaba\nsegunda\n\ncuarta");
    QCOMPARE(f.host.informe(), "ya estaba\r\nsegunda\r\n\r\ncuarta\r\n");
}

void TestWindowHost::progressStaysInsideItsRange_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("shownMaximum");
    QTest::addColumn<int>("shown");
    QTest::newRow("inside") << 8192 << 4096 << 8192 << 4096;
    QTest::newRow("past the end") << 512 << 513 << 512 << 512;
    QTest::newRow("negative") << 512 << -1 << 512 << 0;
    // A QProgressBar with a maximum of 0 shows a moving busy bar, so the range is raised to 1.
    QTest::newRow("empty range is no busy bar") << 0 << 0 << 1 << 0;
    // The range becomes 1, and the value 3 is then cut to that new maximum.
    QTest::newRow("negative range") << -5 << 3 << 1 << 1;
}

void TestWindowHost::progressStaysInsideItsRange()
{
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, shownMaximum);
    QFETCH(int, shown);
    Fixture f;
    // Inside a command, range and value are both pending until the end and must be drawn so that
    // they fit each other.
    f.host.beginCommand();
    f.host.setProgressMaximum(maximum);
    f.host.setProgressValue(value);
    f.host.endCommand();
    QCOMPARE(f.view.maximum, shownMaximum);
    QCOMPARE(f.view.value, shown);
}

// The value 8000 is still waiting when the range shrinks to 10. It has to be dropped: cut to fit,
// it would show 10, a full bar for work not yet begun.
void TestWindowHost::aValueForTheOldRangeDoesNotLandInTheNew()
{
    Fixture f;
    f.host.setProgressMaximum(8192);
    f.host.beginCommand();
    f.host.setProgressValue(8000);
    f.host.setProgressMaximum(10);
    f.host.endCommand();
    QCOMPARE(f.view.maximum, 10);
    QCOMPARE(f.view.value, 0);
}

void TestWindowHost::failureBoxComesAfterTheStatusItExplains_data()
{
    // Chooses which of the three boxes the test opens; `call` is the entry that box leaves in the
    // view.
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("call");
    QTest::newRow("avisoerror") << 0 << "box";
    QTest::newRow("aviso") << 1 << "aviso Datos fuera de la memoria";
    QTest::newRow("pregunta") << 2 << "pregunta Datos fuera de la memoria";
}

void TestWindowHost::failureBoxComesAfterTheStatusItExplains()
{
    QFETCH(int, box);
    QFETCH(QString, call);
    Fixture f;
    // Set to yes, so that the test also sees the answer come back through the host.
    f.view.answer = true;
    f.host.beginCommand();
    f.host.setStatus("E R R O R  en la  C O N E C C I O N ...");
    f.host.appendLog("... Coneccion Erronea!!!");
    if (box == 0)
        f.host.avisoerror();
    else if (box == 1)
        f.host.aviso("Datos fuera de la memoria", "texto");
    else
        QVERIFY(f.host.pregunta("Datos fuera de la memoria", "texto"));
    // Compared before endCommand(), which would draw the pending reports anyway. Here it must be
    // the box that brings them out, ahead of itself.
    QCOMPARE(f.view.calls, (QStringList{"status E R R O R  en la  C O N E C C I O N ...",
                                        "log ... Coneccion Erronea!!!", call}));
    f.host.endCommand();
}

// A QCoreApplication is enough, as no widget is made, and the test runs without a display.
QTEST_GUILESS_MAIN(TestWindowHost)
#include "tst_windowhost.moc"

// A board's commands on a worker thread against at28sim on a pty: the host
// hears exactly what it hears when the command runs on its own thread, in the
// same order, on its own thread, and `finished` after all of it.

#include "common/simboard.h"
#include "image/intelhexline.h"
#include "image/memoryimage.h"
#include "link/boardworker.h"
#include "link/serialportline.h"

#include <QtTest>

#include <atomic>
#include <memory>

using namespace at28;

namespace {

// Every call in one list, and whether any came on another thread.
class SequenceHost : public CommandHost {
public:
    QStringList calls;
    bool offThread = false;

    void setStatus(const QString& text) override { note(QStringLiteral("status ") + text); }
    void setProgressMaximum(int maximum) override { note(QStringLiteral("max %1").arg(maximum)); }
    void setProgressValue(int value) override { note(QStringLiteral("value %1").arg(value)); }
    void appendLog(const QString& line) override { note(QStringLiteral("log ") + line); }
    QString timeOfDay() const override { return QStringLiteral("12:00:00"); }
    void avisoerror() override { note(QStringLiteral("aviso")); }
    // A box stands open while its event loop runs, as a modal box's does.
    void aviso(const QString& title, const QString&) override
    {
        note(QStringLiteral("box ") + title);
        QTest::qWait(boxOpenMs);
        if (jobEnded && *jobEnded)
            note(QStringLiteral("the command went on behind the box"));
        note(QStringLiteral("box closed"));
    }
    void keepAlive() override {}
    int boxOpenMs = 0;
    const std::atomic<bool>* jobEnded = nullptr;

private:
    void note(const QString& call)
    {
        offThread = offThread || QThread::currentThread() != qApp->thread();
        calls << call;
    }
};

std::unique_ptr<MemoryImage> smallImage()
{
    auto image = std::make_unique<MemoryImage>();
    image->textoarchivo = ":0401200001020304D1\r\n:00000001FF\r\n";
    ponerenvector(*image);
    return image;
}

// Runs job on a worker over board and waits for `finished`, which is noted
// in the host's calls where it came; the outcome.
CommandOutcome runOnWorker(SimBoard& board, SequenceHost& host, const BoardWorker::Job& job)
{
    BoardWorker worker(board.linkPath(), host);
    QSignalSpy finished(&worker, &BoardWorker::finished);
    QObject::connect(&worker, &BoardWorker::finished, [&host] { host.calls << QStringLiteral("finished"); });
    if (!worker.start(job) || !finished.wait(120000))
        return CommandOutcome::ProbeFailed;
    return finished.first().first().value<CommandOutcome>();
}

}  // namespace

class TestBoardWorker : public QObject {
    Q_OBJECT

private slots:
    void sameCallsAsOnTheHostThread_data();
    void sameCallsAsOnTheHostThread();
    void oneCommandAtATime();
    void destroyedWhileACommandRuns();
    void boxHoldsTheCommand();
};

void TestBoardWorker::sameCallsAsOnTheHostThread_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("faults");
    QTest::newRow("read") << "read" << QStringList();
    QTest::newRow("program") << "program" << QStringList();
    QTest::newRow("verify with a difference") << "verify" << QStringList{"--fault", "wrong-echo:8"};
    QTest::newRow("silent board: the box") << "program" << QStringList{"--fault", "silent"};
    QTest::newRow("silent in the middle") << "read" << QStringList{"--fault", "silent-after:300"};
}

void TestBoardWorker::sameCallsAsOnTheHostThread()
{
    QFETCH(QString, command);
    QFETCH(QStringList, faults);
    const auto image = smallImage();
    ReadImage read;
    auto job = [&](ChipCommands& c) {
        if (command == "read") {
            c.leer(read, {});
            return c.lastOutcome();
        }
        return command == "program" ? c.grabar(*image) : c.verificar(*image);
    };

    SimBoard direct(faults);
    QVERIFY2(direct.start(), qPrintable(direct.errorString()));
    SequenceHost here;
    SerialPortLine line(direct.linkPath());
    SerialLink link(line);
    ChipCommands commands(link, here);
    const CommandOutcome expected = job(commands);

    SimBoard threaded(faults);
    QVERIFY2(threaded.start(), qPrintable(threaded.errorString()));
    SequenceHost there;
    const CommandOutcome outcome = runOnWorker(threaded, there, [&](BoardSession& s) { return job(s.commands); });

    QCOMPARE(outcome, expected);
    QVERIFY(!there.offThread);
    QCOMPARE(there.calls.count(QStringLiteral("finished")), 1);
    QCOMPARE(there.calls.last(), QStringLiteral("finished"));
    there.calls.removeLast();
    // Each board has its own pty; the lines that name it differ only there.
    there.calls.replaceInStrings(threaded.linkPath(), direct.linkPath());
    QCOMPARE(there.calls, here.calls);
}

// A second command is refused while one runs and taken once `finished` came.
void TestBoardWorker::oneCommandAtATime()
{
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    SequenceHost host;
    BoardWorker worker(board.linkPath(), host);
    QSignalSpy finished(&worker, &BoardWorker::finished);
    ReadImage read;
    auto readJob = [&read](BoardSession& s) {
        s.commands.leer(read, {});
        return s.commands.lastOutcome();
    };
    QVERIFY(worker.start(readJob));
    QVERIFY(worker.busy());
    QVERIFY(!worker.start(readJob));
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!worker.busy());
    QCOMPARE(host.calls.count(QStringLiteral("log 12:00:00... Lectura Concluida!!!")), 1);

    QVERIFY(worker.start(readJob));
    QVERIFY(finished.wait(120000));
    QCOMPARE(finished.last().first().value<CommandOutcome>(), CommandOutcome::Completed);
    QCOMPARE(host.calls.count(QStringLiteral("log 12:00:00... Lectura Concluida!!!")), 2);
}

// The worker waits for its command to end, and nothing of it reaches the
// host once the worker is gone.
void TestBoardWorker::destroyedWhileACommandRuns()
{
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    SequenceHost host;
    const auto image = smallImage();
    {
        BoardWorker worker(board.linkPath(), host);
        QVERIFY(worker.start([&image](BoardSession& s) { return s.commands.grabar(*image); }));
    }
    const int heard = int(host.calls.size());
    QCoreApplication::processEvents();
    QCOMPARE(int(host.calls.size()), heard);
    QCOMPARE(board.chip().mid(0x120, 4), QByteArray("\x01\x02\x03\x04"));
}

// A box the command raises holds it, as on the host's own thread: the command
// goes on, and what it reports afterwards, its end included, comes, only once
// the box is closed, though the box's own event loop delivers what is queued.
void TestBoardWorker::boxHoldsTheCommand()
{
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    auto image = std::make_unique<MemoryImage>();
    // 0000 and 2000 are one cell of the chip: the file is refused with a box.
    image->textoarchivo = ":0100000011EE\r\n:0120000022BD\r\n:00000001FF\r\n";
    QCOMPARE(ponerenvector(*image), ReadOutcome::Loaded);
    SequenceHost host;
    std::atomic<bool> jobEnded{false};
    host.boxOpenMs = 300;
    host.jobEnded = &jobEnded;
    const CommandOutcome outcome = runOnWorker(board, host, [&image, &jobEnded](BoardSession& s) {
        const CommandOutcome refused = s.commands.grabar(*image);
        jobEnded = true;
        return refused;
    });
    QCOMPARE(outcome, CommandOutcome::Refused);
    const int box = int(host.calls.indexOf(QStringLiteral("box Datos fuera de la memoria")));
    QVERIFY2(box >= 0, qPrintable(host.calls.join('\n')));
    QCOMPARE(host.calls.mid(box + 1), (QStringList{QStringLiteral("box closed"), QStringLiteral("finished")}));
    QCOMPARE(board.chip().at(0), '\xFF');
}

QTEST_GUILESS_MAIN(TestBoardWorker)
#include "tst_boardworker.moc"

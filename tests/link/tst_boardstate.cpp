// One process per board, and what a process leaves the next about the board,
// through SerialPortLine on at28sim's real pty: the lock meets every name of
// the device, a lock file left by a dead process is no reason to fail, and
// the quiet time is asked for only after a command that left the board out
// of step. The state files live in a private runtime folder.

#include "link/boardstate.h"
#include "link/seriallink.h"
#include "link/serialportline.h"
#include "common/simboard.h"

#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace at28;

class TestBoardState : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oneLockForEveryName_data();
    void oneLockForEveryName();
    void sameDevice_data();
    void sameDevice();
    void quietOnlyAfterAnUnsettledEnd_data();
    void quietOnlyAfterAnUnsettledEnd();
    void deadHolderMarkCountsFromItsFinding();
    void lockFileOfADeadProcessIsTakenOver();

private:
    // A name beside the board's link that leads to the same device.
    QString alias(const SimBoard& board, const QString& name);

    QTemporaryDir m_runtime;
    QTemporaryDir m_dir;
};

void TestBoardState::initTestCase()
{
    QVERIFY(m_runtime.isValid());
    QVERIFY(m_dir.isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
}

QString TestBoardState::alias(const SimBoard& board, const QString& name)
{
    const QString path = m_dir.filePath(name);
    QFile::remove(path);
    return QFile::link(board.linkPath(), path) ? path : QString();
}

void TestBoardState::oneLockForEveryName_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the same name") << false;
    QTest::newRow("a link to the device") << true;
}

void TestBoardState::oneLockForEveryName()
{
    QFETCH(bool, throughLink);
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString second = throughLink ? alias(board, QStringLiteral("by-id")) : board.linkPath();
    QVERIFY(!second.isEmpty());
    SerialPortLine first(board.linkPath());
    QString reason;
    QVERIFY2(first.open(&reason), qPrintable(reason));

    SerialPortLine other(second);
    QVERIFY(!other.open(&reason));
    QCOMPARE(reason, inUseText(second, ::getpid()));
    QVERIFY(isInUseText(reason));
    const QString box = avisoerrorText(second, reason);
    QVERIFY2(box.endsWith(QStringLiteral("\r\n\r\n") + reason), qPrintable(box));

    first.close();
    QVERIFY2(other.open(&reason), qPrintable(reason));
    other.close();
}

void TestBoardState::sameDevice_data()
{
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("the same name") << QStringLiteral("board") << true;
    QTest::newRow("a link") << QStringLiteral("link") << true;
    QTest::newRow("another device") << QStringLiteral("other") << false;
    QTest::newRow("no such name") << QStringLiteral("missing") << false;
}

void TestBoardState::sameDevice()
{
    QFETCH(QString, second);
    QFETCH(bool, same);
    SimBoard board;
    SimBoard other;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    const QString names[] = {board.linkPath(), alias(board, QStringLiteral("link")), other.linkPath(),
                             m_dir.filePath(QStringLiteral("missing"))};
    const QStringList rows{"board", "link", "other", "missing"};
    QCOMPARE(at28::sameDevice(board.linkPath(), names[rows.indexOf(second)]), same);
}

void TestBoardState::quietOnlyAfterAnUnsettledEnd_data()
{
    QTest::addColumn<bool>("sent");
    QTest::addColumn<bool>("unsettled");
    QTest::addColumn<bool>("quiet");
    QTest::newRow("a clean command") << true << false << false;
    QTest::newRow("a command left out of step") << true << true << true;
    QTest::newRow("an open that sent nothing") << false << false << false;
}

// The next process is this one's next line: the state is the file's.
void TestBoardState::quietOnlyAfterAnUnsettledEnd()
{
    QFETCH(bool, sent);
    QFETCH(bool, unsettled);
    QFETCH(bool, quiet);
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    {
        SerialPortLine line(board.linkPath());
        SerialLink link(line);
        QVERIFY(link.serial(nullptr));
        if (sent)
            QCOMPARE(link.comunicar(std::uint8_t('c')).text(), QByteArray("c"));
        if (unsettled)
            link.leftOutOfStep();
        link.close();
    }
    QElapsedTimer since;
    since.start();
    SerialPortLine next(alias(board, QStringLiteral("next")));
    QVERIFY(next.open(nullptr));
    const int left = next.quietLeftMs();
    QVERIFY(left <= kBoardQuietMs + kQuietMarginMs);
    // Only a machine too loaded to reach here within the board's second
    // could have seen that quiet time run out already.
    if (quiet && since.elapsed() < kBoardQuietMs)
        QVERIFY(left > 0);
    if (!quiet)
        QCOMPARE(left, 0);
    next.close();
    // Once it has waited, the board answers in step.
    SerialPortLine after(board.linkPath());
    SerialLink link(after);
    QVERIFY(link.serial(nullptr));
    QCOMPARE(after.quietLeftMs(), 0);
    QCOMPARE(link.comunicar(std::uint8_t('c')).text(), QByteArray("c"));
}

// A process killed while it spoke to the board leaves its "busy" mark; the
// one that finds it counts the quiet time from then, and a process killed
// while it waited leaves that count alone.
void TestBoardState::deadHolderMarkCountsFromItsFinding()
{
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const pid_t child = ::fork();
    if (child == 0) {
        BoardClaim claim;
        if (!claim.claim(board.linkPath(), nullptr) || !claim.held())
            ::_exit(1);
        claim.sending();
        ::kill(::getpid(), SIGKILL);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));

    SerialPortLine finder(board.linkPath());
    QVERIFY(finder.open(nullptr));
    const qint64 found = bootClockMs();
    QVERIFY(finder.quietLeftMs() > 0);
    finder.close();  // it only waited: the count stays where it began
    QThread::msleep(50);  // a count begun again would show these as more left
    SerialPortLine later(board.linkPath());
    QVERIFY(later.open(nullptr));
    const qint64 left = later.quietLeftMs();
    QVERIFY(left <= found + kBoardQuietMs + kQuietMarginMs - bootClockMs() + 1);
    later.close();
    SerialPortLine after(board.linkPath());
    SerialLink link(after);
    QVERIFY(link.serial(nullptr));
    QCOMPARE(link.comunicar(std::uint8_t('c')).text(), QByteArray("c"));
}

void TestBoardState::lockFileOfADeadProcessIsTakenOver()
{
    SimBoard board;
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    // A child that has ended names a process that is gone.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    QCOMPARE(::waitpid(child, nullptr, 0), child);
    QString name = board.linkPath();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    // Written as another host's would be, which QSerialPort alone would not take over.
    const QString lockFile = QStringLiteral("/var/lock/LCK..") + name;
    QFile file(lockFile);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    file.write(QByteArray::number(child) + "\nat28prog\nelsewhere\n");
    file.close();
    SerialPortLine line(board.linkPath());
    QString reason;
    const bool opened = line.open(&reason);
    line.close();
    QFile::remove(lockFile);
    QVERIFY2(opened, qPrintable(reason));
}

QTEST_GUILESS_MAIN(TestBoardState)
#include "tst_boardstate.moc"

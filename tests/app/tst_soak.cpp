// Two hundred reads and verifies of a programmed chip on the simulated
// board: every result checked, and the program's memory must not grow with
// the number of commands. Labelled "soak"; not part of the default run.

#include "appfixture.h"
#include "simboard.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace at28;
using namespace at28test;

namespace {

long residentKiB()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

QByteArray chipFile(QByteArray& chip)
{
    chip.resize(8192);
    QByteArray file;
    for (int a = 0; a < 8192; a += 16) {
        int sum = 16 + (a >> 8) + (a & 0xFF);
        QByteArray line = ":10" + QByteArray::number(a, 16).rightJustified(4, '0').toUpper() + "00";
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t v = std::uint8_t((a + i) * 13 + (a >> 4));
            chip[a + i] = char(v);
            sum += v;
            line += QByteArray::number(v, 16).rightJustified(2, '0').toUpper();
        }
        file += line + QByteArray::number((-sum) & 0xFF, 16).rightJustified(2, '0').toUpper() + "\r\n";
    }
    return file + ":00000001FF\r\n";
}

}  // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void readAndVerifyCycles();
};

void TestSoak::readAndVerifyCycles()
{
    QByteArray chip;
    const QByteArray file = chipFile(chip);
    SimBoard board;
    board.setChip(chip);
    QVERIFY(board.start());
    RecordingDialogs dialogs;
    RecordingShell shell;
    MainWindow window(board.linkPath(), dialogs, shell);
    window.mostrar();
    QTemporaryDir dir;
    QFile f(dir.filePath("chip.hex"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(file);
    f.close();
    dialogs.openAnswers << f.fileName();
    window.abrir_Click();

    long settled = 0;
    for (int cycle = 1; cycle <= 200; ++cycle) {
        const int from = logLines(window).size();
        window.leer_Click();
        window.verificar_Click();
        const QStringList lines = logLines(window).mid(from);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(untimed(lines[1]), "... Lectura Concluida!!!");
        QCOMPARE(untimed(lines[3]), "... Termina Verificacion!!!");
        for (int a : {0, 1234, 8191})
            QCOMPARE(window.readImage().vectorleido[a], std::int16_t(std::uint8_t(chip[a])));
        if (cycle == 20)
            settled = residentKiB();
    }
    QVERIFY(dialogs.messages.isEmpty());
    const long end = residentKiB();
    // The log keeps its lines (a few kilobytes); anything more is a leak.
    QVERIFY2(end - settled < 4096, qPrintable(QString("RSS %1 KiB after 20 cycles, %2 KiB after 200").arg(settled).arg(end)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"

// Two hundred reads and verifies of a programmed chip on the simulated
// board: every result checked, and the program's memory must not grow with
// the number of commands. Labelled "soak"; not part of the default run.

#include "appfixture.h"

#include <QFile>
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

QByteArray pattern()
{
    QByteArray chip(8192, '\0');
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a * 13 + (a >> 4)) & 0xFF);
    return chip;
}

}  // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void readAndVerifyCycles();
};

void TestSoak::readAndVerifyCycles()
{
    const QByteArray chip = pattern();
    WindowFixture f({}, chip);
    MainWindow& window = *f.window;
    f.loadText(fileOf(chip));

    long settled = 0;
    for (int cycle = 1; cycle <= 200; ++cycle) {
        const int from = logLines(window).size();
        window.leer_Click();
        window.verificar_Click();
        const QStringList lines = logLines(window).mid(from);
        // Each command's connection, mode, end and checksum lines, and the
        // verify's verdict.
        QCOMPARE(lines.size(), 9);
        QCOMPARE(untimed(lines[1]), "... Modo clasico a 9600 baudios");
        QCOMPARE(untimed(lines[2]), "... Lectura Concluida!!!");
        QCOMPARE(untimed(lines[6]), "... Termina Verificacion!!!");
        QCOMPARE(untimed(lines[7]), "... Verificacion correcta: 8192 Bytes iguales");
        QCOMPARE(untimed(lines[3]), untimed(lines[8]));
        for (int a : {0, 1234, 8191})
            QCOMPARE(window.readImage().vectorleido[a], std::int16_t(std::uint8_t(chip[a])));
        if (cycle == 20)
            settled = residentKiB();
    }
    QVERIFY(f.dialogs.messages.isEmpty());
    const long end = residentKiB();
    // The log keeps its lines (a few kilobytes); anything more is a leak.
    QVERIFY2(end - settled < 4096, qPrintable(QString("RSS %1 KiB after 20 cycles, %2 KiB after 200").arg(settled).arg(end)));
}

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"

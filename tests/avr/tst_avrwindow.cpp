// The program's window, offscreen, against the board as built: the firmware's
// own hex file on the simulated ATmega328P behind a pty. A user's whole job:
// start-up probe, load a full 8 KB file, program a chip that arrives locked,
// read it back, save what was read, load the saved file and verify with it;
// and the two side files of the "Ver" menu stand beside the program.
// The simulator runs with --fast here: the board's own waits (the line, the
// write cycles) take no real time, its waits for the program still do, so the
// firmware's timing is what it is on the bench (tst_avrlink keeps a real
// board's pace throughout and measures it).

#include "avrsim.h"
#include "app/desktopshell.h"
#include "app/dialogs.h"
#include "app/mainwindow.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace at28;

namespace {

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip

class AnsweringDialogs : public Dialogs {
public:
    QStringList messages;  // titles of the message boxes shown
    QStringList answers;   // paths for the next open or save dialogs

    void message(QWidget*, const QString& title, const QString&, Icon) override { messages << title; }
    bool showOpen(QWidget*, CommonDialog& d) override { return answer(d); }
    bool showSave(QWidget*, CommonDialog& d) override { return answer(d); }

private:
    bool answer(CommonDialog& d) {
        if (answers.isEmpty())
            return false;
        d.fileName = answers.takeFirst();
        d.fileTitle = d.fileName.section('/', -1);
        return true;
    }
};

class RecordingShell : public DesktopShell {
public:
    QStringList opened;
    bool open(const QString& path) override
    {
        opened << path;
        return true;
    }
};

QByteArray chipPattern() {
    QByteArray bytes(kChipSize, 0);
    for (int a = 0; a < kChipSize; ++a)
        bytes[a] = char((a * 151 + (a >> 7) * 3 + 0x42) & 0xFF);
    return bytes;
}

QByteArray hexRecord(int address, const QByteArray& data) {
    int sum = int(data.size()) + (address >> 8) + (address & 0xFF);
    for (char c : data)
        sum += std::uint8_t(c);
    return (":" + QByteArray::number(int(data.size()), 16).rightJustified(2, '0') +
            QByteArray::number(address, 16).rightJustified(4, '0') + "00" + data.toHex() +
            QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0'))
               .toUpper() +
           "\r\n";
}

QByteArray fileOf(const QByteArray& chip) {
    QByteArray text;
    for (int a = 0; a < chip.size(); a += 16)
        text += hexRecord(a, chip.mid(a, 16));
    return text + ":00000001FF\r\n";
}

QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The report log's lines after `from`, each from its first "..." on.
QStringList linesSince(const MainWindow& w, int from) {
    QStringList lines = w.informe().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QStringList out;
    for (int i = from; i < lines.size(); ++i)
        out << lines[i].mid(std::max(0, int(lines[i].indexOf(QStringLiteral("...")))));
    return out;
}

int logSize(const MainWindow& w) { return int(w.informe().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size()); }

}  // namespace

class TestAvrWindow : public QObject {
    Q_OBJECT

private slots:
    void wholeJobOnALockedChip();
    void sideFilesStandBesideTheProgram();
};

void TestAvrWindow::wholeJobOnALockedChip() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    AvrSim sim(dir.path());
    QVERIFY2(sim.start({"--locked", "--fast"}), qPrintable(sim.errorString()));
    AnsweringDialogs dialogs;
    RecordingShell shell;
    MainWindow window(sim.linkPath(), dialogs, shell);
    window.setSalir([] {});
    window.mostrar();
    QVERIFY(window.informe().contains(QStringLiteral("Programador..... C O N E C T A D O !!!!")));

    const QByteArray chip = chipPattern();
    dialogs.answers << write(dir, "full.hex", fileOf(chip));
    window.abrir_Click();

    int from = logSize(window);
    window.grabar_Click();
    QCOMPARE(linesSince(window, from),
             QStringList({"... Coneccion Exitosa .........Gravando!!!", "... Modo rapido a 500000 baudios",
                          "... Grabacion Exitosa!!!"}));
    QCOMPARE(window.panelText(1), QString("G R A V A C I O N    E X I T O S A ...!!!"));

    from = logSize(window);
    window.leer_Click();
    QCOMPARE(linesSince(window, from),
             QStringList({"... Coneccion Exitosa!!!........Leyendo", "... Modo rapido a 500000 baudios",
                          "... Lectura Concluida!!!",
                          "... Suma = EF00   CRC32 = 0xF6735258 (0000-1FFF)"}));
    for (int a = 0; a < kChipSize; ++a)
        QCOMPARE(window.readImage().vectorleido[a], std::int16_t(std::uint8_t(chip[a])));

    const QString saved = dir.filePath("saved.hex");
    dialogs.answers << saved;
    window.guardar_Click();
    QCOMPARE(readAll(saved), QByteArray::fromStdString(window.readImage().textoleido) + ":00000001FF\r\n");

    dialogs.answers << saved;
    window.abrir_Click();
    from = logSize(window);
    window.verificar_Click();
    QCOMPARE(linesSince(window, from),
             QStringList({"... Coneccion Exitosa!!!........Verificando", "... Modo rapido a 500000 baudios",
                          "... Termina Verificacion!!!", "... Verificacion correcta: 8192 Bytes iguales",
                          "... Suma = EF00   CRC32 = 0xF6735258 (0000-1FFF)"}));
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join(", ")));

    const AvrSim::Report report = sim.stop();
    QVERIFY2(report.value("violations") == "0", qPrintable(sim.output()));
    QCOMPARE(report.value("late_replies"), QString("0"));
    QCOMPARE(report.value("protection"), QString("off"));
    QCOMPARE(readAll(sim.chipPath()), chip);
}

// What "El_circuito" and "Programa" hand to the desktop: the picture opens as
// an image large enough to read at 100 %, and the firmware file (the one
// at28sim-avr runs unless told otherwise) is there.
void TestAvrWindow::sideFilesStandBesideTheProgram() {
    AnsweringDialogs dialogs;
    RecordingShell shell;
    MainWindow window(QStringLiteral("/nonexistent/ttyAT28"), dialogs, shell);
    window.setSalir([] {});
    window.opcionel_circuito_Click();
    window.opcionprograma_Click();
    QCOMPARE(shell.opened.size(), 2);
    QCOMPARE(shell.opened[0], QCoreApplication::applicationDirPath() + "/circuito/Eeprog.bmp");
    const QImage picture(shell.opened[0]);
    QVERIFY2(!picture.isNull(), qPrintable(shell.opened[0]));
    QVERIFY(picture.width() >= 1280 && picture.height() >= 800);
    QCOMPARE(shell.opened[1], QCoreApplication::applicationDirPath() + "/circuito/at28c64b.hex");
    const QByteArray firmware = readAll(shell.opened[1]);
    QVERIFY(firmware.startsWith(':'));
    QVERIFY(firmware.endsWith(":00000001FF\r\n"));
}

QTEST_MAIN(TestAvrWindow)
#include "tst_avrwindow.moc"

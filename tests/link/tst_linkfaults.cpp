// The faults of the line's far end that must never pass for a good command,
// through at28prog as a process on a pty whose other side is a misbehaving
// at28sim: a loopback that echoes every byte, a board that sends a byte more
// than asked, a chip that refuses a page, a blank check whose count lies, and
// the fast stream's own hiccups that are asked again.

#include "common/simboard.h"

#include <QtTest>

namespace {

// Runs at28prog as a child process against a simulated board started with one chosen fault, then
// judges the run by its exit code and by what it printed. Both tests are table driven: a `_data`
// slot fills the rows, and the slot of the same name runs once per row. A row gets a fresh
// temporary home, a chip with known contents and a started board, whose link path is handed to the
// program as `--port`. The first test wants a failure with the right words and no saved file; the
// second wants success, proved on the saved file or on the chip itself.
constexpr int kChipSize = 8192;
constexpr int kRunTimeoutMs = 120000;

// The defaults stand for a run that gave no usable result: -1 matches no row, since the tables
// expect 1 and the second test expects 0.
struct Run {
    int exitCode = -1;
    QByteArray output;  // standard output and error together
};

// at28prog with a settings folder of its own, so nothing remembered counts.
Run at28prog(const QStringList& arguments, const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child inherits neither a display nor a Qt platform choice from whoever runs the tests,
    // so it behaves the same on a desktop and on a headless machine.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), home);
    // Set along with HOME because an inherited XDG_CONFIG_HOME would take precedence over
    // HOME/.config and bring the user's own settings back in.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A read from standard input meets end of file at once instead of waiting for a key until the
    // timeout.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(simprocess::executable(QStringLiteral("at28prog")), arguments);
    Run run;
    // Also false when the program could not be started, so a missing executable ends here too,
    // with -1 and empty output.
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        // Lets the killed child finish before the QProcess is destroyed.
        process.waitForFinished();
        return run;
    }
    // After a crash exitCode() means nothing, so it is replaced by -1 and cannot pass for an
    // expected failure.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAll();
    return run;
}

// 16-byte Intel HEX records of `data` from `address`, and the end record.
QByteArray intelHex(int address, const QByteArray& data)
{
    QByteArray text;
    for (int at = 0; at < data.size(); at += 16) {
        const QByteArray chunk = data.mid(at, 16);
        const int a = address + at;
        // The checksum covers count, address and data; the record type is 00 and adds nothing. The
        // first record of 16 bytes at 0080 starts from 10 + 00 + 80 = 90 hex.
        int sum = int(chunk.size()) + (a >> 8) + (a & 0xFF);
        QByteArray line = QByteArray::number(int(chunk.size()), 16).rightJustified(2, '0')
            + QByteArray::number(a, 16).rightJustified(4, '0') + "00";
        for (char c : chunk) {
            sum += std::uint8_t(c);
            // The cast keeps a byte from 80 up from turning negative where char is signed, which
            // would not print as two digits.
            line += QByteArray::number(int(std::uint8_t(c)), 16).rightJustified(2, '0');
        }
        // Two's complement of the sum's low byte. The outer mask matters when that byte is 00:
        // 0x100 would otherwise print as three digits.
        line += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
        text += ':' + line.toUpper() + "\r\n";
    }
    return text + ":00000001FF\r\n";
}

// The `i >> 4` term makes neighbouring stretches of 256 bytes differ; the pattern repeats only
// after 4096. Within 4096 bytes each value occurs exactly 16 times, whatever the seed, so a full
// chip holds 32 bytes of FF. The lying blank check row depends on that count.
QByteArray pattern(int size, int seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 29 + seed * 7 + (i >> 4)) & 0xFF);
    return bytes;
}

const QByteArray kEchoLine = "devuelve cada byte enviado: no hay un programador, sino un eco "
                             "(conector en bucle o adaptador semiduplex)";

}  // namespace

class TestLinkFaults : public QObject {
    Q_OBJECT
private slots:
    void faultIsNamed_data();
    void faultIsNamed();
    void fastHiccupsAreAskedAgain_data();
    void fastHiccupsAreAskedAgain();
};

// A row gives its values in the order of the columns. `{file}` and `{out}` are placeholders, since
// the real paths exist only once the test has made its temporary folder.
void TestLinkFaults::faultIsNamed_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QStringList>("command");  // {file}: a program file of 256 bytes at 0080
    QTest::addColumn<bool>("chipHoldsData");   // else erased
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QList<QByteArray>>("said");
    QTest::addColumn<QList<QByteArray>>("notSaid");

    // The closing words of the commands when all went well. "Memoria no vacia" does not contain
    // "Memoria vacia", so a plain substring search tells the two verdicts apart.
    const QList<QByteArray> success{"Grabacion Exitosa!!!", "Verificacion correcta", "Lectura Concluida!!!",
                                    "Memoria vacia", "Borrado correcto"};
    const QList<QByteArray> fastSuccess{"Grabacion Exitosa!!!", "Verificacion correcta", "Lectura Concluida!!!"};
    // For a refused page: the board is there and answering, so the program must neither blame the
    // connection nor report a good write.
    const QList<QByteArray> noBox{"no responde", "Posibles Causas", "Grabacion Exitosa!!!"};
    const QStringList echo{"--fault", "echo"};

    QTest::newRow("echo, write") << echo << QStringList{"write", "{file}"} << false << 1
                                 << QList<QByteArray>{kEchoLine} << success;
    QTest::newRow("echo, read") << echo << QStringList{"read", "{out}"} << false << 1
                                << QList<QByteArray>{kEchoLine} << success;
    QTest::newRow("echo, verify") << echo << QStringList{"verify", "{file}"} << false << 1
                                  << QList<QByteArray>{kEchoLine} << success;
    QTest::newRow("echo, blank") << echo << QStringList{"blank"} << false << 1 << QList<QByteArray>{kEchoLine}
                                 << success;
    // Classic only, the write blocks cannot tell an echo from a board; the
    // verify after them can.
    QTest::newRow("echo, classic write") << echo << QStringList{"write", "{file}", "--classic"} << false << 1
                                         << QList<QByteArray>{kEchoLine, "Modo clasico a 9600 baudios"}
                                         << QList<QByteArray>{"Verificacion correcta"};
    QTest::newRow("echo, classic read") << echo << QStringList{"read", "{out}", "--classic"} << false << 1
                                        << QList<QByteArray>{kEchoLine} << success;
    QTest::newRow("echo, classic blank") << echo << QStringList{"blank", "--classic"} << false << 1
                                         << QList<QByteArray>{kEchoLine} << success;
    QTest::newRow("echo, classic erase") << echo << QStringList{"erase", "--classic"} << false << 1
                                         << QList<QByteArray>{kEchoLine} << success;

    // Bytes counted from 1: the probe, the read's "c", then 21 per block.
    QTest::newRow("stray byte, classic read")
        << QStringList{"--fault", "stray:500"} << QStringList{"read", "{out}", "--classic"} << true << 1
        << QList<QByteArray>{"Lectura Interrumpida!!! Respuesta de mas del programador en la direccion 0179"}
        << success;
    // The file makes 16 blocks of 21 bytes, so byte 60 falls in the third block, while 500 would
    // lie past the end of the verify. The expected text stops before the address, which leaves it
    // open.
    QTest::newRow("stray byte, classic verify")
        << QStringList{"--fault", "stray:60"} << QStringList{"verify", "{file}", "--classic"} << false << 1
        << QList<QByteArray>{"Verificacion Interrumpida!!! Respuesta de mas del programador en la direccion"}
        << success;
    QTest::newRow("stray byte, classic write")
        << QStringList{"--fault", "stray:60"} << QStringList{"write", "{file}", "--classic"} << false << 1
        << QList<QByteArray>{"Grabacion Interrumpida!!! Respuesta de mas del programador en la direccion"}
        << success;
    // Blank reads the whole chip, 2 + 512 * 21 = 10754 bytes, so byte 8000 falls well inside. The
    // chip really is erased here, yet the interrupted check must not say so.
    QTest::newRow("stray byte, classic blank")
        << QStringList{"--fault", "stray:8000"} << QStringList{"blank", "--classic"} << false << 1
        << QList<QByteArray>{"Comprobacion Interrumpida!!! Respuesta de mas del programador en la direccion"}
        << success;

    // Page 3 is 00C0..00FF: the file covers it.
    QTest::newRow("refused page, fast write")
        << QStringList{"--fault", "refuse-page:3"} << QStringList{"write", "{file}"} << false << 1
        << QList<QByteArray>{"Modo rapido a", "00C0 a 00FF  Pagina no confirmada por el programador",
                             "Grabacion con Errores!!! 64 Bytes no confirmados"}
        << noBox;
    // Unlike the fast row above, this one fixes neither the range nor the number of unconfirmed
    // bytes.
    QTest::newRow("refused page, classic write")
        << QStringList{"--fault", "refuse-page:3"} << QStringList{"write", "{file}", "--classic"} << false << 1
        << QList<QByteArray>{"Grabacion con Errores!!!", "Bytes no confirmados"} << noBox;
    // The chip must hold data, or the refused page would already read FF and nothing would be left
    // unerased. The pattern's byte at 00C0 is EF, so the first leftover is the page's first byte.
    QTest::newRow("refused erase page, fast erase")
        << QStringList{"--fault", "refuse-page:3"} << QStringList{"erase"} << true << 1
        << QList<QByteArray>{"Modo rapido a", "00C0 a 00FF  Pagina no confirmada por el programador",
                             "Bytes sin borrar, el primero en la direccion 00C0"}
        << QList<QByteArray>{"no responde", "Posibles Causas", "Borrado correcto"};

    // The board's count of 0 has to be contradicted by the real contents: 8192 bytes less the 32
    // that the pattern sets to FF gives 8160, and byte 0000 holds 23.
    QTest::newRow("lying blank check")
        << QStringList{"--fault", "blank-lies"} << QStringList{"blank"} << true << 1
        << QList<QByteArray>{"Comprobacion Erronea!!! El programador cuenta 0 Bytes distintos de FF",
                             "Memoria no vacia: 8160 Bytes distintos de FF, el primero en la direccion 0000"}
        << QList<QByteArray>{"Memoria vacia"};
}

void TestLinkFaults::faultIsNamed()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QStringList, command);
    QFETCH(bool, chipHoldsData);
    QFETCH(int, exitCode);
    QFETCH(QList<QByteArray>, said);
    QFETCH(QList<QByteArray>, notSaid);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray chip = chipHoldsData ? pattern(kChipSize, 5) : QByteArray(kChipSize, char(0xFF));
    SimBoard board(simArgs);
    board.setChip(chip);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString file = home.filePath(QStringLiteral("program.hex"));
    QFile hex(file);
    QVERIFY(hex.open(QIODevice::WriteOnly));
    hex.write(intelHex(0x0080, pattern(256, 1)));
    // Closing flushes the file, so the child process finds it complete.
    hex.close();
    const QString out = home.filePath(QStringLiteral("read.hex"));
    // Acts on the row's fetched copy; commands without a placeholder stay as they are.
    command.replaceInStrings(QStringLiteral("{file}"), file);
    command.replaceInStrings(QStringLiteral("{out}"), out);

    const Run run = at28prog(command + QStringList{"--port", board.linkPath()}, home.path());

    QVERIFY2(run.exitCode == exitCode, run.output.constData());
    for (const QByteArray& line : said)
        QVERIFY2(run.output.contains(line), qPrintable(QString::fromLatin1(line + "\n--\n" + run.output)));
    for (const QByteArray& line : notSaid)
        QVERIFY2(!run.output.contains(line), qPrintable(QString::fromLatin1(line + "\n--\n" + run.output)));
    // Checked for all rows, though only those with `{out}` name this path to the program.
    QVERIFY2(!QFileInfo::exists(out), "a read that failed saves nothing");
}

void TestLinkFaults::fastHiccupsAreAskedAgain_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("said");

    QTest::newRow("a read block sent twice") << QStringList{"--fault", "dup-block:3"} << "read"
                                             << QByteArray("Lectura Concluida!!!");
    QTest::newRow("the first read block sent twice") << QStringList{"--fault", "dup-block:1"} << "read"
                                                     << QByteArray("Lectura Concluida!!!");
    QTest::newRow("a lost erase progress byte") << QStringList{"--fault", "lose-progress:5"} << "erase"
                                                << QByteArray("Borrado correcto");
    // The chip has 8192 / 64 = 128 pages, so 128 is the progress byte of the last page, with none
    // after it to show the gap.
    QTest::newRow("the last erase progress byte lost") << QStringList{"--fault", "lose-progress:128"} << "erase"
                                                       << QByteArray("Borrado correcto");
}

// The fast mode's stream out of step is asked again, and the command ends
// true to the chip.
void TestLinkFaults::fastHiccupsAreAskedAgain()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, command);
    QFETCH(QByteArray, said);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    // Patterned for both commands: a repeated or missing block shows up in a read, and an erase
    // has something to remove.
    const QByteArray chip = pattern(kChipSize, 9);
    SimBoard board(simArgs);
    board.setChip(chip);
    QVERIFY2(board.start(), qPrintable(board.errorString()));
    const QString out = home.filePath(QStringLiteral("chip.bin"));
    QStringList args{command};
    if (command == "read")
        args << out;
    const Run run = at28prog(args + QStringList{"--port", board.linkPath()}, home.path());

    QVERIFY2(run.exitCode == 0, run.output.constData());
    // Without this, a run made in classic mode could pass without touching the fast stream at all.
    QVERIFY2(run.output.contains("Modo rapido a"), run.output.constData());
    QVERIFY2(run.output.contains(said), run.output.constData());
    if (command == "read") {
        QFile saved(out);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The saved .bin is compared byte for byte with the chip, so a block kept twice fails on
        // length or contents.
        QCOMPARE(saved.readAll(), chip);
    } else {
        // Asks the simulated chip itself, not the program's word, whether every byte became FF.
        QCOMPARE(board.chip(), QByteArray(kChipSize, char(0xFF)));
    }
}

// Starts a QCoreApplication, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestLinkFaults)
#include "tst_linkfaults.moc"

// at28prog's commands run as a process, without a display, against at28sim on
// real ptys: what a script sees (the files, standard output and error, the
// exit code) and what the chip holds afterwards.

#include "common/simboard.h"

#include <QtTest>

#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <random>

namespace {

// 8192 bytes is 2000 hex, so cells run from 0000 to 1FFF, the size of the AT28C64B that serves
// when no chip is named. Expected lengths, progress totals and messages such as "8192 Bytes"
// follow from it; cases for other chips carry their own sizes.
constexpr int kChipSize = 8192;
// The exit codes a script can rely on. 0 means each board confirmed its command, 1 that a board
// failed or the chip did not match, 2 that the arguments, a file or a refused question stopped the
// command. The tables below compare against these names.
constexpr int kDone = 0;
constexpr int kBoardFailed = 1;
constexpr int kUsage = 2;
// Four minutes for one process. It has to cover the slowest case, a whole chip written and read
// back in the classic protocol, yet still end a run that hangs.
constexpr int kRunTimeoutMs = 240000;

struct Run {
    // Stays -1 when the process timed out or crashed. None of the expected codes is -1, so the
    // comparison in the calling test fails instead of taking the missing code for success.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The settings at28prog reads: a folder of this test run's own, so that no
// port or choice remembered on the machine (or by another test) is used.
QTemporaryDir& configHome()
{
    // Made on the first call and removed when the test program ends. Runs given this folder share
    // it, so what one run leaves in the settings is there for the next until init() removes the
    // file.
    static QTemporaryDir dir;
    return dir;
}

QString settingsFile()
{
    // The path below the folder handed over as XDG_CONFIG_HOME. It has to be the place the program
    // looks in: with another name the remembered-settings cases would find no settings at all and
    // see only the defaults.
    return configHome().filePath(QStringLiteral("at28prog/at28prog.conf"));
}

// Writes the settings file as a user's editor would leave it.
bool writeSettings(const QByteArray& text)
{
    // The folder has to be made first, since QFile creates a file but not the folders above it. An
    // empty text is a valid argument: it writes 0 bytes, which equals its size, and leaves an
    // empty settings file.
    QDir().mkpath(QFileInfo(settingsFile()).path());
    QFile file(settingsFile());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// at28prog with every display variable removed from its environment, so that
// nothing it does may lean on a window system; `input` is its standard input.
Run at28prog(const QStringList& arguments, const QByteArray& input = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too, because a platform named there, such as offscreen, would let a
    // window open without any display and hide a command that needs one.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome().path());
    QProcess process;
    process.setProcessEnvironment(env);
    // Without input the child gets the null device, so it reads an immediate end of file and has
    // no terminal to ask a question on. QProcess's default is a pipe that stays open, on which a
    // program reading its input would wait until the timeout.
    if (input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(simprocess::executable(QStringLiteral("at28prog")), arguments);
    if (!input.isEmpty()) {
        // The process has to be running before the bytes are written. Closing the channel
        // afterwards is what gives the child its end of file; a command reading "-" would
        // otherwise wait for more.
        process.waitForStarted();
        process.write(input);
        process.closeWriteChannel();
    }
    Run run;
    // QProcess gathers both output channels while it waits, so a long report cannot fill a pipe
    // and block the child. On a timeout the process is killed and waited for, and the untouched
    // Run goes back: code -1 and no output.
    if (!process.waitForFinished(kRunTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        qWarning("at28prog %s did not end", qPrintable(arguments.join(' ')));
        return run;
    }
    // QProcess gives a meaningful exit code only for a normal exit, so a crash is turned into -1
    // here.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The C++ standard fixes the sequence of mt19937, so a seed gives the same 8192 bytes on every
// machine and a failure can be repeated. Tests use different seeds where two contents must be told
// apart, as pipes() does with 23 and 24.
QByteArray randomChip(unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray chip(kChipSize, '\0');
    for (char& byte : chip)
        byte = char(generator() & 0xFF);
    return chip;
}

// Runs srec_cat, a separate tool that has to be on the PATH, as an independent judge of the file
// formats. If it cannot start, the result is empty and the comparison with a chip's contents
// fails; its exit code and error output are not looked at.
QByteArray srecCat(const QStringList& arguments, const QByteArray& input)
{
    QProcess process;
    process.start(QStringLiteral("srec_cat"), arguments);
    if (!process.waitForStarted())
        return {};
    process.write(input);
    // A "-" argument makes srec_cat read standard input to its end, so it finishes only once the
    // channel is closed.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    return process.readAllStandardOutput();
}

// The chip as Intel HEX, 16 bytes a line with CR LF, as srec_cat writes it.
QByteArray intelHexOf(const QByteArray& bytes)
{
    // The options fix the layout so that the text can be compared byte for byte: 16 data bytes a
    // record, two-byte addresses and CR LF endings. Two address bytes reach FFFF, more than the
    // 8192 bytes need.
    return srecCat({"-", "-binary", "-o", "-", "-intel", "-obs=16", "-address-length=2", "-crlf"}, bytes);
}

// A file that cannot be opened gives the same empty array as an empty file. The tests compare the
// result with contents that are not empty, so a missing file shows up as a difference.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly truncates, so an earlier test's file of the same name is replaced whole.
// A short write counts as a failure too.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A board on its pty, started with `faults` and holding `chip`.
std::unique_ptr<SimBoard> startBoard(const QStringList& faults, const QByteArray& chip = {})
{
    // The contents are set before the board starts. An empty `chip` leaves them as SimBoard makes
    // them, so a test that depends on particular contents has to pass them.
    auto board = std::make_unique<SimBoard>(faults);
    if (!chip.isEmpty())
        board->setChip(chip);
    if (!board->start()) {
        // The reason is printed here because the caller sees only a null pointer, and
        // START_BOARD's QVERIFY would report nothing more than that.
        qWarning("%s", qPrintable(board->errorString()));
        return nullptr;
    }
    return board;
}

// The variable arguments are needed because the preprocessor splits at the commas inside braces:
// {"--fault", "silent"} would arrive as two arguments. The macro expands to a declaration and a
// QVERIFY, which returns from the test when the board did not start, so it belongs at the top
// level of a test function. The board lives until that function ends.
#define START_BOARD(var, ...)                 \
    auto var = startBoard(__VA_ARGS__);       \
    QVERIFY(var != nullptr)

// The summary lines of one board: its port, its verdict and its time.
QByteArrayList verdictLines(const QByteArray& out, const SimBoard& board)
{
    // A line counts when it starts with the board's link and ": " and ends with " s)". The colon
    // keeps a link ending in 1 from matching one ending in 10, and the ending leaves out other
    // lines that name the port. Callers expect exactly one line a board.
    QByteArrayList found;
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith(board.linkPath().toLocal8Bit() + ": ") && line.endsWith(" s)"))
            found << line;
    return found;
}

// The one record at 0120 that the verify cases compare.
const QByteArray kSmallHex = ":0401200001020304D1\r\n:00000001FF\r\n";

}  // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void init();
    void probe_data();
    void probe();
    void readFormats_data();
    void readFormats();
    void failedReadLeavesTheFileAlone_data();
    void failedReadLeavesTheFileAlone();
    void readToAFileThatCannotBeMade();
    void write_data();
    void write();
    void boardLetsTheWriteDown_data();
    void boardLetsTheWriteDown();
    void verify_data();
    void verify();
    void fileAndUsageErrors_data();
    void fileAndUsageErrors();
    void dataAbove1FFF();
    void dataThatLandsOnItself_data();
    void dataThatLandsOnItself();
    void recordNoByteCarriesIsAFileError();
    void noCommandWithoutDisplay_data();
    void noCommandWithoutDisplay();
    void help_data();
    void help();
    void severalBoardsAtOnce();
    void progress_data();
    void progress();
    void chipTools_data();
    void chipTools();
    void conventions_data();
    void conventions();
    void filesTheWindowRefuses_data();
    void filesTheWindowRefuses();
    void streamsAndDevicesAreBounded_data();
    void streamsAndDevicesAreBounded();
    void oneByteRecordsProgram();
    void outputsKeepWhatTheyAre_data();
    void outputsKeepWhatTheyAre();
    void readOnlyFile();
    void pipes();
    void quietFailures_data();
    void quietFailures();
    void json_data();
    void json();
    void chipOption_data();
    void chipOption();
    void chipsListsTheTable();
    void smallerChipInTheSocket_data();
    void smallerChipInTheSocket();
    void rememberedChip_data();
    void rememberedChip();
    void rememberedSettings_data();
    void rememberedSettings();
    void windowStartsWithABadPortSetting();

private:
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
};

// Runs before each test and before each row of a data table. Removing the settings file each time
// keeps a port or chip remembered in one row from steering the next; that the file is often absent
// is no failure.
void TestCli::init()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(configHome().isValid());
    QFile::remove(settingsFile());
}

// The fault rows cover three ways a probe can go wrong: no answer, an answer in the wrong case,
// and a wrong echo of byte 1, which is the probe itself. The program gives one verdict for the
// three.
void TestCli::probe_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("board answers") << QStringList() << kDone << QByteArray("C O N E C T A D O");
    QTest::newRow("silent board") << QStringList{"--fault", "silent"} << kBoardFailed
                                  << QByteArray("NO EXISTE CONECCION");
    QTest::newRow("upper-case C") << QStringList{"--fault", "upper-c"} << kBoardFailed
                                  << QByteArray("NO EXISTE CONECCION");
    QTest::newRow("wrong echo of the probe") << QStringList{"--fault", "wrong-echo:1"} << kBoardFailed
                                             << QByteArray("NO EXISTE CONECCION");
}

// Standard output has to carry the verdict whatever the result, while the error text must appear
// exactly when the exit code is not 0. Comparing the two conditions checks both directions at
// once, so an error text on a good probe fails as well.
void TestCli::probe()
{
    QFETCH(QStringList, faults);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, line);
    START_BOARD(board, faults);
    const Run run = at28prog({"probe", "--port", board->linkPath()});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.out.contains(line), run.out.constData());
    // A failure is said on standard error too, in the window's box's words.
    QCOMPARE(run.err.contains("Error de Comunicacion con el dispositivo"), exitCode != kDone);
}

// The name and the extra options decide what the program writes; `srecCatFormat` is what srec_cat
// is told to read. In the "bin chosen over .hex" row the two disagree, which shows that --format
// wins over the extension. The option is given both as two words and joined with "=".
void TestCli::readFormats_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QString>("srecCatFormat");

    QTest::newRow("hex by extension") << "chip.hex" << QStringList() << "-intel";
    QTest::newRow("srec by extension") << "chip.s19" << QStringList() << "-motorola";
    QTest::newRow("bin by extension") << "chip.bin" << QStringList() << "-binary";
    QTest::newRow("srec chosen") << "chip.dat" << QStringList{"--format", "srec"} << "-motorola";
    QTest::newRow("bin chosen over .hex") << "chip.hex" << QStringList{"--format=bin"} << "-binary";
    QTest::newRow("no extension: Intel HEX") << "chip" << QStringList() << "-intel";
}

// Each format holds the chip's bytes as srec_cat reads them, and is the very
// text srec_cat writes of them (the program's Intel HEX save has no end
// record but one CR LF more; its S-records end lines with CR LF).
void TestCli::readFormats()
{
    QFETCH(QString, name);
    QFETCH(QStringList, extra);
    QFETCH(QString, srecCatFormat);
    const QByteArray chip = randomChip(7);
    START_BOARD(board, {}, chip);
    const QString file = path(name);
    const Run run = at28prog(QStringList{"read", file, "--port", board->linkPath()} + extra);
    QCOMPARE(run.exitCode, kDone);
    QVERIFY(run.out.contains("... Lectura Concluida!!!"));
    QVERIFY(run.out.contains("... Creando Archivo : " + file.toLocal8Bit()));

    const QByteArray saved = readFile(file);
    QCOMPARE(srecCat({"-", srecCatFormat, "-o", "-", "-binary"}, saved), chip);
    QByteArray expected;
    if (srecCatFormat == "-binary") {
        expected = chip;
    } else if (srecCatFormat == "-intel") {
        expected = intelHexOf(chip);
    } else {
        // The header option makes the S0 record say at28prog, the start address gives an end
        // record that holds 0, and leaving out the data count drops the record count srec_cat
        // would add. This call has no -crlf, so the line endings are changed afterwards.
        expected = srecCat({"-", "-binary", "-header", "at28prog", "-execution-start-address", "0", "-o", "-",
                            "-motorola", "-obs=16", "-disable=data-count"},
                           chip);
        expected.replace("\n", "\r\n");
    }
    QCOMPARE(saved, expected);
}

// The board fails at three moments: before the connection, partway through the read, and by
// closing the line. The first has its own message; the other two end in the same "Lectura
// Interrumpida".
void TestCli::failedReadLeavesTheFileAlone_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("silent board") << QStringList{"--fault", "silent"} << QByteArray("... Coneccion Erronea!!!");
    QTest::newRow("silent in the middle") << QStringList{"--fault", "silent-after:3000"}
                                          << QByteArray("... Lectura Interrumpida!!!");
    QTest::newRow("hang-up") << QStringList{"--fault", "hang-up:500"} << QByteArray("... Lectura Interrumpida!!!");
}

void TestCli::failedReadLeavesTheFileAlone()
{
    QFETCH(QStringList, faults);
    QFETCH(QByteArray, line);
    START_BOARD(board, faults);
    const QString file = path("kept.hex");
    // The old content is a text no read could produce, so the comparison at the end shows that the
    // file was neither truncated at the start nor replaced by a partial read. The missing "Creando
    // Archivo" line shows that the save was not even begun.
    QVERIFY(writeFile(file, "an earlier read"));
    // The faults count the classic protocol's bytes.
    const Run run = at28prog({"read", file, "--classic", "--port", board->linkPath()});
    QCOMPARE(run.exitCode, kBoardFailed);
    QVERIFY2(run.out.contains(line), run.out.constData());
    QVERIFY(!run.out.contains("Creando Archivo"));
    QCOMPARE(readFile(file), QByteArray("an earlier read"));
}

// A name that cannot be written is refused before the board is asked: no
// read, a file error.
void TestCli::readToAFileThatCannotBeMade()
{
    START_BOARD(board, {});
    const Run run = at28prog({"read", path("no/such/folder/chip.hex"), "--port", board->linkPath()});
    QCOMPARE(run.exitCode, kUsage);
    QVERIFY(!run.out.contains("Coneccion"));
    QVERIFY(run.err.contains("no se puede crear el archivo"));
}

// Each row writes the same chip contents in another wrapping, so the test can expect identical
// cells whatever the format. ".rom" is taken as raw bytes by its name, while ".img" is written
// with the format named.
void TestCli::write_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");  // how the file is made of the chip's bytes
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("verifies");

    QTest::newRow(".hex") << "rom.hex" << "hex" << QStringList() << true;
    QTest::newRow(".bin") << "rom.bin" << "bin" << QStringList() << true;
    QTest::newRow(".rom, no verify") << "rom.rom" << "bin" << QStringList{"--no-verify"} << false;
    QTest::newRow(".s19") << "rom.s19" << "srec" << QStringList() << true;
    QTest::newRow("raw bytes chosen") << "rom.img" << "bin" << QStringList{"--format", "bin"} << true;
}

void TestCli::write()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QStringList, extra);
    QFETCH(bool, verifies);
    const QByteArray chip = randomChip(99);
    // Raw bytes are the starting point and also the "bin" case; the other two kinds are made by
    // srec_cat. The program is thus tested against files from another tool and not against its own
    // output.
    QByteArray content = chip;
    if (kind == "hex")
        content = intelHexOf(chip);
    else if (kind == "srec")
        content = srecCat({"-", "-binary", "-o", "-", "-motorola", "-obs=16", "-crlf"}, chip);
    const QString file = path(name);
    QVERIFY(writeFile(file, content));
    START_BOARD(board, {});

    const Run run = at28prog(QStringList{"write", file, "--port", board->linkPath()} + extra);
    QCOMPARE(run.exitCode, kDone);
    QCOMPARE(board->chip(), chip);
    // The message gives the last address rather than a count: 8192 bytes end at 8191, which is
    // 1FFF. The two escapes are the UTF-8 bytes of the n with a tilde; the second one ends
    // properly because the "o" after it is not a hexadecimal digit.
    QVERIFY(run.out.contains("Tama\xc3\xb1o = 8191 Bytes = 1FFF Hexa"));
    QVERIFY(run.out.contains("... Grabacion Exitosa!!!"));
    QCOMPARE(run.out.contains("... Termina Verificacion!!!"), verifies);
    QVERIFY(!run.out.contains("Error.."));
}

// The byte numbers in the fault names depend on the exact traffic for the one four-byte record of
// kSmallHex. A change to that record or to the order of the classic protocol's bytes moves them,
// and each row then has to be counted again.
void TestCli::boardLetsTheWriteDown_data()
{
    QTest::addColumn<QStringList>("faults");
    // Text that standard output has to contain. In the read-back row the file holds 02 at 0121 and
    // the report shows FD, which is 02 with its eight bits inverted.
    QTest::addColumn<QByteArray>("line");

    // The probe and "w" are bytes 1 and 2; byte 7 is the record's first data byte.
    QTest::newRow("wrong echo while programming")
        << QStringList{"--fault", "wrong-echo:7"} << QByteArray("... Grabacion con Errores!!! 1 Bytes no confirmados");
    // Programming takes 10 bytes; the verify's probe, "c", "r" and header are
    // 11 to 17, so byte 19 is the chip's byte at 0121.
    QTest::newRow("wrong byte read back by the verify")
        << QStringList{"--fault", "wrong-echo:19"} << QByteArray("Error.. Direccion = 0121  Buffer = 02   Leido = FD");
    QTest::newRow("silent board") << QStringList{"--fault", "silent"}
                                  << QByteArray("... Coneccion Erronea No existe Comunicacion");
    // With the probe as byte 1, "w" as byte 2 and the first data byte as byte 7, bytes 3 to 6 are
    // the record's header. Silence after byte 5 therefore falls inside the header, before any data
    // byte was sent.
    QTest::newRow("silent in the middle") << QStringList{"--fault", "silent-after:5"}
                                          << QByteArray("... Grabacion Interrumpida!!!");
}

void TestCli::boardLetsTheWriteDown()
{
    QFETCH(QStringList, faults);
    QFETCH(QByteArray, line);
    const QString file = path("small.hex");
    QVERIFY(writeFile(file, kSmallHex));
    START_BOARD(board, faults);
    // The faults count the classic protocol's bytes.
    const Run run = at28prog({"write", file, "--classic", "--port", board->linkPath()});
    QCOMPARE(run.exitCode, kBoardFailed);
    QVERIFY2(run.out.contains(line), run.out.constData());

    // Quiet, the verdict is all a script reads, on standard error.
    QVERIFY(board->restart(faults));
    const Run quiet = at28prog({"write", file, "--classic", "--quiet", "--port", board->linkPath()});
    QCOMPARE(quiet.exitCode, kBoardFailed);
    QVERIFY(quiet.out.isEmpty());
    QVERIFY2(quiet.err.contains(board->linkPath().toLocal8Bit() + ": "), quiet.err.constData());
}

// `at0120` is what the chip holds where the file has 01 02 03 04. The difference is given with its
// leading spaces, since the column layout of the report is part of what is checked.
void TestCli::verify_data()
{
    QTest::addColumn<QByteArray>("at0120");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("difference");

    QTest::newRow("the same bytes") << QByteArray("\x01\x02\x03\x04") << kDone << QByteArray();
    QTest::newRow("FF at 0122") << QByteArray("\x01\x02\xFF\x04") << kBoardFailed
                                << QByteArray("                 Error.. Direccion = 0122  Buffer = 03   Leido = FF");
}

void TestCli::verify()
{
    QFETCH(QByteArray, at0120);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, difference);
    QByteArray chip(kChipSize, '\xFF');
    // Four bytes replace four, so the array keeps its 8192 bytes. The rest is FF and the file says
    // nothing about it; the "same bytes" row passes only if verify compares the addresses the file
    // holds and no others.
    chip.replace(0x120, at0120.size(), at0120);
    const QString file = path("small.hex");
    QVERIFY(writeFile(file, kSmallHex));
    START_BOARD(board, {}, chip);
    const Run run = at28prog({"verify", file, "--port", board->linkPath()});
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(run.out.contains("... Termina Verificacion!!!"));
    // The added line feed makes the match reach the end of the line, so extra text after the value
    // read would fail. The chip is compared at the end because a verify must not change it.
    if (!difference.isEmpty())
        QVERIFY2(run.out.contains(difference + "\n"), run.out.constData());
    QCOMPARE(board->chip(), chip);
}

// The paths and the board's link are not known when the table is built, so rows use marks in
// braces and the test fills them in. {missing} is a name that is never created, and {port} is the
// board's link.
void TestCli::fileAndUsageErrors_data()
{
    // {file} stands for a file made of `content`, {out} for one to be written
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("error");

    QTest::newRow("missing file") << QStringList{"write", "{missing}"} << QByteArray()
                                  << QByteArray("no se ha podido leer el archivo");
    QTest::newRow("unknown format") << QStringList{"write", "{file}"} << QByteArray("hello\r\n")
                                    << QByteArray("ningun formato conocido");
    QTest::newRow("empty file") << QStringList{"verify", "{file}"} << QByteArray()
                                << QByteArray("no tiene datos");
    // 65537 is one byte more than the 64 KB limit, the smallest binary file that has to be refused
    // for its size.
    QTest::newRow("binary past 64 KB") << QStringList{"write", "{file}", "--format", "bin"}
                                                        << QByteArray(65537, '\x11')
                                                        << QByteArray("demasiado grande");
    QTest::newRow("unknown option") << QStringList{"probe", "--fast"} << QByteArray()
                                    << QByteArray("opcion desconocida para probe: --fast");
    QTest::newRow("unknown command") << QStringList{"erasee"} << QByteArray()
                                     << QByteArray("orden desconocida: erasee");
    QTest::newRow("no file") << QStringList{"verify"} << QByteArray() << QByteArray("verify necesita un ARCHIVO");
    QTest::newRow("unknown format name") << QStringList{"read", "{out}", "--format", "elf"} << QByteArray()
                                         << QByteArray("formato desconocido: 'elf'");
    QTest::newRow("port without device") << QStringList{"probe", "--port"} << QByteArray()
                                         << QByteArray("necesita un dispositivo");
    QTest::newRow("--no-verify is for write") << QStringList{"verify", "{file}", "--no-verify"} << QByteArray()
                                              << QByteArray("opcion desconocida para verify: --no-verify");
    QTest::newRow("one board to read") << QStringList{"read", "{out}", "--port", "{port}", "--port", "{port}"} << QByteArray()
                                       << QByteArray("read usa un solo programador");
}

// A usage or file error is exit code 2 and a message on standard error, and
// the board hears nothing of it.
void TestCli::fileAndUsageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, error);
    START_BOARD(board, {});
    const QString file = path("input.dat");
    QVERIFY(writeFile(file, content));
    const QByteArray before = board->chip();
    // The marks are replaced inside each argument, so they also work as part of a longer word. A
    // row without a mark passes through unchanged.
    for (QString& a : arguments) {
        a.replace("{file}", file);
        a.replace("{missing}", path("missing.hex"));
        a.replace("{out}", path("out.hex"));
        a.replace("{port}", board->linkPath());
    }
    // A port is added unless the row brings its own. The check matters for the "port without
    // device" row: with another --port behind it, the option would no longer stand last without a
    // value, and the case under test would be gone.
    if (!arguments.contains("--port"))
        arguments << "--port" << board->linkPath();
    const Run run = at28prog(arguments);
    QCOMPARE(run.exitCode, kUsage);
    QVERIFY2(run.err.contains(error), run.err.constData());
    QVERIFY(!run.out.contains("Coneccion"));
    QCOMPARE(board->chip(), before);
    // A refused read must not leave an empty or half-made output file behind. This holds only
    // while no earlier test has made out.hex in the shared folder.
    QVERIFY(!QFileInfo::exists(path("out.hex")));
}

// Address 2000 is 0000 to the chip: without --yes (and no terminal to ask
// on) nothing is written; with it the byte lands at 0000.
void TestCli::dataAbove1FFF()
{
    const QString file = path("high.hex");
    QVERIFY(writeFile(file, ":01200000AB34\r\n:00000001FF\r\n"));
    START_BOARD(board, {});
    const QByteArray erased = board->chip();

    // at28prog() gives the child the null device as input, so there is nobody to confirm the write
    // and the program has to refuse. Exit code 2 tells a script that the file was at fault and not
    // the board.
    const Run refused = at28prog({"write", file, "--port", board->linkPath()});
    QCOMPARE(refused.exitCode, kUsage);
    QVERIFY2(refused.err.contains("de 2000 a 2000, por encima de 1FFF: en el chip caen en 0000 a 0000"),
             refused.err.constData());
    QCOMPARE(board->chip(), erased);

    const Run run = at28prog({"write", file, "--yes", "--port", board->linkPath()});
    QCOMPARE(run.exitCode, kDone);
    QCOMPARE(board->chip().at(0), '\xAB');
}

// A ROM image that runs past 1FFF onto cells it fills itself can be neither
// programmed nor verified: it is refused before any board hears a byte, and
// --yes is not offered, since it would not help.
void TestCli::dataThatLandsOnItself_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("64 KB") << 65536 << QStringList() << QByteArray("de 2000 a FFFF, por encima de 1FFF");
    QTest::newRow("64 KB with --yes") << 65536 << QStringList{"--yes"} << QByteArray("de 2000 a FFFF");
    QTest::newRow("10000 bytes") << 10000 << QStringList() << QByteArray("de 2000 a 270F, por encima de 1FFF");
    QTest::newRow("10000 bytes with --yes") << 10000 << QStringList{"--yes"}
                                            << QByteArray("las direcciones 0000 y 2000 caen en la misma celda 0000");
}

void TestCli::dataThatLandsOnItself()
{
    QFETCH(int, size);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, said);
    // Each 8 KB block comes from the same seed, so the bytes that meet in one cell are equal: 0000
    // and 2000 hold the same value. The file has to be refused all the same, because the rule
    // looks at the addresses and not at whether the values clash.
    QByteArray rom;
    while (rom.size() < size)
        rom += randomChip(64);
    rom.truncate(size);
    const QString file = path("big.bin");
    QVERIFY(writeFile(file, rom));
    START_BOARD(board, {"--fault", "silent"});
    // The row's extra options go to write alone, and verify runs with the plain command. Both have
    // to give the same refusal, since data that cannot be written this way cannot be compared
    // either.
    for (const QString& command : {QStringLiteral("write"), QStringLiteral("verify")}) {
        const Run run = at28prog(QStringList{command, file, "--port", board->linkPath()}
                                 + (command == "write" ? extra : QStringList()));
        QCOMPARE(run.exitCode, kUsage);
        QVERIFY2(run.err.contains(said), run.err.constData());
        QVERIFY2(run.err.contains("no se puede grabar ni verificar"), run.err.constData());
        QVERIFY(!run.err.contains("--yes"));
        // The silent board would have made any spoken command a failure line.
        QVERIFY2(!run.out.contains("Coneccion"), run.out.constData());
    }
}

// An S1 record with a byte count of 2 is a record with errors: the file is
// refused whole before the board hears of it, as the window refuses it.
void TestCli::recordNoByteCarriesIsAFileError()
{
    const QString file = path("bad.s19");
    QVERIFY(writeFile(file, "S1050120AABB74\r\nS1020000FD\r\nS9030000FC\r\n"));
    START_BOARD(board, {});
    const QByteArray before = board->chip();
    const Run run = at28prog({"write", file, "--port", board->linkPath()});
    QCOMPARE(run.exitCode, kUsage);
    QVERIFY2(run.err.contains("El archivo tiene un registro con errores y no ha sido cargado: linea 2"),
             run.err.constData());
    QCOMPARE(board->chip(), before);
}

// Both rows lack a command, which asks for the window. The second also names a port, to show that
// an option alone does not count as a command.
void TestCli::noCommandWithoutDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("nothing") << QStringList();
    QTest::newRow("the window's port") << QStringList{"--port", "/dev/null"};
}

// Where the window cannot open, a word on the command line instead of Qt's abort.
void TestCli::noCommandWithoutDisplay()
{
    QFETCH(QStringList, arguments);
    const Run run = at28prog(arguments);
    QCOMPARE(run.exitCode, kUsage);
    QVERIFY2(run.err.contains("Sin ventana, use las ordenes"), run.err.constData());
    QVERIFY(run.err.contains("at28prog write ARCHIVO"));
}

// Each row lists phrases the help has to mention rather than its full text, so the wording can
// change without breaking the test. The phrases are the options and commands a user would look up.
void TestCli::help_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArrayList>("mentions");
    QTest::newRow("program") << QStringList{"--help"}
                             << QByteArrayList{"--port DISPOSITIVO", "at28prog read ARCHIVO", "at28prog write ARCHIVO",
                                               "at28prog verify ARCHIVO", "at28prog probe", "Codigos de salida"};
    QTest::newRow("write") << QStringList{"write", "--help"}
                           << QByteArrayList{"Uso: at28prog write ARCHIVO", "--no-verify", "--format", "--yes"};
    QTest::newRow("probe") << QStringList{"probe", "-h"} << QByteArrayList{"Uso: at28prog probe", "--port"};
    QTest::newRow("the chip tools") << QStringList{"--help"}
                                    << QByteArrayList{"at28prog erase", "at28prog blank", "at28prog lock",
                                                      "at28prog unlock", "--classic"};
    QTest::newRow("lock") << QStringList{"lock", "--help"}
                          << QByteArrayList{"Uso: at28prog lock", "proteccion de escritura", "--classic"};
}

// Help is an answer and not an error, so it belongs on standard output with exit code 0. No port
// is given: help must not depend on a board.
void TestCli::help()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArrayList, mentions);
    const Run run = at28prog(arguments);
    QCOMPARE(run.exitCode, kDone);
    for (const QByteArray& m : mentions)
        QVERIFY2(run.out.contains(m), m.constData());
}

// Three boards programmed and verified at once; the one that falls silent
// stops neither of the others, and each ends with its own line.
void TestCli::severalBoardsAtOnce()
{
    const QByteArray chip = randomChip(3);
    const QString file = path("rom.bin");
    QVERIFY(writeFile(file, chip));
    START_BOARD(first, {});
    START_BOARD(failing, {"--fault", "silent-after:4000"});
    START_BOARD(third, {});

    const Run run = at28prog({"write", file, "--port", first->linkPath(), "--port", failing->linkPath(), "--port",
                              third->linkPath()});
    QCOMPARE(run.exitCode, kBoardFailed);
    QCOMPARE(first->chip(), chip);
    QCOMPARE(third->chip(), chip);
    // A failed board's line is failure text: standard error.
    const QByteArrayList bad = verdictLines(run.err, *failing);
    QCOMPARE(bad.size(), 1);
    QVERIFY2(bad.first().contains(": interrumpido"), bad.first().constData());
    for (const SimBoard* good : {first.get(), third.get()}) {
        const QByteArrayList verdict = verdictLines(run.out, *good);
        QCOMPARE(verdict.size(), 1);
        QVERIFY2(verdict.first().contains(": correcto ("), verdict.first().constData());
    }

    // The failing board mended: every board confirmed is exit code 0.
    QVERIFY(failing->restart({}));
    const Run again = at28prog({"write", file, "--quiet", "--port", first->linkPath(), "--port",
                                failing->linkPath(), "--port", third->linkPath()});
    QCOMPARE(again.exitCode, kDone);
    QCOMPARE(failing->chip(), chip);
    QVERIFY(again.out.isEmpty());
}

void TestCli::progress_data()
{
    QTest::addColumn<bool>("terminal");
    QTest::newRow("standard error a terminal") << true;
    QTest::newRow("standard error a pipe") << false;
}

// On a terminal the bar is drawn over itself on one line; elsewhere each step
// is a plain line a log file can keep. Standard output carries neither.
void TestCli::progress()
{
    QFETCH(bool, terminal);
    const QString file = path("rom.bin");
    QVERIFY(writeFile(file, randomChip(5)));
    START_BOARD(board, {});

    int master = -1, slave = -1;
    // The master end is made non-blocking so that drain() can return when nothing is waiting. The
    // pseudo-terminal is opened in both rows, though only the terminal row connects the child to
    // it.
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    // The modifier runs in the child after QProcess has set up the channels and before the program
    // is started, so the slave end takes the place of the error pipe. Set any other way, the pipe
    // would win and the child would see no terminal.
    if (terminal)
        process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    // At the classic pace each stage lasts long enough to be drawn.
    process.start(simprocess::executable(QStringLiteral("at28prog")),
                  {"write", file, "--classic", "--port", board->linkPath()});
    QByteArray onTerminal;
    char chunk[4096];
    // Reads until read() returns 0 or, on the non-blocking master, an error because nothing is
    // waiting. It has to run while the child does: a pseudo-terminal holds only a limited amount,
    // and a full one would block the child as it draws.
    auto drain = [&] {
        for (ssize_t n; (n = ::read(master, chunk, sizeof chunk)) > 0;)
            onTerminal.append(chunk, int(n));
    };
    while (!process.waitForFinished(20))
        drain();
    // What the child wrote between the last pass of the loop and its exit is still waiting, and
    // the end of the bar is part of it.
    drain();
    ::close(slave);
    ::close(master);
    QCOMPARE(process.exitCode(), kDone);
    const QByteArray err = terminal ? onTerminal : process.readAllStandardError();
    const QByteArray out = process.readAllStandardOutput();

    QVERIFY(!out.contains('%'));
    // A carriage return followed by the ANSI sequence that clears to the end of the line is how
    // the bar is drawn over itself. Comparing with `terminal` requires it on a terminal and
    // forbids it in a pipe, where it would litter a log.
    QCOMPARE(err.contains("\r\x1b[K"), terminal);
    QCOMPARE(err.contains("Grabando ["), terminal);
    QVERIFY2(err.contains("Verificando "), err.constData());
    if (!terminal) {
        // The last step has to be reported as 100% with the full count in both stages; the bar
        // with its bracket must not appear in a pipe, so the two forms cannot be mixed.
        QVERIFY(err.contains("Grabando 100% 8192/8192 bytes\n"));
        QVERIFY(err.contains("Verificando 100% 8192/8192 bytes\n"));
    }
}

// erase, blank, lock and unlock: what each says, its exit code, and the chip
// (or its protection) afterwards; in the fast mode of our board, in the
// classic protocol, and on boards that cannot.
void TestCli::chipTools_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QByteArray>("chip");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("chipAfter");   // empty: not looked at
    QTest::addColumn<QByteArray>("protection");  // what the board says at its end; empty: not looked at
    const QByteArray erased(kChipSize, char(0xFF));
    const QByteArray pattern = randomChip(9);
    // One byte other than FF, at 1234, well inside the 8 KB. The blank check has to report both
    // the count 1 and that address, in the fast mode and in the classic protocol alike.
    QByteArray oneLeft = erased;
    oneLeft[0x1234] = 0x5A;

    QTest::newRow("erase, fast") << QStringList{"erase"} << QStringList{} << pattern << kDone
                                 << QByteArray("... Borrado correcto") << erased << QByteArray();
    QTest::newRow("erase, classic") << QStringList{"erase", "--classic"} << QStringList{} << pattern << kDone
                                    << QByteArray("... Borrado correcto") << erased << QByteArray();
    QTest::newRow("erase, silent board") << QStringList{"erase"} << QStringList{"--fault", "silent"} << pattern
                                         << kBoardFailed << QByteArray("... Coneccion Erronea!!! No se ha borrado nada")
                                         << pattern << QByteArray();
    QTest::newRow("blank, blank chip") << QStringList{"blank"} << QStringList{} << erased << kDone
                                       << QByteArray("... Memoria vacia: los 8192 Bytes son FF") << erased
                                       << QByteArray();
    QTest::newRow("blank, one byte left")
        << QStringList{"blank"} << QStringList{} << oneLeft << kBoardFailed
        << QByteArray("... Memoria no vacia: 1 Bytes distintos de FF, el primero en la direccion 1234") << oneLeft
        << QByteArray();
    QTest::newRow("blank, classic, one byte left")
        << QStringList{"blank", "--classic"} << QStringList{} << oneLeft << kBoardFailed
        << QByteArray("... Memoria no vacia: 1 Bytes distintos de FF, el primero en la direccion 1234") << oneLeft
        << QByteArray();
    QTest::newRow("blank, silent board") << QStringList{"blank"} << QStringList{"--fault", "silent"} << erased
                                         << kBoardFailed << QByteArray("... Coneccion Erronea!!!") << QByteArray()
                                         << QByteArray();
    QTest::newRow("lock") << QStringList{"lock"} << QStringList{} << pattern << kDone
                          << QByteArray("... Memoria Protegida!!!") << pattern << QByteArray("protection on");
    QTest::newRow("unlock a locked chip") << QStringList{"unlock"} << QStringList{"--locked"} << pattern << kDone
                                          << QByteArray("... Memoria Desprotegida!!!") << pattern
                                          << QByteArray("protection off");
    QTest::newRow("lock, board of another make")
        << QStringList{"lock"} << QStringList{"--fault", "classic"} << pattern << kBoardFailed
        << QByteArray("... El programador no ofrece la proteccion de escritura") << pattern
        << QByteArray("protection off");
    QTest::newRow("lock, silent board") << QStringList{"lock"} << QStringList{"--fault", "silent"} << pattern
                                        << kBoardFailed << QByteArray("... Coneccion Erronea!!!") << QByteArray()
                                        << QByteArray();
    // The protection commands are not available with --classic, so this is a usage error. Its
    // `line` is empty, which tells the test to look for the reason on standard error instead.
    QTest::newRow("lock with --classic") << QStringList{"lock", "--classic"} << QStringList{} << pattern << kUsage
                                         << QByteArray() << pattern << QByteArray("protection off");
}

void TestCli::chipTools()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, faults);
    QFETCH(QByteArray, chip);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, chipAfter);
    QFETCH(QByteArray, protection);
    START_BOARD(board, faults, chip);
    const Run run = at28prog(arguments + QStringList{"--port", board->linkPath()});
    QCOMPARE(run.exitCode, exitCode);
    if (!line.isEmpty())
        QVERIFY2(run.out.contains(line), run.out.constData());
    else
        QVERIFY2(run.err.contains("no con --classic"), run.err.constData());
    // The fast mode is expected when nothing stands in its way: no --classic, no fault and no
    // usage error. The unlock row still counts as fast, since its board is started with --locked,
    // which is not a fault.
    const bool fastMode = !arguments.contains("--classic") && !faults.contains("--fault") && exitCode != kUsage;
    QCOMPARE(run.out.contains("... Modo rapido a 500000 baudios"), fastMode);
    if (!chipAfter.isEmpty())
        QCOMPARE(board->chip(), chipAfter);
    if (!protection.isEmpty()) {
        // The simulated board reports its protection when it ends, so it has to be stopped before
        // its error output is read. This comes last because the chip's contents are compared while
        // the board is still there.
        board->stop();
        QVERIFY2(board->errorOutput().contains(protection), board->errorOutput().constData());
    }
}

namespace {

// {port} is the board's link, {file} a small Intel HEX file named "-small.hex"
// in the current folder (a name that looks like an option).
QStringList filled(QStringList arguments, const SimBoard& board)
{
    for (QString& a : arguments)
        a.replace("{port}", board.linkPath());
    return arguments;
}

// One Intel HEX data record with its checksum, CR LF ended.
QByteArray hexRecord(int address, const QByteArray& bytes)
{
    QByteArray record = QByteArray::number(bytes.size(), 16).rightJustified(2, '0')
                        + QByteArray::number(address, 16).rightJustified(4, '0') + "00" + bytes.toHex();
    int sum = bytes.size() + (address >> 8) + (address & 0xFF);
    // The cast matters where char is signed: FF would otherwise add -1 instead of 255 to the sum.
    for (char b : bytes)
        sum += quint8(b);
    // The second mask is for a sum whose low byte is 0: 100-00 is 100, which would need three
    // digits, and the mask makes it 00. Upper case is applied to the digits of the whole record at
    // the end.
    return ":" + (record + QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0')).toUpper()
           + "\r\n";
}

// Empty lines are dropped, so the final line feed does not count as a line of its own and the
// number of entries is the number of messages.
QByteArrayList errLines(const Run& run)
{
    QByteArrayList lines = run.err.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

}  // namespace

void TestCli::conventions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");  // on standard output for 0, else on standard error

    QTest::newRow("options before the command") << QStringList{"--port", "{port}", "probe"} << kDone
                                                << QByteArray("C O N E C T A D O");
    QTest::newRow("--port=DEV") << QStringList{"probe", "--port={port}"} << kDone << QByteArray("C O N E C T A D O");
    QTest::newRow("-pDEV") << QStringList{"-p{port}", "probe"} << kDone << QByteArray("C O N E C T A D O");
    // A quiet success prints nothing, so `said` is empty here and the search for it matches any
    // output. What this row proves is that the bundle was split and the port taken as the value of
    // its last letter.
    QTest::newRow("bundled -qp DEV") << QStringList{"probe", "-qp", "{port}"} << kDone << QByteArray();
    QTest::newRow("-- before a file named like an option")
        << QStringList{"verify", "-p", "{port}", "--", "-small.hex"} << kDone << QByteArray("Termina Verificacion");
    QTest::newRow("--format for erase") << QStringList{"erase", "--format", "bin", "-p", "{port}"} << kUsage
                                        << QByteArray("opcion desconocida para erase: --format");
    QTest::newRow("--yes for blank") << QStringList{"-y", "blank", "-p", "{port}"} << kUsage
                                     << QByteArray("opcion desconocida para blank: -y");
    QTest::newRow("--no-verify for read") << QStringList{"read", "out.hex", "--no-verify", "-p", "{port}"} << kUsage
                                          << QByteArray("opcion desconocida para read: --no-verify");
    // The bundle holds -f, which probe does not take, and -p, which it does. The message has to
    // name the single letter -f and not the bundle.
    QTest::newRow("--force for probe") << QStringList{"probe", "-fp", "{port}"} << kUsage
                                       << QByteArray("opcion desconocida para probe: -f");
    QTest::newRow("--whole-sectors for verify")
        << QStringList{"verify", "--whole-sectors", "-p", "{port}", "--", "-small.hex"} << kUsage
        << QByteArray("opcion desconocida para verify: --whole-sectors");
    QTest::newRow("an unknown option before the command") << QStringList{"-z", "probe", "-p", "{port}"} << kUsage
                                                          << QByteArray("opcion desconocida para probe: -z");
    QTest::newRow("a control byte in the port") << QStringList{"probe", "--port", "/dev/tty\x01S0"} << kUsage
                                                << QByteArray("caracteres de control");
    // The file starts with ':' as Intel HEX does. A format named on the command line is binding:
    // the program has to refuse the file rather than fall back on what the content looks like.
    QTest::newRow("--format srec on an Intel HEX file")
        << QStringList{"verify", "--format", "srec", "-p", "{port}", "--", "-small.hex"} << kUsage
        << QByteArray("con --format srec el archivo debe empezar por 'S'");
}

// Options stand before or after the command, bundled or with their values
// joined; an option that means nothing to the command is a usage error, and
// the board hears nothing of it.
void TestCli::conventions()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QByteArray chip(kChipSize, '\xFF');
    chip.replace(0x120, 4, "\x01\x02\x03\x04");
    START_BOARD(board, {}, chip);
    const QString before = QDir::currentPath();
    // The child inherits the current folder, and that is how the bare name "-small.hex" finds its
    // file. A full path would start with a slash and could not be mistaken for an option.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    QVERIFY(writeFile(QStringLiteral("-small.hex"), kSmallHex));
    const Run run = at28prog(filled(arguments, *board));
    // Put back before the comparisons, because a failed one returns at once and would leave the
    // later tests in the wrong folder.
    QDir::setCurrent(before);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == kDone) {
        QVERIFY2(run.out.contains(said), run.out.constData());
        QVERIFY2(!run.err.contains("at28prog:"), run.err.constData());
    } else {
        QVERIFY2(run.err.contains(said), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }
    QCOMPARE(board->chip(), chip);
}

// Each file has exactly one thing wrong, and it is followed by an otherwise good record, so the
// program cannot get by with skipping the bad line. The end record is shared so that a missing one
// is not the reason for the refusal.
void TestCli::filesTheWindowRefuses_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("error");

    const QByteArray end = ":00000001FF\r\n";
    QTest::newRow("wrong checksum") << ":0401200001020304D2\r\n" + end
                                    << QByteArray("linea 1: la suma de verificacion del registro no coincide");
    QTest::newRow("ZZ inside a record") << ":0401200001ZZ0304D1\r\n" + end
                                        << QByteArray("linea 1: tiene un caracter que no es un digito hexadecimal");
    // The first record announces four data bytes and carries one. The second is complete and
    // correct (04+01+30+0A is 3F, and 100-3F is C1), so only the first can cause the refusal.
    QTest::newRow("record cut short") << ":0401200001\r\n:0401300001020304C1\r\n" + end
                                      << QByteArray("linea 1: la longitud del registro no coincide con sus digitos");
    // Both checksums are right. The type 04 record sets the upper half of the address to 0001,
    // which puts the four bytes at 10000, just past what four address digits can express.
    QTest::newRow("base address 10000") << ":020000040001F9\r\n:0400000001020304F2\r\n" + end
                                        << QByteArray("tiene datos en direcciones por encima de FFFF");
    // The sum 07+01+20+0A is 32, so the checksum should be CD, its inverse; the record has 1E. The
    // test saves this one under a .hex name as well, and the checksum message is still expected.
    QTest::newRow("S-record with a wrong checksum") << QByteArray("S1070120010203041E\r\nS9030000FC\r\n")
                                                    << QByteArray("linea 1: la suma de verificacion");
}

// What the window refuses to load, write and verify refuse with its words,
// exit code 2, before a byte reaches the board: a silent board would have
// made a spoken command a failure line.
void TestCli::filesTheWindowRefuses()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, error);
    const QString file = path("bad.hex");
    QVERIFY(writeFile(file, content));
    START_BOARD(board, {"--fault", "silent"});
    const QByteArray before = board->chip();
    for (const char* command : {"write", "verify"}) {
        const Run run = at28prog({command, file, "--port", board->linkPath()});
        QCOMPARE(run.exitCode, kUsage);
        QVERIFY2(run.err.contains(error), run.err.constData());
        QVERIFY2(!run.out.contains("Coneccion"), run.out.constData());
    }
    QCOMPARE(board->chip(), before);
}

void TestCli::streamsAndDevicesAreBounded_data()
{
    QTest::addColumn<QString>("source");  // "fifo": a FIFO no program writes into
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("/dev/zero") << "/dev/zero" << QByteArray("demasiado grande");
    QTest::newRow("FIFO without a writer") << "fifo" << QByteArray("ningun programa escribe en el");
}

// A device without end is read no further than the size limit; a FIFO
// nobody writes into is an error after a short wait, not a hang.
void TestCli::streamsAndDevicesAreBounded()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, error);
    // The table only holds the word "fifo", since the path is known here. The format is named in
    // the command, so that the source itself, and not an unknown format, is what the program
    // stumbles over.
    if (source == "fifo") {
        source = path("fifo.hex");
        QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
    }
    START_BOARD(board, {"--fault", "silent"});
    const Run run = at28prog({"verify", source, "--format", "hex", "--port", board->linkPath()});
    QCOMPARE(run.exitCode, kUsage);
    QVERIFY2(run.err.contains(error), run.err.constData());
    QVERIFY(!run.out.contains("Coneccion"));
}

// 8192 records of one byte each: every byte of the chip, as some tools
// write them; the image's cells hold them all.
void TestCli::oneByteRecordsProgram()
{
    const QByteArray chip = randomChip(11);
    QByteArray hex;
    for (int a = 0; a < kChipSize; ++a)
        hex += hexRecord(a, chip.mid(a, 1));
    hex += ":00000001FF\r\n";
    const QString file = path("bytes.hex");
    QVERIFY(writeFile(file, hex));
    START_BOARD(board, {});
    const Run run = at28prog({"write", file, "--port", board->linkPath()});
    QCOMPARE(run.exitCode, kDone);
    QCOMPARE(board->chip(), chip);
}

void TestCli::outputsKeepWhatTheyAre_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("FIFO with a reader") << "fifo";
    QTest::newRow("/dev/null") << "/dev/null";
    QTest::newRow("regular file of mode 0640") << "file";
}

// A target that is not a regular file is written in place and stays what it
// is; a regular file is replaced whole and keeps its mode.
void TestCli::outputsKeepWhatTheyAre()
{
    QFETCH(QString, target);
    const QByteArray chip = randomChip(21);
    START_BOARD(board, {}, chip);
    int reader = -1;
    QFile::Permissions mode;
    if (target == "fifo") {
        target = path("chip-fifo.hex");
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
        // The reader is opened before the command runs, because opening a FIFO for writing needs a
        // reader at the other end. O_NONBLOCK lets this open return at once although there is no
        // writer yet.
        reader = ::open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK);
        QVERIFY(reader >= 0);
    } else if (target == "file") {
        target = path("chip-file.hex");
        QVERIFY(writeFile(target, "an earlier read"));
        QVERIFY(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    }
    struct stat before{};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &before), 0);
    const Run run = at28prog({"read", target, "--port", board->linkPath()});
    QCOMPARE(run.exitCode, kDone);
    struct stat after{};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
    // st_mode holds the kind of file as well as its permissions, so one comparison shows that the
    // FIFO is still a FIFO, the device still a device and the regular file still 0640.
    QCOMPARE(after.st_mode, before.st_mode);
    QByteArray written;
    // The FIFO is read only after the command has ended, so the whole text has to fit in it: 512
    // records of 45 characters are 23040 bytes and an end record, below the 64 KB a Linux pipe
    // normally holds. With the writer gone, read() returns 0 after the last byte. A much larger
    // chip would need a reader working alongside.
    if (reader >= 0) {
        char chunk[4096];
        for (ssize_t n; (n = ::read(reader, chunk, sizeof chunk)) > 0;)
            written.append(chunk, int(n));
        ::close(reader);
    } else if (!target.startsWith("/dev/")) {
        written = readFile(target);
    }
    // /dev/null gives nothing back, so for that row the exit code and the unchanged mode are the
    // whole test.
    if (!target.startsWith("/dev/"))
        QCOMPARE(srecCat({"-", "-intel", "-o", "-", "-binary"}, written), chip);
}

// A file nobody may write is not replaced without --force; with it, it is
// replaced and stays read-only.
void TestCli::readOnlyFile()
{
    const QByteArray chip = randomChip(22);
    START_BOARD(board, {}, chip);
    const QString file = path("kept.bin");
    QVERIFY(writeFile(file, "an earlier read"));
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    // The refusal has to come before the read, as the missing "Coneccion" shows: nobody should
    // wait for a whole chip only to learn that it cannot be saved.
    const Run refused = at28prog({"read", file, "--port", board->linkPath()});
    QCOMPARE(refused.exitCode, kUsage);
    QVERIFY2(refused.err.contains("solo lectura (--force para reemplazarlo)"), refused.err.constData());
    QVERIFY(!refused.out.contains("Coneccion"));
    QCOMPARE(readFile(file), QByteArray("an earlier read"));

    const Run forced = at28prog({"read", file, "-f", "--port", board->linkPath()});
    QCOMPARE(forced.exitCode, kDone);
    QCOMPARE(readFile(file), chip);
    // The mask keeps only the three write permissions, and none may be set. Replacing a file
    // creates a new one with default permissions, so the old ones have to be carried over for this
    // to hold.
    QCOMPARE(QFileInfo(file).permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
}

// "-": read writes the chip to standard output (its report on standard
// error); write and verify take the file from standard input.
void TestCli::pipes()
{
    const QByteArray chip = randomChip(23);
    START_BOARD(board, {}, chip);
    // Standard output must hold the records and nothing else, since srec_cat takes it whole as the
    // file. The format is named because "-" has no extension to choose it by.
    const Run read = at28prog({"read", "-", "--format", "srec", "--port", board->linkPath()});
    QCOMPARE(read.exitCode, kDone);
    QCOMPARE(srecCat({"-", "-motorola", "-o", "-", "-binary"}, read.out), chip);
    QVERIFY2(read.err.contains("... Lectura Concluida!!!"), read.err.constData());

    // Another seed, so that the write has to change the chip. The verify that follows is fed the
    // first contents on purpose: its failure shows that the bytes from standard input really were
    // compared.
    const QByteArray other = randomChip(24);
    const Run write = at28prog({"write", "-", "--port", board->linkPath()}, intelHexOf(other));
    QCOMPARE(write.exitCode, kDone);
    QCOMPARE(board->chip(), other);
    const Run verify = at28prog({"verify", "-", "--port", board->linkPath()}, intelHexOf(chip));
    QCOMPARE(verify.exitCode, kBoardFailed);

    // A FIFO with a writer waiting for its reader is read as a stream to its end.
    const QString fifo = path("feed.hex");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString source = path("other.hex");
    QVERIFY(writeFile(source, intelHexOf(other)));
    QProcess writer;
    // The shell takes the words after the script as $0 and $1, so the two paths need no quoting
    // inside the script. Opening the FIFO for writing blocks until at28prog opens it for reading.
    writer.start(QStringLiteral("sh"), {"-c", "cat \"$0\" > \"$1\"", source, fifo});
    QVERIFY(writer.waitForStarted());
    // Waits until the shell sleeps, state S on Linux, so that a writer is already waiting when
    // at28prog looks. Otherwise the run could meet the FIFO without a writer, which is an error of
    // its own.
    QVERIFY(simprocess::waitForState(writer.processId(), 'S', 10000));
    const Run fromFifo = at28prog({"verify", fifo, "--port", board->linkPath()});
    writer.waitForFinished();
    QCOMPARE(fromFifo.exitCode, kDone);
}

void TestCli::quietFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("chip");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("reason");
    QByteArray oneLeft(kChipSize, '\xFF');
    oneLeft[0x1234] = 0x5A;

    QTest::newRow("no such device") << QStringList{"probe", "-q", "--port", "/dev/at28-no-such-device"} << QByteArray()
                                    << kBoardFailed << QByteArray("No existe el dispositivo");
    // /dev/full can be opened, but each write to it fails for lack of space. The read therefore
    // succeeds and the save fails, and the exit code is that of a file error and not of the board.
    QTest::newRow("read onto a full disk") << QStringList{"read", "/dev/full", "-q", "--port", "{port}"}
                                           << QByteArray() << kUsage
                                           << QByteArray("No queda espacio en el dispositivo");
    QTest::newRow("an option erase does not take") << QStringList{"-q", "erase", "--format", "bin", "-p", "{port}"}
                                                   << QByteArray() << kUsage
                                                   << QByteArray("opcion desconocida para erase: --format");
    QTest::newRow("chip not blank") << QStringList{"blank", "-q", "--port", "{port}"} << oneLeft << kBoardFailed
                                    << QByteArray(
                                           "Memoria no vacia: 1 Bytes distintos de FF, el primero en la direccion 1234");
}

// Quiet, each failure is one line on standard error that says why.
void TestCli::quietFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, chip);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, reason);
    START_BOARD(board, {}, chip);
    const Run run = at28prog(filled(arguments, *board));
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY(run.out.isEmpty());
    // Exactly one line: a second one, such as a general verdict after the reason, would break a
    // script that logs the text as it stands.
    const QByteArrayList lines = errLines(run);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(reason), run.err.constData());
}

// `crc` tells whether the object has a checksum: the two commands that read the chip give one, the
// probe and the refused write do not. The write row shows that a failure before any board is
// spoken to is still reported as an object.
void TestCli::json_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("differences");
    QTest::addColumn<QString>("firstDifference");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<QString>("verdict");

    QTest::newRow("read") << QStringList{"read", "{out}"} << kDone << 0 << QString() << true << "correcto";
    QTest::newRow("verify, one difference") << QStringList{"verify", "{file}"} << kBoardFailed << 1 << "0122" << true
                                            << "con 1 diferencia";
    QTest::newRow("probe") << QStringList{"probe"} << kDone << 0 << QString() << false << "correcto";
    QTest::newRow("write, a record with errors") << QStringList{"write", "{bad}"} << kUsage << 0 << QString() << false
                                                 << "registro con errores";
}

// --json: one object a board on standard output and nothing else there.
void TestCli::json()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(int, differences);
    QFETCH(QString, firstDifference);
    QFETCH(bool, crc);
    QFETCH(QString, verdict);
    QByteArray chip(kChipSize, '\xFF');
    // The chip differs from kSmallHex in one place: FF at 0122 where the file has 03. That gives
    // the verify row its count of 1 and its first difference 0122.
    chip.replace(0x120, 4, "\x01\x02\xFF\x04");
    const QString file = path("small.hex");
    QVERIFY(writeFile(file, kSmallHex));
    const QString bad = path("bad.hex");
    QVERIFY(writeFile(bad, ":0401200001020304D2\r\n"));
    START_BOARD(board, {}, chip);
    for (QString& a : arguments) {
        a.replace("{file}", file);
        a.replace("{bad}", bad);
        a.replace("{out}", path("out.hex"));
    }
    const Run run = at28prog(arguments + QStringList{"--json", "--port", board->linkPath()});
    QCOMPARE(run.exitCode, exitCode);
    // Trimming takes off the final line feed, so a single object gives a single entry. Any other
    // text on standard output would add a line or break the parse below.
    const QByteArrayList lines = run.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QJsonParseError error{};
    const QJsonObject o = QJsonDocument::fromJson(lines.first(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(o.value("port").toString(), board->linkPath());
    QCOMPARE(o.value("command").toString(), arguments.first());
    QCOMPARE(o.value("exit").toInt(), exitCode);
    QCOMPARE(o.value("differences").toInt(), differences);
    // A missing or null value reads as an empty string here, as a missing number reads as 0 above,
    // so the rows without a difference do not settle whether the member is present.
    QCOMPARE(o.value("first_difference").toString(), firstDifference);
    QVERIFY(o.value("seconds").isDouble());
    QVERIFY(o.value("bytes").isDouble());
    QVERIFY2(o.value("verdict").toString().contains(verdict), lines.first().constData());
    QCOMPARE(o.value("crc32").isString(), crc);
    if (arguments.first() == "read") {
        // srec_cat places the CRC-32 of the data, high byte first, at address 8192, directly
        // behind the chip's last byte, so the last four bytes of its output are the checksum. Both
        // values are compared as numbers, which makes the case of the digits irrelevant.
        const quint32 expected = quint32(srecCat({"-", "-binary", "-crc32-b-e", QString::number(kChipSize), "-o",
                                                  "-", "-binary"}, chip).right(4).toHex().toUInt(nullptr, 16));
        QCOMPARE(o.value("crc32").toString().toUInt(nullptr, 16), expected);
    }
}

void TestCli::chipOption_data()
{
    QTest::addColumn<QStringList>("arguments");  // {port} is the board's link
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");  // on standard error

    QTest::newRow("lower case") << QStringList{"read", "{out}", "--chip", "at28c256"} << kDone
                                << QByteArray("Leyendo 100% 32768/32768 bytes\n");
    QTest::newRow("with =") << QStringList{"read", "{out}", "--chip=AT28C16"} << kDone
                            << QByteArray("Leyendo 100% 2048/2048 bytes\n");
    QTest::newRow("mixed case, blank") << QStringList{"blank", "--chip", "At28C64"} << kDone
                                       << QByteArray("Comprobando 100% 8192/8192 bytes\n");
    QTest::newRow("absent") << QStringList{"read", "{out}"} << kDone << QByteArray("Leyendo 100% 8192/8192 bytes\n");
    // The message lists the chips in table order and ends by pointing to the help. The whole text
    // is compared, so a chip added to the table has to be added here, as well as in
    // chipsListsTheTable.
    QTest::newRow("unknown") << QStringList{"probe", "--chip", "AT28C512"} << kUsage
                             << QByteArray("at28prog: chip desconocido: 'AT28C512' (AT28C16, AT28C64, AT28C64B, "
                                           "AT28C256, SST39SF010A, SST39SF020A o SST39SF040)\nPruebe 'at28prog probe "
                                           "--help'.");
    QTest::newRow("empty") << QStringList{"probe", "--chip="} << kUsage << QByteArray("chip desconocido: ''");
    // -p is the port: the chip has no short form.
    QTest::newRow("no short form") << QStringList{"probe", "-c", "AT28C16"} << kUsage
                                   << QByteArray("opcion desconocida para probe: -c");
}

// --chip in any case names the chip every command runs for: the progress
// counts its bytes; an unknown name is a usage error that lists the chips.
void TestCli::chipOption()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QVERIFY(writeSettings({}));
    START_BOARD(board, {});
    QTemporaryDir dir;
    arguments.replaceInStrings("{out}", dir.filePath("read.hex"));
    arguments << "--classic" << "--port" << board->linkPath();
    const Run run = at28prog(arguments);
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    QVERIFY2(run.err.contains(said), run.err.constData());
}

// `socket` is the chip the simulated board really holds, while the command names an AT28C256 in
// each row. The last row has the two agree, to show that the warning does not appear for the right
// chip.
void TestCli::smallerChipInTheSocket_data()
{
    QTest::addColumn<QString>("socket");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("typed");  // on a terminal as standard input; empty: none
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");  // on standard error; empty: nothing of the chip's size
    QTest::addColumn<bool>("written");
    const QByteArray seems = "at28prog: La memoria parece de 8 KB: cada 8 KB leidos repiten los primeros.";
    QTest::newRow("no terminal") << "AT28C64B" << QStringList() << QByteArray() << kDone
                                 << seems + " Se graba de todos modos\n" << true;
    QTest::newRow("--yes") << "AT28C64B" << QStringList{"--yes"} << QByteArray() << kDone << QByteArray() << true;
    QTest::newRow("terminal, no") << "AT28C64B" << QStringList() << QByteArray("n\n") << kUsage
                                  << seems + " \u00BFGrabar de todos modos? [s/N]" << false;
    QTest::newRow("terminal, yes") << "AT28C64B" << QStringList() << QByteArray("s\n") << kDone
                                   << seems + " \u00BFGrabar de todos modos? [s/N]" << true;
    QTest::newRow("the chip chosen") << "AT28C256" << QStringList() << QByteArray() << kDone << QByteArray() << true;
}

// An AT28C256 chosen with a smaller chip in the socket: a warning, not a
// refusal. Without a terminal it is said and the program goes on, --yes says
// nothing of it, a terminal is asked and a no leaves the chip as it was.
void TestCli::smallerChipInTheSocket()
{
    QFETCH(QString, socket);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, typed);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    QFETCH(bool, written);
    const int size = socket == "AT28C256" ? 32768 : 8192;
    // Seeds 20, 21, 22 and 23 give the large chip four different 8 KB blocks. With one seed for
    // all, its contents would repeat every 8 KB and it would look exactly like the smaller chip
    // the program warns about.
    QByteArray before;
    for (unsigned seed = 20; before.size() < size; ++seed)
        before += randomChip(seed);
    const QString file = path("three.hex");
    QVERIFY(writeFile(file, ":0300000012345661\r\n:00000001FF\r\n"));
    START_BOARD(board, {"--part", socket}, before);

    int master = -1, slave = -1;
    QVERIFY(::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome().path());
    process.setProcessEnvironment(env);
    // The two cases stand for a script and a person: the null device cannot be asked, while the
    // slave end of the pseudo-terminal as standard input makes the program put its question.
    if (typed.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    else
        process.setChildProcessModifier([slave] { ::dup2(slave, STDIN_FILENO); });
    process.start(simprocess::executable(QStringLiteral("at28prog")),
                  QStringList{"write", file, "--chip", "AT28C256", "--port", board->linkPath()} + extra);
    QVERIFY(process.waitForStarted());
    // The answer is written before the question has been asked. The terminal keeps the line until
    // the child reads it, so the test does not have to wait for the prompt.
    if (!typed.isEmpty())
        QCOMPARE(::write(master, typed.constData(), std::size_t(typed.size())), ssize_t(typed.size()));
    QVERIFY(process.waitForFinished(kRunTimeoutMs));
    ::close(slave);
    ::close(master);
    const QByteArray err = process.readAllStandardError();
    QVERIFY2(process.exitCode() == exitCode, err.constData());
    if (said.isEmpty())
        QVERIFY2(!err.contains("La memoria parece"), err.constData());
    else
        QVERIFY2(err.contains(said), err.constData());
    QVERIFY2(!err.contains("no se puede grabar en el chip tal como esta"), err.constData());
    if (!written)
        QVERIFY2(err.contains(": cancelado: la memoria parece menor que la elegida ("), err.constData());
    // The file holds 12 34 56 at 0000. The rest of the chip is compared as well, because both
    // chips write pages of 64 bytes and the 61 neighbours in that page must come through
    // unchanged.
    QCOMPARE(board->chip().left(3), written ? QByteArray("\x12\x34\x56") : before.left(3));
    QCOMPARE(board->chip().mid(3), before.mid(3, size - 3));
}

void TestCli::chipsListsTheTable()
{
    const Run run = at28prog({"chips"});
    QCOMPARE(run.exitCode, kDone);
    // The output is compared whole, column widths included, so a new chip or a changed figure in
    // the table has to be repeated here. No port is given, since the list needs no board.
    QCOMPARE(run.out, QByteArray("chip         bytes pagina  escritura     proteccion\n"
                                 "AT28C16       2048 -       byte 1 ms     ninguna\n"
                                 "AT28C64       8192 -       byte 1 ms     ninguna\n"
                                 "AT28C64B      8192 64      pagina 10 ms  AA>1555 55>0AAA A0>1555\n"
                                 "AT28C256     32768 64      pagina 10 ms  AA>5555 55>2AAA A0>5555\n"
                                 "SST39SF010A 131072 -       byte 20 us    ninguna\n"
                                 "SST39SF020A 262144 -       byte 20 us    ninguna\n"
                                 "SST39SF040  524288 -       byte 20 us    ninguna\n"));
    QVERIFY(run.err.isEmpty());
}

// The progress total again tells which chip was used. The third row names a chip that is not in
// the table, so the default's 8192 bytes are expected along with the notice.
void TestCli::rememberedChip_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("said");  // on standard error
    QTest::addColumn<bool>("ignored");

    QTest::newRow("the window's choice") << QByteArray("[programador]\nchip=AT28C256\n") << QStringList{}
                                         << QByteArray("Comprobando 100% 32768/32768 bytes\n") << false;
    QTest::newRow("--chip over the window's") << QByteArray("[programador]\nchip=AT28C256\n")
                                              << QStringList{"--chip", "AT28C16"}
                                              << QByteArray("Comprobando 100% 2048/2048 bytes\n") << false;
    QTest::newRow("a chip no longer offered") << QByteArray("[programador]\nchip=AT28C512\n") << QStringList{}
                                              << QByteArray("Comprobando 100% 8192/8192 bytes\n") << true;
}

// Without --chip the chip chosen in the window is used; a name no chip
// answers to is named in one line and the AT28C64B serves.
void TestCli::rememberedChip()
{
    QFETCH(QByteArray, settings);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, said);
    QFETCH(bool, ignored);
    START_BOARD(board, {});
    QVERIFY(writeSettings(settings));
    const Run run = at28prog(QStringList{"blank", "--classic", "--port", board->linkPath()} + arguments);
    // Emptied before the checks, since the first that fails returns from the test. The counted
    // notice further down must appear exactly once for an unknown name and not at all for a known
    // one.
    QVERIFY(writeSettings({}));
    QVERIFY2(run.exitCode == kDone, run.err.constData());
    QVERIFY2(run.err.contains(said), run.err.constData());
    QCOMPARE(run.err.count("se ignora el ajuste guardado programador/chip"), ignored ? 1 : 0);
}

void TestCli::rememberedSettings_data()
{
    QTest::addColumn<QByteArray>("settings");  // {port} is the board's link
    QTest::addColumn<QByteArray>("said");      // on standard error
    QTest::addColumn<bool>("fast");

    QTest::newRow("a port name of NUL bytes")
        << QByteArray("[puerto]\ndispositivo=@ByteArray(\\0\\0\\0)\n")
        << QByteArray("se ignora el ajuste guardado puerto/dispositivo") << false;
    QTest::newRow("a port that is no path")
        << QByteArray("[puerto]\ndispositivo=ttyUSB0\n") << QByteArray("se ignora el ajuste guardado puerto/dispositivo")
        << false;
    // The remembered port is the board's own link, so these rows reach a board, and the fast mode
    // shows how the second setting was taken: true turns it off, and "quizas" is no truth value,
    // is dropped, and leaves it on.
    QTest::newRow("the remembered port") << QByteArray("[puerto]\ndispositivo={port}\n")
                                         << QByteArray("Puerto: {port} (el recordado de la ventana)") << true;
    QTest::newRow("classic only remembered") << QByteArray("[puerto]\ndispositivo={port}\nsolo_clasico=true\n")
                                             << QByteArray("Puerto: {port} (el recordado") << false;
    QTest::newRow("classic only of the wrong type")
        << QByteArray("[puerto]\ndispositivo={port}\nsolo_clasico=quizas\n")
        << QByteArray("se ignora el ajuste guardado puerto/solo_clasico") << true;
}

// A remembered value that cannot be what it must is named and left out; the
// program starts every time (the second run finds what the first left).
void TestCli::rememberedSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, said);
    QFETCH(bool, fast);
    START_BOARD(board, {});
    const QByteArray link = board->linkPath().toLocal8Bit();
    // replace() changes `settings` itself, and the loop relies on it: after this line the text
    // contains the link exactly in the rows that had the mark. `said` is filled in the same way on
    // the first pass, and the second finds no mark left to replace.
    QVERIFY(writeSettings(settings.replace("{port}", link)));
    for (int run = 0; run < 2; ++run) {
        const Run blank = at28prog({"blank"});
        // Where the remembered port was dropped, the program picks a port by itself and the test
        // cannot know what is there, so success and a failed board are both accepted. A usage
        // error or a crash is not. The stricter checks below are for the rows that name the board.
        QVERIFY2(blank.exitCode == kDone || blank.exitCode == kBoardFailed, blank.err.constData());
        QVERIFY2(blank.err.contains(said.replace("{port}", link)), blank.err.constData());
        QVERIFY2(blank.err.contains("Puerto: "), blank.err.constData());
        if (settings.contains(link)) {
            QCOMPARE(blank.exitCode, kDone);
            QCOMPARE(blank.out.contains("... Modo rapido"), fast);
        }
    }
}

// The window reads the same settings: a port name of NUL bytes is named and
// left out, and the window comes up (and stays up) all the same.
void TestCli::windowStartsWithABadPortSetting()
{
    QVERIFY(writeSettings("[puerto]\ndispositivo=@ByteArray(\\0\\0\\0)\n"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform of Qt lets the window open without a display. The environment is
    // built here because at28prog() removes this very variable and waits for the process to end,
    // which a window does not do by itself.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome().path());
    QProcess window;
    window.setProcessEnvironment(env);
    window.start(simprocess::executable(QStringLiteral("at28prog")), QStringList());
    QVERIFY(window.waitForStarted());
    QByteArray err;
    const QDeadlineTimer deadline(60000);
    // Ends on whichever comes first: the notice, the end of the process or the deadline of 60
    // seconds. The output is added up over the passes because the notice may arrive in pieces.
    while (!err.contains("se ignora el ajuste") && window.state() == QProcess::Running && !deadline.hasExpired()) {
        window.waitForReadyRead(100);
        err += window.readAllStandardError();
    }
    QVERIFY2(err.contains("se ignora el ajuste guardado puerto/dispositivo"), err.constData());
    // Here a timeout is the good result: the window is still running one second after the notice.
    // It then has to be killed, since nobody is there to close it, and waited for so that no
    // process is left behind.
    QVERIFY(!window.waitForFinished(1000));
    QCOMPARE(window.state(), QProcess::Running);
    window.kill();
    window.waitForFinished();
}

// Gives the tests a QCoreApplication and no window system, so the test program itself runs without
// a display, as the commands it starts have to.
QTEST_GUILESS_MAIN(TestCli)

#include "tst_cli.moc"

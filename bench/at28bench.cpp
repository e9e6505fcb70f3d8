// at28bench: the program's figures beside their baselines, measured in the
// same run on the simulated board. Each sub-command prints one line per
// figure (figure=NAME value=V baseline=B ratio=R unit=U runs=N); scripts/bench
// runs them all and puts the goals beside them.

#include "benchmarks.h"
#include "benchsupport.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>

namespace {

// Goes to standard output for --help, and to standard error when the command is absent or unknown,
// so that figures on standard output are not mixed with it.
const char kUsage[] =
    "Usage: at28bench COMMAND [--runs N]\n"
    "Runs one group of benchmarks against at28sim (started here, from the\n"
    "folder of at28bench) on the offscreen platform, and prints its figures.\n"
    "\n"
    "  startup    start-up to a painted window, and its peak memory, against\n"
    "             an empty QMainWindow: whole processes, alternated; the\n"
    "             phases of each, and of a window with one label beside them\n"
    "  editor     \"&Limpiar\" and loading an 8 KB Intel HEX file, each with\n"
    "             its frame, against one full repaint of the window\n"
    "  chip       full read, program and verify of 8 KB through the window\n"
    "             against at28client's full read, alternated\n"
    "  mismatch   verify with all 8192 bytes different against a clean verify\n"
    "  read9600   full read with the line at 9600 baud against at28client,\n"
    "             alternated, five of each (the line alone takes 22.4 s);\n"
    "             scripts/bench runs it under scripts/with-accessibility\n"
    "  erase      erase of 8 KB with its read-back through the window against\n"
    "             a program of 8 KB plus a full read, alternated\n"
    "  window --port PATH | --empty | --label\n"
    "             one start-up, for `startup`: once the window's first frame\n"
    "             is painted prints \"ready peak_kb=N marks=NAME:NS,...\" (the\n"
    "             moments main, app, window, shown and painted on the monotonic\n"
    "             clock), then ends; --label is the empty window with one line\n"
    "             of text, the least that loads the fonts\n";

// A row of main()'s table. needsWidgets decides whether run() finds a QApplication set up by
// likeTheProgram() or a plain QCoreApplication; defaultRuns holds when --runs gives no positive
// number.
struct Command {
    bool needsWidgets;
    int defaultRuns;
    std::function<void(int runs)> run;
};

// The search starts at 2, past the program and the sub-command, and stops one short of the end so
// that argv[i + 1] is a real argument. A name in last place, with no value after it, therefore
// counts as not given; of two equal names the first wins.
QString optionValue(int argc, char** argv, const char* name)
{
    for (int i = 2; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return QString::fromLocal8Bit(argv[i + 1]);
    return {};
}

// toInt() gives 0 for empty or non-numeric text, so a missing option, "--runs abc", "--runs 0" and
// "--runs -3" all take the fallback: for `chip`, 7 rounds.
int runsFrom(int argc, char** argv, int fallback)
{
    const int runs = optionValue(argc, argv, "--runs").toInt();
    return runs > 0 ? runs : fallback;
}

bool hasFlag(int argc, char** argv, const char* name)
{
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return true;
    return false;
}

// As at28prog's main() does before its window; the splash and its 500 ms
// timer are left out, the window is shown at once.
void likeTheProgram()
{
    QApplication::setApplicationName(QStringLiteral("at28prog"));
    QApplication::setApplicationVersion(QStringLiteral(AT28_VERSION));
    // With accessibility active, Qt's widgets also do their accessibility updates, and that work
    // becomes part of what is measured.
    QAccessible::setActive(true);
}

// Said at once: the parent's clock stops when the line arrives, not when this
// process has ended.
void ready(const at28bench::Marks& marks)
{
    // The QByteArray returned by text() lives until the end of this statement, which keeps
    // constData() valid while printf reads it.
    std::printf("ready peak_kb=%ld marks=%s\n", at28bench::peakMemoryKb(), marks.text().constData());
    // Into a pipe, stdout is buffered in full; without the flush the line would wait for the
    // process to end.
    std::fflush(stdout);
}

// Runs one start-up and leaves its moments in `marks`. No app.exec() is needed: the event loop
// runs inside waitForPaintAfter(), until the first frame is done or its time is up.
int windowChild(int argc, char** argv)
{
    at28bench::Marks marks;
    // Taken before QApplication exists, so that the step from "main" to "app" is the cost of
    // constructing it.
    marks.mark("main");
    QApplication app(argc, argv);
    marks.mark("app");
    const bool label = hasFlag(argc, argv, "--label");
    // --label implies the empty window, and either flag wins over --port.
    if (label || hasFlag(argc, argv, "--empty")) {
        QMainWindow window;
        window.resize(at28bench::kWindowSize);
        if (label)
            window.setCentralWidget(new QLabel(QStringLiteral("Programador de Memorias EEPROM AT28c64b")));
        // Installed before show(), so that the first paint cannot pass uncounted; the wait below
        // then asks for more than 0 paints.
        at28bench::PaintCounter paints(&window);
        marks.mark("window");
        window.show();
        marks.mark("shown");
        if (!paints.waitForPaintAfter(0))
            at28bench::fail(QStringLiteral("the empty window was never painted"));
        marks.mark("painted");
        ready(marks);
        return 0;
    }
    const QString port = optionValue(argc, argv, "--port");
    if (port.isEmpty())
        at28bench::fail(QStringLiteral("window needs --port PATH or --empty"));
    likeTheProgram();
    // The constructor marks "window" and "shown" itself and returns after the first paint and a
    // check that the board answered, which is why "painted" can be marked straight after it.
    at28bench::BenchWindow window(port, &marks);
    marks.mark("painted");
    ready(marks);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    // No display is needed, and none may be used: a real one would add its
    // compositor to every frame.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    const std::string command = argv[1];
    // Handled ahead of the table because windowChild() creates its own QApplication between two
    // marks; one made here would hide that cost.
    if (command == "window")
        return windowChild(argc, argv);

    const std::map<std::string, Command> commands = {
        {"startup", {false, 15, at28bench::startup}},
        {"editor", {true, 41, at28bench::editor}},
        {"chip", {true, 7, at28bench::chip}},
        {"mismatch", {true, 7, at28bench::mismatch}},
        {"read9600", {true, 5, at28bench::read9600}},
        {"erase", {true, 5, at28bench::erase}},
        {"boards9600", {false, 1, at28bench::boards9600}},
    };
    const auto found = commands.find(command);
    if (found == commands.end()) {
        std::fprintf(stderr, "at28bench: unknown command '%s'\n%s", argv[1], kUsage);
        return 2;
    }
    const Command& c = found->second;
    const int runs = runsFrom(argc, argv, c.defaultRuns);
    // Either way an application object exists before run(): binFolder() asks it for the folder of
    // the executables.
    if (c.needsWidgets) {
        QApplication app(argc, argv);
        likeTheProgram();
        c.run(runs);
    } else {
        QCoreApplication app(argc, argv);
        c.run(runs);
    }
    // Reached only when the group ran to its end; fail() leaves the process with 1 from wherever
    // it is called.
    return 0;
}

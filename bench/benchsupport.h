#pragma once
// What the benchmarks share: the simulated board as a child process, the
// window with its dialogs answered, waiting for a frame, figures and medians.
// A benchmark that measures a command which failed measures nothing, so every
// helper here that runs a command also checks that it did what it should; a
// failure ends at28bench with a message on standard error.

#include "app/desktopshell.h"
#include "app/dialogs.h"
#include "app/mainwindow.h"
#include "common/simboard.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace at28bench {

constexpr int kChipSize = 8192;  // the AT28C64B, the board model's chip

// Ends the run: a figure taken from a failed command would be a lie.
[[noreturn]] void fail(const QString& why);

double median(std::vector<double> values);
double msSince(const QElapsedTimer& timer);
// VmHWM of this process, in KiB: the most resident memory it ever held.
long peakMemoryKb();

// One line of machine-readable output:
//   figure=NAME value=V baseline=B ratio=R unit=U runs=N
struct Figure {
    QString name;
    double value = 0;
    double baseline = 0;
    QString unit;
    int runs = 1;
};
void print(const Figure& figure);

// The folder at28bench runs from; at28sim and at28client are built there too.
QString binFolder();

// at28sim on a pty in a private folder (the tests' fixture), started at once;
// a board that does not start ends the benchmark.
class BenchBoard : public SimBoard {
public:
    explicit BenchBoard(QStringList extraArgs = {});
};

// The open dialog answers with one path; any message box is a failure the
// benchmark records (the command it came from did not do its work).
class AnsweredDialogs : public at28::Dialogs {
public:
    QString openAnswer;
    QStringList messages;
    void message(QWidget*, const QString& title, const QString& text, Icon) override;
    bool showOpen(QWidget*, at28::CommonDialog& dialog) override;
    bool showSave(QWidget*, at28::CommonDialog&) override { return false; }
    // Only the erase asks, and the benchmark means it.
    bool question(QWidget*, const QString&, const QString&) override { return true; }
    bool showDialog(QDialog&) override { return false; }
};

class NoShell : public at28::DesktopShell {
public:
    bool open(const QString&) override { return true; }
};

// Counts the paint events a widget receives, so that a measurement can end
// when the frame showing a change has been drawn.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget);
    int paints() const { return m_paints; }
    // Runs the event loop until a paint after `seen` has been handled in full
    // (the rest of the frame is drawn in the same event); false on time-out.
    bool waitForPaintAfter(int seen, int timeoutMs = 5000);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_paints = 0;
    std::function<void()> m_onPaint;
};

// Moments of a start-up, on the system-wide monotonic clock, so that the
// process that started this one can place them after its own start.
class Marks {
public:
    void mark(const char* name);
    // "name:ns,name:ns,..."
    QByteArray text() const;
    static qint64 now();

private:
    QByteArray m_text;
};

// The program's window on a board, shown and painted once; `marks`, when
// given, gets "window" once it is built and "shown" after mostrar().
class BenchWindow {
public:
    explicit BenchWindow(const QString& port, Marks* marks = nullptr);
    at28::MainWindow& window() { return *m_window; }
    PaintCounter& hexPaints() { return *m_hexPaints; }
    AnsweredDialogs& dialogs() { return m_dialogs; }

    // The report log's lines from line `from` on.
    QStringList logSince(int from) const;
    int logLines() const;
    // What the last complete chip read left at a chip address.
    std::uint8_t readImageByte(int address) const
    {
        return std::uint8_t(m_window->readImage().vectorleido[std::size_t(address)] & 0xFF);
    }
    // Loads a file through abrir_Click and returns the milliseconds from the
    // click to the end of the frame that shows it; fails unless it loaded.
    double load(const QString& path);
    // Lets the window handle what a command left pending (its last repaint),
    // so that it is not counted in the next measurement.
    void settle();

private:
    AnsweredDialogs m_dialogs;
    NoShell m_shell;
    std::unique_ptr<at28::MainWindow> m_window;
    std::unique_ptr<PaintCounter> m_hexPaints;
};

// An Intel HEX file of the whole chip, 16 bytes a record, and its end record.
QByteArray intelHexFile(const QByteArray& chip);
// A chip image no two neighbouring bytes of which are equal.
QByteArray patternChip();
QByteArray inverted(const QByteArray& bytes);
// Writes bytes to a file in `dir`; fails the run if it cannot.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes);

}  // namespace at28bench

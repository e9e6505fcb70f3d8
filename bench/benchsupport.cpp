/*
 * Holds the tools the benchmark groups measure with: statistics and output, a simulated board, a
 * window that can be driven without a user, and the chip files to load. BenchWindow ties them
 * together: its dialogs answer with a prepared path, its PaintCounter tells when a frame is done,
 * and the report log shows whether a command worked. A measurement notes the paint count and log
 * length first, then starts the clock, acts, stops the clock and only then checks the result.
 * Failed checks end in fail(), so callers need no error paths.
 */
#include "benchsupport.h"

#include "editor/editorgrids.h"
#include "editor/flexgrid.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace at28bench {

// _Exit() runs no destructors and flushes no stdio buffers, hence the explicit flush: figures
// printed before the failure still reach the reader.
void fail(const QString& why)
{
    std::fprintf(stderr, "at28bench: %s\n", qPrintable(why));
    std::fflush(stdout);
    std::_Exit(1);
}

// Sorts its own copy, so the caller's order stays. {3, 1, 2} gives 2; {4, 1, 3, 2} gives (2 + 3) /
// 2 = 2.5; an empty list gives 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double msSince(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

long peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read /proc/self/status"));
    // A blank line would still hold its newline, so an empty result means the end of the file.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        // From "VmHWM:   12345 kB", mid(6) drops the label, trimmed() the padding, and the part
        // before the space is 12345.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    fail(QStringLiteral("no VmHWM in /proc/self/status"));
}

void print(const Figure& f)
{
    // A baseline of 0, such as the median of no values, gives ratio 0 instead of a division by
    // zero.
    const double ratio = f.baseline > 0 ? f.value / f.baseline : 0;
    std::printf("figure=%s value=%.3f baseline=%.3f ratio=%.3f unit=%s runs=%d\n", qPrintable(f.name), f.value,
                f.baseline, ratio, qPrintable(f.unit), f.runs);
    std::fflush(stdout);
}

QString binFolder()
{
    return QCoreApplication::applicationDirPath();
}

// ---------------------------------------------------------------- the board

BenchBoard::BenchBoard(QStringList extraArgs) : SimBoard(std::move(extraArgs))
{
    // A file written after every block would cost programming what the read
    // it is compared with does not pay.
    withoutChipFile();
    if (!start())
        fail(errorString());
}

// ---------------------------------------------------------------- dialogs

void AnsweredDialogs::message(QWidget*, const QString& title, const QString& text, Icon)
{
    // Nothing is shown, so no one has to close a box; load() and the chip commands' timed() treat
    // a non-empty list as a failure.
    messages << title + QStringLiteral(": ") + text;
}

// With no path prepared it acts as a cancelled dialog. Otherwise it fills both fields: the full
// path, and for the title the bare name, "chip.hex" for "/tmp/x/chip.hex".
bool AnsweredDialogs::showOpen(QWidget*, at28::CommonDialog& dialog)
{
    if (openAnswer.isEmpty())
        return false;
    dialog.fileName = openAnswer;
    dialog.fileTitle = QFileInfo(openAnswer).fileName();
    return true;
}

// ---------------------------------------------------------------- frames

PaintCounter::PaintCounter(QWidget* widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint) {
        ++m_paints;
        if (m_onPaint)
            m_onPaint();
    }
    // The base class returns false, which lets the event go on to the widget; returning true would
    // stop the painting being counted.
    return QObject::eventFilter(watched, event);
}

// `seen` must be read before the action that causes the paint. If the count was 5 then and is 6
// now, the frame has already been handled and the function returns without waiting.
bool PaintCounter::waitForPaintAfter(int seen, int timeoutMs)
{
    if (m_paints > seen)
        return true;
    QEventLoop loop;
    // The filter sees the paint before the widget draws it; a zero timer runs
    // once the whole frame, flush included, is done.
    m_onPaint = [&loop] { QTimer::singleShot(0, &loop, &QEventLoop::quit); };
    // Both timers quit the same loop, so the final count, not the timer that fired, decides
    // between success and time-out. With the loop as their context, neither fires once it is gone.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The hook refers to the local loop; left in place, the next paint would use a destroyed
    // object.
    m_onPaint = nullptr;
    return m_paints > seen;
}

// ---------------------------------------------------------------- the window

void Marks::mark(const char* name)
{
    if (!m_text.isEmpty())
        m_text += ',';
    // Two marks give a text such as "main:100,app:250".
    m_text += name + QByteArray(":") + QByteArray::number(now());
}

QByteArray Marks::text() const
{
    return m_text;
}

qint64 Marks::now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The counter goes on the hex grid's viewport before mostrar(), so that the first paint is seen.
// Once constructed, the window has been painted and its log shows a connected board.
BenchWindow::BenchWindow(const QString& port, Marks* marks)
    : m_window(std::make_unique<at28::MainWindow>(port, m_dialogs, m_shell))
{
    if (marks)
        marks->mark("window");
    m_window->setSalir([] {});
    // The figures are the classic protocol's; the fast mode has its own.
    m_window->setClassicOnly(true);
    m_hexPaints = std::make_unique<PaintCounter>(m_window->editor().fghex()->viewport());
    m_window->mostrar();
    if (marks)
        marks->mark("shown");
    if (!m_hexPaints->waitForPaintAfter(0))
        fail(QStringLiteral("the window was never painted"));
    const QStringList log = logSince(0);
    if (!log.join('\n').contains(QStringLiteral("C O N E C T A D O")))
        fail(QStringLiteral("the board did not answer the start-up probe: ") + log.join(QStringLiteral(" | ")));
}

// The log ends its lines with CR LF, so splitting "a\r\nb\r\n" leaves an empty third piece,
// dropped here. logLines() counts the same line ends and gives 2, which makes its value before a
// command the index of the first line that command adds.
QStringList BenchWindow::logSince(int from) const
{
    QStringList lines = m_window->informe().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines.mid(from);
}

int BenchWindow::logLines() const
{
    return int(m_window->informe().count(QStringLiteral("\r\n")));
}

double BenchWindow::load(const QString& path)
{
    const int before = logLines();
    m_dialogs.openAnswer = path;
    // Read before the click: a paint made during abrir_Click() itself then counts as the awaited
    // one.
    const int seen = m_hexPaints->paints();
    QElapsedTimer timer;
    timer.start();
    m_window->abrir_Click();
    if (!m_hexPaints->waitForPaintAfter(seen))
        fail(QStringLiteral("no frame after loading ") + path);
    // Stopped before the log is searched, so the checks cost the figure nothing.
    const double ms = msSince(timer);
    const QStringList added = logSince(before);
    // The checksum line follows the load line.
    if (!m_dialogs.messages.isEmpty() || added.filter(QStringLiteral("Archivo")).isEmpty())
        fail(QStringLiteral("loading ") + path + QStringLiteral(" failed: ") + m_dialogs.messages.join(' '));
    return ms;
}

void BenchWindow::settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// ---------------------------------------------------------------- files

QByteArray intelHexFile(const QByteArray& chip)
{
    QByteArray file;
    for (int address = 0; address < chip.size(); address += 16) {
        const QByteArray data = chip.mid(address, 16);
        // Length, address high byte, address low byte, type 00, then the data: the record at
        // 0x1230 begins 10 12 30 00. The length comes from the data, so a shorter last piece still
        // gets a correct record.
        QByteArray record = char(data.size()) + QByteArray(1, char(address >> 8)) + QByteArray(1, char(address))
                            + QByteArray(1, '\0') + data;
        // The checksum is the two's complement of the sum of the record's bytes.
        int sum = 0;
        // char may be signed; the cast adds 0xFF as 255.
        for (char c : record)
            sum += std::uint8_t(c);
        record += char(-sum);
        file += ':' + record.toHex().toUpper() + "\r\n";
    }
    // The end record's bytes 00 00 00 01 sum to 1, and -1 as a byte is its checksum, FF.
    return file + ":00000001FF\r\n";
}

// Steps of 31 modulo 256 give 7, 38, 69 and so on. As 31 is odd, each run of 256 addresses holds
// every byte value once.
QByteArray patternChip()
{
    QByteArray chip(kChipSize, '\0');
    for (int a = 0; a < chip.size(); ++a)
        chip[a] = char((a * 31 + 7) & 0xFF);
    return chip;
}

// Complementing changes every byte (0x07 becomes 0xF8), so a verify against the source must differ
// at every address.
QByteArray inverted(const QByteArray& bytes)
{
    QByteArray out = bytes;
    for (char& c : out)
        c = char(~c);
    return out;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // The flush brings a write error out here, and not unnoticed when the file closes.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush())
        fail(QStringLiteral("cannot write ") + path);
    return path;
}

}  // namespace at28bench

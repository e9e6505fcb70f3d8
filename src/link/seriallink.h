#pragma once
// The transport to the programmer board: one value out, one reply in. A reply
// is whatever the first non-empty poll of the wait finds; a board that stays
// silent for the whole budget gives the time-out text "Error".

#include "link/line.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <cstdint>

namespace at28 {

class CommandHost;

constexpr int kPollBudget = 100;  // polls of the reply wait
constexpr int kPollMs = 1;        // the longest a poll waits for data
// The board drops a block left unfinished once its host has been quiet this
// long, and takes the next byte as a command again.
constexpr int kBoardQuietMs = 1000;
// Beyond the board's second: its clock ticks at 100 Hz and a loaded machine
// may hand it the last byte some time after it was sent.
constexpr int kQuietMarginMs = 200;

struct Reply {
    QByteArray bytes;       // everything the first non-empty poll took
    bool timedOut = false;  // no byte within the budget, or the line broke
    int polls = 0;          // of the wait, the one that found the reply included

    // The reply as the board's callers used to see it: "Error" on a time-out.
    QByteArray text() const { return timedOut ? QByteArrayLiteral("Error") : bytes; }
    // More than the one byte an exchange of one byte asks for.
    bool extra() const { return bytes.size() > 1; }
    // The code of the text's first character: a time-out counts as 'E' (0x45).
    int firstByte() const
    {
        return timedOut || bytes.isEmpty() ? int('E') : int(std::uint8_t(bytes.at(0)));
    }
};

class SerialLink {
public:
    // host, when given, gets keepAlive() on every poll of the wait.
    explicit SerialLink(Line& line, CommandHost* host = nullptr);

    void setHost(CommandHost* host) { m_host = host; }

    // Opens the port with the fixed settings; on failure false and *reason
    // holds the system's words. Once open, waits out whatever quiet time the
    // board still needs (Line::quietLeftMs), with a report-log line first.
    bool serial(QString* reason);
    // The system's words for the last open that failed; empty once an open
    // succeeds, so a board that did not answer is told apart from a port
    // that could not be had.
    QString openFailure() const { return m_openFailure; }
    void close();  // PortOpen := false; harmless when already closed
    bool isOpen() const { return m_line.isOpen(); }
    // True once the device went away: every later exchange times out at once.
    bool broken() const { return m_line.broken(); }
    QString deviceName() const { return m_line.deviceName(); }
    // The line itself, for a protocol that speaks past the one-byte exchange.
    Line& line() { return m_line; }

    void transmitir(const QByteArray& value);
    void transmitir(std::uint8_t byte);
    Reply recibir();
    Reply comunicar(const QByteArray& value);
    Reply comunicar(std::uint8_t byte);

    // A command stopped with the board possibly inside a block, or with a
    // reply still on its way: the next command must not follow at once, in
    // this process or in another (call it while the port is still open).
    void leftOutOfStep();
    // True while the board may still take bytes as the rest of that block.
    bool outOfStep() const;
    // Waits out the board's quiet time, counted from when the command that
    // left it out of step stopped; the host's keepAlive() runs meanwhile.
    void waitQuiet();
    void setQuietMs(int ms) { m_quietMs = ms; }

private:
    void waitForBoard();

    Line& m_line;
    CommandHost* m_host;
    QString m_openFailure;
    QByteArray m_one;  // reused for single-byte sends
    QElapsedTimer m_sinceStop;  // valid while out of step
    int m_quietMs = kBoardQuietMs;
};

// "... Esperando un segundo a que el programador descarte el bloque
// interrumpido": said before a wait for the board's quiet time.
QString quietWaitLine();

// The start-up probe: open, "c", exactly "c" back, close (in every case).
enum class ProbeResult { Connected, NotConnected, CannotOpen };
// *reason gets the system's words when the port cannot be opened.
ProbeResult sondearInicio(SerialLink& link, QString* reason);

// The report-log line for a probe result, without the time:
// "Programador..... C O N E C T A D O !!!!" or "Programador..... NO EXISTE CONECCION".
QString probeLine(ProbeResult result);
// "... Sin respuesta del programador en el puerto " + device: the probe got
// no "c"; the caller puts the time in front.
QString noBoardLine(const QString& device);
// "... No se puede abrir el puerto " + device + " : " + reason; the caller puts
// the time in front.
QString cannotOpenLine(const QString& device, const QString& reason);

// The communication-failure message box (exclamation icon, one OK button).
QString avisoerrorTitle();
QString avisoerrorText();  // seven lines joined by CR LF
// The same seven lines, and when the port could not be opened (a non-empty
// openFailure) the port and the reason after them, with what to do when the
// system refused the user the port.
QString avisoerrorText(const QString& device, const QString& openFailure);

}  // namespace at28

#pragma once
// The window's side of a chip command: what the command reports (status,
// progress, report-log lines) is kept here and reaches the widgets at least
// ten times a second, instead of on every exchange. The command runs on its
// board's thread and its calls come here queued, one per exchange; a timer on
// the window's thread shows the newest of them.

#include "link/commandhost.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QString>
#include <QTimer>
#include <functional>

namespace at28 {

// The three widgets the host draws on (status panel 1, the progress bar, the
// report log box) and the little else it needs of the window.
class HostView {
public:
    virtual ~HostView() = default;
    virtual void showStatus(const QString& text) = 0;
    virtual QString shownStatus() const = 0;
    // Range 0 to maximum (at least 1), value 0.
    virtual void setProgressRange(int maximum) = 0;
    virtual void showProgress(int value) = 0;  // within the range
    // Lines joined by '\n', put after the box's last line.
    virtual void appendLogLines(const QString& lines) = 0;
    virtual QString logText() const = 0;  // the box's lines joined by '\n'
    // The communication-failure message box, answered by the user.
    virtual void showAvisoerror() = 0;
    // A box with the exclamation icon and OK; a Yes/No question, true for Yes.
    virtual void showAviso(const QString& title, const QString& text) = 0;
    virtual bool askPregunta(const QString& title, const QString& text) = 0;
    // Whether the user asked to stop the command, and said yes when asked.
    virtual bool stopRequested() = 0;
    // Repaints and answers the desktop; input is the window's to drop.
    virtual void letEventsThrough() = 0;
};

// The locale's long time format with its time-zone field taken out, along
// with the brackets and blanks that only framed it ("H:mm:ss (t)" gives
// "H:mm:ss"), so that no remnant of the zone is left in the log.
QString timeFormatWithoutZone(const QLocale& locale);

class WindowHost : public CommandHost {
public:
    // `elapsedMs` counts milliseconds from any start; tests drive it by hand.
    explicit WindowHost(HostView& view, std::function<qint64()> elapsedMs = {});

    // Between the two, reports wait for the next repaint: the timer's, or
    // keepAlive() for a command that runs on the window's thread.
    void beginCommand();
    void endCommand();

    // The report log's text as the program sees it: every line ended by CR LF.
    QString informe() const;
    QString status() const;  // status panel 1

    void setStatus(const QString& text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressValue(int value) override;
    void appendLog(const QString& line) override;
    QString timeOfDay() const override;
    void avisoerror() override;
    void noteOpenFailure(const QString& reason) override { m_openFailure = reason; }
    // Why the port of the failure box that is up would not open; empty when
    // it opened.
    QString openFailure() const { return m_openFailure; }
    void aviso(const QString& title, const QString& text) override;
    bool pregunta(const QString& title, const QString& text) override;
    bool stopRequested() override;
    void keepAlive() override;

private:
    void showPending();

    HostView& m_view;
    std::function<qint64()> m_elapsedMs;
    QElapsedTimer m_clock;
    QTimer m_repaint;
    qint64 m_lastEvents = 0;
    bool m_inCommand = false;
    const QLocale m_locale;  // the default locale: the system's unless a test sets one
    QString m_timeFormat;
    QString m_pendingStatus;
    int m_progressMaximum = 100;
    int m_pendingProgress = 0;
    bool m_statusPending = false;
    bool m_progressPending = false;
    QString m_openFailure;
    QString m_pendingLog;  // lines not yet in the box, joined by '\n'
    bool m_logPending = false;  // an empty line is a line too
};

}  // namespace at28

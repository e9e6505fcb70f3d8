#pragma once
// How a chip command talks back to the window without knowing widgets: the
// main window implements this, tests implement it with a recorder.

#include <QByteArray>
#include <QString>

namespace at28 {

class CommandHost {
public:
    virtual ~CommandHost() = default;
    virtual void setStatus(const QString& text) = 0;  // status bar panel 1
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressValue(int value) = 0;
    // Appends one report-log line; the host adds the CR LF line break.
    virtual void appendLog(const QString& line) = 0;
    // The current time of day as the system formats it.
    virtual QString timeOfDay() const = 0;
    // The communication-failure message box; returns when it is closed.
    virtual void avisoerror() = 0;
    // Said just before that box: why the port would not open (empty when it
    // opened and the board did not answer), for a host whose box tells it.
    virtual void noteOpenFailure(const QString& /*reason*/) {}
    // A message box with the exclamation icon and one OK button. A host with
    // no one to show it to has the report-log line that goes with it.
    virtual void aviso(const QString& /*title*/, const QString& /*text*/) {}
    // A Yes/No box; true for Yes. A host with no one to ask answers no, so
    // nothing is written that nobody agreed to.
    virtual bool pregunta(const QString& /*title*/, const QString& /*text*/) { return false; }
    // Called often during a command: repaint and answer the desktop while
    // dropping mouse and key input. Cheap when called more often than needed.
    virtual void keepAlive() = 0;
    // Asked between two blocks: true ends the command there, so the board is
    // left at command level. Hosts that cannot stop a command need nothing.
    virtual bool stopRequested() { return false; }
};

// What programming from the editor reads of the grids.
class EditorRows {
public:
    virtual ~EditorRows() = default;
    virtual int filamaxima() const = 0;
    // Text of the address cell (row, 0) of fgdir, four hexadecimal digits.
    virtual QByteArray addressCell(int row) const = 0;
    // Text of the character cell (row, col) of fgascii: one byte.
    virtual QByteArray charCell(int row, int col) const = 0;
};

}  // namespace at28

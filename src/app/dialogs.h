#pragma once
// Message boxes and the file dialog go through here, so tests can answer them
// without a modal loop; the program itself uses QMessageBox and QFileDialog.

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

namespace at28 {

// The one file dialog the load and save commands share. Its settings stay
// between the two commands, as the user left them.
struct CommonDialog {
    QString filter;       // "Name|*.ext|Name|*.ext"
    int filterIndex = 1;  // counted from 1
    QString defaultExt;
    bool overwritePrompt = false;
    QString fileName;     // full path of the last choice; the dialog starts on it
    QString folder;       // where the dialog starts when no name is given
    QString fileTitle;    // name without folder
};

class Dialogs {
public:
    enum class Icon { None, Exclamation };
    virtual ~Dialogs() = default;
    virtual void message(QWidget* parent, const QString& title, const QString& text, Icon icon) = 0;
    // A Yes/No question with the question icon, No the default; true for Yes.
    // Answering nothing is answering No, so nothing that needs a Yes happens.
    // Without a parent the box stands over the active window.
    virtual bool question(QWidget* /*parent*/, const QString& /*title*/, const QString& /*text*/) { return false; }
    // Shows the open / save dialog with `dialog`'s settings; a cancel returns
    // false and leaves fileName and fileTitle as they were.
    virtual bool showOpen(QWidget* parent, CommonDialog& dialog) = 0;
    virtual bool showSave(QWidget* parent, CommonDialog& dialog) = 0;
    // Runs one of the window's own dialogs modally; true when accepted. One
    // that cannot show it cancels.
    virtual bool showDialog(QDialog& dialog);
};

class QtDialogs : public Dialogs {
public:
    void message(QWidget* parent, const QString& title, const QString& text, Icon icon) override;
    bool question(QWidget* parent, const QString& title, const QString& text) override;
    bool showOpen(QWidget* parent, CommonDialog& dialog) override;
    bool showSave(QWidget* parent, CommonDialog& dialog) override;
    bool showDialog(QDialog& dialog) override;
};

// "A|*.a|B|*.b" as Qt's "A (*.a);;B (*.b)" filter list.
QStringList qtFilters(const QString& filter);

}  // namespace at28

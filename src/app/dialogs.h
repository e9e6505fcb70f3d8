#pragma once
// Message boxes and the file dialog go through here, so tests can answer them
// without a modal loop; the program itself uses QMessageBox and QFileDialog.

#include <QByteArray>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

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

class QLineEdit;
class QRadioButton;

namespace at28 {

// The editor's own dialogs ("&Ir a la direccion...", "&Buscar...",
// "&Llenar..."), run through Dialogs::showDialog. They hold what was typed;
// the window reads it with the parsers below and says what is wrong.

// 1 to 4 hexadecimal digits, either case, blanks around them allowed.
std::optional<int> parseHexAddress(const QString& text);
// Hexadecimal bytes: pairs of digits, blanks between pairs allowed ("41 42",
// "4142"); nothing for an odd digit or anything that is no digit.
std::optional<QByteArray> parseHexBytes(const QString& text);

class GoToDialog : public QDialog {
    Q_OBJECT
public:
    GoToDialog(int address, QWidget* parent = nullptr);
    QLineEdit* addressBox() const { return m_address; }

private:
    QLineEdit* m_address;
};

class FindDialog : public QDialog {
    Q_OBJECT
public:
    FindDialog(const QString& text, bool characters, QWidget* parent = nullptr);
    QLineEdit* textBox() const { return m_text; }
    // Characters (each its Windows-1252 byte) rather than hexadecimal bytes.
    bool characters() const;
    void setCharacters(bool characters);

private:
    QLineEdit* m_text;
    QRadioButton* m_hex;
    QRadioButton* m_characters;
};

class FillDialog : public QDialog {
    Q_OBJECT
public:
    FillDialog(int first, int last, int value, QWidget* parent = nullptr);
    QLineEdit* firstBox() const { return m_first; }
    QLineEdit* lastBox() const { return m_last; }
    QLineEdit* valueBox() const { return m_value; }

private:
    QLineEdit* m_first;
    QLineEdit* m_last;
    QLineEdit* m_value;
};

}  // namespace at28

/*
 * Shows message boxes, questions and file dialogs with Qt, and builds the editor's small input
 * dialogs along with the parsers for what is typed in them. Open and save share runDialog(), which
 * loads a CommonDialog's settings into a QFileDialog and writes the choice back only after an
 * accept. The input dialogs check nothing themselves: Aceptar closes them whatever the boxes hold,
 * and parseHexAddress() and parseHexBytes() return nothing for text they refuse.
 */
#include "app/dialogs.h"

#include "image/memoryimage.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

namespace at28 {

QStringList qtFilters(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList filters;
    // Parts are taken in pairs, and a last name without a pattern is dropped. "Hex|*.hex;*.ihx"
    // becomes "Hex (*.hex *.ihx)", since Qt wants blanks between patterns.
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));
    return filters;
}

void QtDialogs::message(QWidget* parent, const QString& title, const QString& text, Icon icon)
{
    QMessageBox box(icon == Icon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon, title, text,
                    QMessageBox::Ok, parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

bool QtDialogs::question(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                    parent ? parent : QApplication::activeWindow());
    box.button(QMessageBox::Yes)->setText(QStringLiteral("&Si"));
    box.button(QMessageBox::No)->setText(QStringLiteral("&No"));
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    // With only Yes and No, Qt takes No as the escape button, so Escape and the close box return
    // false as well.
    return box.exec() == QMessageBox::Yes;
}

namespace {

// "Name (*.s19 *.srec)" gives "s19"; "Name (*)" nothing.
QString firstExtension(const QString& qtFilter)
{
    // Searched from the end because the name may hold parentheses of its own. In "Text (old)
    // (*.s19 *.srec)" the rest is "s19 *.srec)", cut at the first blank.
    const int open = qtFilter.lastIndexOf(QLatin1String("(*."));
    if (open < 0)
        return {};
    const QString rest = qtFilter.mid(open + 3);
    const int end = rest.indexOf(QRegularExpression(QStringLiteral("[ )]")));
    return end < 0 ? rest : rest.left(end);
}

bool runDialog(QWidget* parent, CommonDialog& dialog, QFileDialog::AcceptMode mode)
{
    QFileDialog fd(parent);
    fd.setAcceptMode(mode);
    // Flags 0: the open dialog accepts the name of a file that does not exist.
    fd.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = qtFilters(dialog.filter);
    fd.setNameFilters(filters);
    // An index outside the list leaves the dialog's own selection alone.
    if (dialog.filterIndex >= 1 && dialog.filterIndex <= filters.size())
        fd.selectNameFilter(filters[dialog.filterIndex - 1]);
    fd.setDefaultSuffix(dialog.defaultExt);
    // Without a default extension of its own, a save gives a typed name
    // without one the extension of the type chosen.
    if (mode == QFileDialog::AcceptSave && dialog.defaultExt.isEmpty()) {
        // filterSelected tells only of later changes, so the type selected at the start is handled
        // here. A type of "(*)" gives an empty suffix and the typed name stays as it is.
        fd.setDefaultSuffix(firstExtension(fd.selectedNameFilter()));
        QObject::connect(&fd, &QFileDialog::filterSelected, &fd,
                         [&fd](const QString& f) { fd.setDefaultSuffix(firstExtension(f)); });
    }
    if (!dialog.overwritePrompt)
        fd.setOption(QFileDialog::DontConfirmOverwrite);
    // A full path also takes the dialog to its folder, so `folder` counts only when there is no
    // name.
    if (!dialog.fileName.isEmpty())
        fd.selectFile(dialog.fileName);
    else if (!dialog.folder.isEmpty())
        fd.setDirectory(dialog.folder);
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
        return false;
    dialog.fileName = fd.selectedFiles().first();
    dialog.fileTitle = QFileInfo(dialog.fileName).fileName();
    // Stored counting from 1, so the next dialog starts on the same type: list position 1 becomes
    // 2. A filter not in the list keeps the old index.
    const int index = filters.indexOf(fd.selectedNameFilter());
    if (index >= 0)
        dialog.filterIndex = index + 1;
    return true;
}

}  // namespace

bool QtDialogs::showOpen(QWidget* parent, CommonDialog& dialog)
{
    return runDialog(parent, dialog, QFileDialog::AcceptOpen);
}

bool QtDialogs::showSave(QWidget* parent, CommonDialog& dialog)
{
    return runDialog(parent, dialog, QFileDialog::AcceptSave);
}

bool Dialogs::showDialog(QDialog&)
{
    return false;
}

bool QtDialogs::showDialog(QDialog& dialog)
{
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace at28

namespace at28 {

namespace {

constexpr int kAddressDigits = 4;

QString hex4(int value)
{
    // Four digits is the minimum width: 31 gives "001F".
    return QStringLiteral("%1").arg(value, kAddressDigits, 16, QLatin1Char('0')).toUpper();
}

QLineEdit* hexBox(const QString& text, int maxLength, QWidget* parent)
{
    auto* box = new QLineEdit(text, parent);
    box->setMaxLength(maxLength);
    // Selected so that typing replaces the old value.
    box->selectAll();
    return box;
}

QDialogButtonBox* acceptCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // New captions leave the button roles alone, so accepted and rejected still fire as connected
    // below.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

bool isHexText(const QString& digits)
{
    for (QChar c : digits) {
        const char16_t u = c.toUpper().unicode();
        // The range check must come before the narrowing: U+0141 cut to a char would pass for 'A'
        // (41 hex).
        if (u > 0x7F || !isHexDigit(char(u)))
            return false;
    }
    // The loop lets empty text through; parseHexAddress() counts on this to refuse a blank box.
    return !digits.isEmpty();
}

}  // namespace

std::optional<int> parseHexAddress(const QString& text)
{
    const QString digits = text.trimmed();
    // These checks make toInt() below certain to succeed, with a result from 0 to 65535: " 1f "
    // gives 31. They also keep out a sign, which toInt() would accept.
    if (digits.size() > kAddressDigits || !isHexText(digits))
        return std::nullopt;
    return digits.toInt(nullptr, 16);
}

std::optional<QByteArray> parseHexBytes(const QString& text)
{
    QByteArray bytes;
    for (const QString& group : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // Each group must hold whole bytes: "41 4243" gives three, while "4 1" is refused. The
        // check comes first because fromHex() skips characters that are no digits instead of
        // failing.
        if (group.size() % 2 != 0 || !isHexText(group))
            return std::nullopt;
        bytes += QByteArray::fromHex(group.toLatin1());
    }
    // Blank text has no groups and reaches this point without an error.
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

GoToDialog::GoToDialog(int address, QWidget* parent)
    : QDialog(parent), m_address(hexBox(hex4(address), kAddressDigits, this))
{
    setObjectName(QStringLiteral("iradireccion"));
    setWindowTitle(QStringLiteral("Ir a la direccion"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Direccion (hexadecimal):"), m_address);
    form->addRow(acceptCancel(this));
}

FindDialog::FindDialog(const QString& text, bool characters, QWidget* parent)
    : QDialog(parent),
      m_text(new QLineEdit(text, this)),
      m_hex(new QRadioButton(QStringLiteral("Bytes en &hexadecimal (41 42 43)"), this)),
      m_characters(new QRadioButton(QStringLiteral("&Caracteres (ABC)"), this))
{
    setObjectName(QStringLiteral("buscar"));
    setWindowTitle(QStringLiteral("Buscar"));
    m_text->selectAll();
    setCharacters(characters);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Buscar:"), m_text);
    form->addRow(QString(), m_hex);
    form->addRow(QString(), m_characters);
    form->addRow(acceptCancel(this));
}

bool FindDialog::characters() const
{
    return m_characters->isChecked();
}

// Radio buttons with the same parent exclude each other, so checking one clears the other.
void FindDialog::setCharacters(bool characters)
{
    (characters ? m_characters : m_hex)->setChecked(true);
}

// The value box shows the low byte only: 255 becomes "00FF" and then "FF".
FillDialog::FillDialog(int first, int last, int value, QWidget* parent)
    : QDialog(parent),
      m_first(hexBox(hex4(first), kAddressDigits, this)),
      m_last(hexBox(hex4(last), kAddressDigits, this)),
      m_value(hexBox(hex4(value).right(2), 2, this))
{
    setObjectName(QStringLiteral("llenar"));
    setWindowTitle(QStringLiteral("Llenar"));
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&Desde la direccion:"), m_first);
    form->addRow(QStringLiteral("&Hasta la direccion:"), m_last);
    form->addRow(QStringLiteral("&Con el byte (hexadecimal):"), m_value);
    form->addRow(acceptCancel(this));
}

}  // namespace at28

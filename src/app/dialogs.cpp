#include "app/dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>

namespace at28 {

QStringList qtFilters(const QString& filter)
{
    const QStringList parts = filter.split('|');
    QStringList filters;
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
    return box.exec() == QMessageBox::Yes;
}

namespace {

// "Name (*.s19 *.srec)" gives "s19"; "Name (*)" nothing.
QString firstExtension(const QString& qtFilter)
{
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
    if (dialog.filterIndex >= 1 && dialog.filterIndex <= filters.size())
        fd.selectNameFilter(filters[dialog.filterIndex - 1]);
    fd.setDefaultSuffix(dialog.defaultExt);
    // Without a default extension of its own, a save gives a typed name
    // without one the extension of the type chosen.
    if (mode == QFileDialog::AcceptSave && dialog.defaultExt.isEmpty()) {
        fd.setDefaultSuffix(firstExtension(fd.selectedNameFilter()));
        QObject::connect(&fd, &QFileDialog::filterSelected, &fd,
                         [&fd](const QString& f) { fd.setDefaultSuffix(firstExtension(f)); });
    }
    if (!dialog.overwritePrompt)
        fd.setOption(QFileDialog::DontConfirmOverwrite);
    if (!dialog.fileName.isEmpty())
        fd.selectFile(dialog.fileName);
    else if (!dialog.folder.isEmpty())
        fd.setDirectory(dialog.folder);
    if (fd.exec() != QDialog::Accepted || fd.selectedFiles().isEmpty())
        return false;
    dialog.fileName = fd.selectedFiles().first();
    dialog.fileTitle = QFileInfo(dialog.fileName).fileName();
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

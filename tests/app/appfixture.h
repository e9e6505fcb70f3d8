#pragma once
// What the window tests share: dialogs and a desktop shell answered by the
// test, and a main window on a simulated board.

#include "desktopshell.h"
#include "dialogs.h"
#include "mainwindow.h"
#include "picturebutton.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace at28test {

struct ShownMessage {
    QString title;
    QString text;
    at28::Dialogs::Icon icon;
};

class RecordingDialogs : public at28::Dialogs {
public:
    QList<ShownMessage> messages;
    QList<at28::CommonDialog> opensSeen, savesSeen;  // the settings each dialog was shown with
    QStringList openAnswers, saveAnswers;           // next answers; empty string = cancel
    std::function<void()> whileOpen;                // runs while a dialog or box is up

    void message(QWidget*, const QString& title, const QString& text, Icon icon) override
    {
        messages << ShownMessage{title, text, icon};
        if (whileOpen)
            whileOpen();
    }
    bool showOpen(QWidget*, at28::CommonDialog& d) override { return answer(d, opensSeen, openAnswers); }
    bool showSave(QWidget*, at28::CommonDialog& d) override { return answer(d, savesSeen, saveAnswers); }

private:
    bool answer(at28::CommonDialog& d, QList<at28::CommonDialog>& seen, QStringList& answers)
    {
        seen << d;
        if (whileOpen)
            whileOpen();
        const QString a = answers.isEmpty() ? QString() : answers.takeFirst();
        if (a.isEmpty())
            return false;
        d.fileName = a;
        d.fileTitle = a.section('/', -1);
        return true;
    }
};

class RecordingShell : public at28::DesktopShell {
public:
    QStringList opened;
    void open(const QString& path) override { opened << path; }
};

inline QStringList logLines(const at28::MainWindow& w)
{
    QStringList lines = w.informe().split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// The report line without its time of day (everything from the first "...").
inline QString untimed(const QString& line)
{
    const int at = line.indexOf(QStringLiteral("..."));
    return at < 0 ? line : line.mid(at);
}

inline bool flat(at28::PictureButton* b)
{
    return b->appearance() == at28::PictureButton::Appearance::Flat;
}

}  // namespace at28test

#pragma once
// What the window tests share: dialogs and a desktop shell answered by the
// test, and a main window on a simulated board.

#include "app/desktopshell.h"
#include "app/dialogs.h"
#include "editor/editorgrids.h"
#include "editor/flexgrid.h"
#include "app/mainwindow.h"
#include "app/picturebutton.h"
#include "common/simboard.h"

#include <algorithm>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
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
    QList<int> typeAnswers;                         // the type the next dialogs return chosen; none: as shown
    std::function<void()> whileOpen;                // runs while a dialog or box is up
    QList<ShownMessage> questions;                  // each Yes/No box asked
    QList<bool> questionAnswers;                    // next answers; none left: No
    std::function<bool(QDialog&)> onDialog;         // drives the window's own dialogs; none = cancel
    int dialogsShown = 0;

    void message(QWidget*, const QString& title, const QString& text, Icon icon) override
    {
        messages << ShownMessage{title, text, icon};
        if (whileOpen)
            whileOpen();
    }
    bool question(QWidget*, const QString& title, const QString& text) override
    {
        questions << ShownMessage{title, text, Icon::None};
        if (whileOpen)
            whileOpen();
        return !questionAnswers.isEmpty() && questionAnswers.takeFirst();
    }
    bool showOpen(QWidget*, at28::CommonDialog& d) override { return answer(d, opensSeen, openAnswers); }
    bool showSave(QWidget*, at28::CommonDialog& d) override { return answer(d, savesSeen, saveAnswers); }
    bool showDialog(QDialog& dialog) override
    {
        ++dialogsShown;
        return onDialog && onDialog(dialog);
    }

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
        if (!typeAnswers.isEmpty())
            d.filterIndex = typeAnswers.takeFirst();
        return true;
    }
};

class RecordingShell : public at28::DesktopShell {
public:
    QStringList opened;
    bool opens = true;  // false: nothing on the desktop opens a file
    bool open(const QString& path) override
    {
        opened << path;
        return opens;
    }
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

// One Intel HEX record with its checksum and a CR LF.
inline QByteArray hexRecord(int address, const QByteArray& data, int type = 0)
{
    QByteArray r = ":" + QByteArray::number(data.size(), 16).rightJustified(2, '0')
                   + QByteArray::number(address, 16).rightJustified(4, '0')
                   + QByteArray::number(type, 16).rightJustified(2, '0') + data.toHex();
    int sum = data.size() + (address >> 8) + (address & 0xFF) + type;
    for (char c : data)
        sum += std::uint8_t(c);
    r += QByteArray::number((-sum) & 0xFF, 16).rightJustified(2, '0');
    return r.toUpper() + "\r\n";
}

inline const QByteArray kEndRecord = ":00000001FF\r\n";

// A chip image as a file of 16-byte records and its end record.
inline QByteArray fileOf(const QByteArray& chip)
{
    QByteArray file;
    for (int a = 0; a < chip.size(); a += 16)
        file += hexRecord(a, chip.mid(a, 16));
    return file + kEndRecord;
}

// The real main window on a simulated board (or on `port` when given), with
// its dialogs answered by the test and files in a private folder.
class WindowFixture {
public:
    explicit WindowFixture(QStringList simArgs = {}, const QByteArray& chip = {}, const QString& port = {})
        : board(std::move(simArgs))
    {
        board.setChip(chip);
        if (port.isEmpty())
            board.start();
        window = std::make_unique<at28::MainWindow>(port.isEmpty() ? board.linkPath() : port, dialogs, shell);
        // The classic protocol's cases; the fast mode's turn it back on.
        window->setClassicOnly(true);
        window->setSalir([this] { ++salidas; });
        window->mostrar();
    }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
        return path;
    }
    void load(const QString& path)
    {
        dialogs.openAnswers << path;
        window->abrir_Click();
    }
    void loadText(const QByteArray& contents) { load(write(QStringLiteral("f%1.hex").arg(++files), contents)); }
    // Saves what was read and gives back the file's bytes.
    QByteArray save()
    {
        const QString path = dir.filePath(QStringLiteral("saved%1.hex").arg(++files));
        dialogs.saveAnswers << path;
        window->guardar_Click();
        dialogs.saveAnswers.removeAll(path);  // not asked for: nothing to save
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QStringList lines() const { return logLines(*window); }
    int logSize() const { return lines().size(); }
    // The log lines written since `from`, each without its time.
    QStringList linesSince(int from) const
    {
        QStringList out;
        const QStringList all = lines();
        for (int i = from; i < all.size(); ++i)
            out << untimed(all[i]);
        return out;
    }
    // The same, less the checksum lines that follow a load, a read or a
    // verify: for tests about what the command itself said.
    QStringList commandLines(int from) const
    {
        QStringList out = linesSince(from);
        out.erase(std::remove_if(out.begin(), out.end(), [](const QString& l) { return l.startsWith("... Suma = "); }),
                  out.end());
        return out;
    }
    at28::EditorGrids& editor() const { return window->editor(); }
    QByteArray hex(int row, int col) const { return editor().fghex()->TextMatrix(row, col); }
    QByteArray chr(int row, int col) const { return editor().fgascii()->TextMatrix(row, col); }

    QTemporaryDir dir;
    SimBoard board;
    RecordingDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<at28::MainWindow> window;
    int salidas = 0;
    int files = 0;
};

}  // namespace at28test

// Runs one command of the real window and prints its report log and message
// boxes, so that a test can run it as a user without the rights it needs
// (the test suite itself may run as root, whom no permission stops).
//   at28privcheck read DEVICE     start-up probe and a read on DEVICE
//   at28privcheck save FILE       a read from the board model in-process, then a save to FILE

#include "appfixture.h"
#include "common/boardline.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    at28test::RecordingDialogs dialogs;
    at28test::RecordingShell shell;
    const bool read = args[1] == QLatin1String("read");
    // A save needs a read before it: the board model gives one without a device.
    std::unique_ptr<at28::MainWindow> made;
    if (read)
        made = std::make_unique<at28::MainWindow>(args[2], dialogs, shell);
    else
        made = std::make_unique<at28::MainWindow>(std::make_unique<BoardLine>(), dialogs, shell);
    at28::MainWindow& window = *made;
    window.mostrar();
    window.leer_Click();
    if (!read) {
        dialogs.saveAnswers << args[2];
        window.guardar_Click();
    }
    std::fputs(window.informe().toUtf8().constData(), stdout);
    for (const at28test::ShownMessage& m : dialogs.messages)
        std::printf("BOX %s | %s\r\n", qPrintable(m.title), qPrintable(m.text.section("\r\n", 0, 0)));
    return 0;
}

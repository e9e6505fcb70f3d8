/*
 * Opens local files through QDesktopServices and builds the paths of two files in the program
 * folder's circuito subfolder.
 */
#include "app/desktopshell.h"

#include <QDesktopServices>
#include <QUrl>

namespace at28 {

bool SystemDesktopShell::open(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString circuitPicturePath(const QString& programFolder)
{
    return programFolder + QStringLiteral("/circuito/Eeprog.bmp");
}

QString firmwarePath(const QString& programFolder)
{
    return programFolder + QStringLiteral("/circuito/at28c64b.hex");
}

}  // namespace at28

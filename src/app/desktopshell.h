#pragma once
// The desktop shell: hands a document to the application the desktop
// associates with its type. Behind an interface so tests can record the calls
// instead of launching viewers.

#include <QString>

namespace at28 {

class DesktopShell {
public:
    virtual ~DesktopShell() = default;
    // Asks the desktop to open the file; false when nothing on this desktop
    // could be started to open it.
    virtual bool open(const QString& path) = 0;
};

// The desktop's own opener (QDesktopServices). The path goes over as a file
// URL, never through a command line, so blanks, quotes or '#' in it are
// harmless.
class SystemDesktopShell : public DesktopShell {
public:
    bool open(const QString& path) override;
};

// The two side files opened from the "Ver" menu, beside the executable.
QString circuitPicturePath(const QString& programFolder);  // folder + "/circuito/Eeprog.bmp"
QString firmwarePath(const QString& programFolder);        // folder + "/circuito/at28c64b.hex"

}  // namespace at28

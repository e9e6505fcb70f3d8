#pragma once
// What the window keeps from one run to the next besides the port: the skin,
// the files opened last, the folder each file dialog was left in and whether
// programming ends with a verify. It shares ~/.config/at28prog/at28prog.conf
// with the port's choice.

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace at28 {

inline constexpr int kRecentFiles = 8;

class WindowSettings {
public:
    // Kept for this run only: what a window made without the user's settings
    // (a test's) uses, so that it neither reads nor changes them.
    WindowSettings() = default;
    // Kept in `file` (an INI file), read once here and written on each change.
    explicit WindowSettings(const QString& file);
    // The user's own settings file, the one the port's choice lives in.
    static QString userFile();

    int skin() const;  // the skin menu's index; -1 when none was chosen
    void setSkin(int index);
    // Newest first, at most kRecentFiles, each once.
    QStringList recentFiles() const;
    void addRecentFile(const QString& path);
    void removeRecentFile(const QString& path);
    QString openFolder() const;
    void setOpenFolder(const QString& folder);
    QString saveFolder() const;
    void setSaveFolder(const QString& folder);
    // The chip chosen in "&Seleccionar", by name; empty when none was.
    QString chip() const;
    void setChip(const QString& name);
    bool verifyAfterWrite() const;
    void setVerifyAfterWrite(bool on);

private:
    void set(const QString& key, const QVariant& value);

    QString m_file;
    QVariantMap m_values;
};

}  // namespace at28

/*
 * Keeps the settings in a map that the getters read, filled once from an INI file by the
 * constructor. Each setter goes through set(), which changes the map and then, if there is a file
 * name, writes that one key to the file. Values are checked on reading, not on loading, so a
 * damaged entry gives a default.
 */
#include "app/windowsettings.h"

#include <QSettings>

namespace at28 {

namespace {

const QString kSkin = QStringLiteral("ventana/skin");
const QString kRecent = QStringLiteral("ventana/recientes");
const QString kOpenFolder = QStringLiteral("ventana/carpeta_abrir");
const QString kSaveFolder = QStringLiteral("ventana/carpeta_guardar");
const QString kVerifyAfter = QStringLiteral("programador/verificar_despues");
const QString kChip = QStringLiteral("programador/chip");
const QString kName = QStringLiteral("at28prog");

}  // namespace

WindowSettings::WindowSettings(const QString& file) : m_file(file)
{
    const QSettings settings(m_file, QSettings::IniFormat);
    // Only these keys are loaded, so a new setting must be added to this list or it will be
    // written but not read back on the next run. A key absent from the file stays out of the map,
    // which lets the getters' defaults apply.
    for (const QString& key : {kSkin, kRecent, kOpenFolder, kSaveFolder, kVerifyAfter, kChip})
        if (settings.contains(key))
            m_values.insert(key, settings.value(key));
}

QString WindowSettings::userFile()
{
    // The object is made only to ask Qt for the path.
    return QSettings(kName, kName).fileName();
}

void WindowSettings::set(const QString& key, const QVariant& value)
{
    m_values.insert(key, value);
    if (m_file.isEmpty())
        return;
    // Opened anew for one key, so the other keys in the shared file are left as they are; sync()
    // writes before returning.
    QSettings settings(m_file, QSettings::IniFormat);
    settings.setValue(key, value);
    settings.sync();
}

int WindowSettings::skin() const
{
    bool ok = false;
    const int index = m_values.value(kSkin).toInt(&ok);
    // A missing key or text such as "abc" fails the conversion, and a negative number is refused
    // too; each gives -1.
    return ok && index >= 0 ? index : -1;
}

void WindowSettings::setSkin(int index)
{
    set(kSkin, index);
}

QStringList WindowSettings::recentFiles() const
{
    QStringList files;
    // The stored list may have been edited by hand: blanks, repeats and entries past the limit are
    // dropped here.
    for (const QString& f : m_values.value(kRecent).toStringList())
        if (!f.isEmpty() && !files.contains(f) && files.size() < kRecentFiles)
            files << f;
    return files;
}

void WindowSettings::addRecentFile(const QString& path)
{
    QStringList files = recentFiles();
    // Removing before prepending moves a known file to the front: A, B, C with C added becomes C,
    // A, B.
    files.removeAll(path);
    files.prepend(path);
    set(kRecent, files.mid(0, kRecentFiles));
}

void WindowSettings::removeRecentFile(const QString& path)
{
    QStringList files = recentFiles();
    files.removeAll(path);
    set(kRecent, files);
}

QString WindowSettings::openFolder() const
{
    return m_values.value(kOpenFolder).toString();
}

void WindowSettings::setOpenFolder(const QString& folder)
{
    set(kOpenFolder, folder);
}

QString WindowSettings::saveFolder() const
{
    return m_values.value(kSaveFolder).toString();
}

void WindowSettings::setSaveFolder(const QString& folder)
{
    set(kSaveFolder, folder);
}

bool WindowSettings::verifyAfterWrite() const
{
    return m_values.value(kVerifyAfter, false).toBool();
}

void WindowSettings::setVerifyAfterWrite(bool on)
{
    set(kVerifyAfter, on);
}

}  // namespace at28

namespace at28 {

QString WindowSettings::chip() const
{
    return m_values.value(kChip).toString();
}

void WindowSettings::setChip(const QString& name)
{
    set(kChip, name);
}

}  // namespace at28

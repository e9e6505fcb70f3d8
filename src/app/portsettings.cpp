/*
 * Reads and writes the choices kept between runs, through a QSettings object each call opens for
 * itself. A stored value is checked before use: an absent one gives the fallback silently, and one
 * that fails its check gives the same fallback plus a line on standard error. The port passes the
 * same check when it is saved. The chip is only read here.
 */
#include "app/portsettings.h"

#include "app/commandline.h"
#include "chip/chips.h"

#include <QFile>
#include <QSettings>

#include <climits>
#include <cstdio>

namespace at28 {

namespace {

const QString kKey = QStringLiteral("puerto/dispositivo");
const QString kClassicKey = QStringLiteral("puerto/solo_clasico");
const QString kChipKey = QStringLiteral("programador/chip");  // kept by WindowSettings
// Organization and application both "at28prog": ~/.config/at28prog/at28prog.conf.
const QString kName = QStringLiteral("at28prog");

// One line on standard error naming the setting that is not used.
void ignored(const QString& key, const QString& why)
{
    // The three-string arg fills all places in one pass, so a "%1" inside the file name or reason
    // stays as it is.
    const QString line = QStringLiteral("at28prog: se ignora el ajuste guardado %1 de %2: %3\n")
                             .arg(key, QSettings(kName, kName).fileName(), why);
    std::fputs(line.toLocal8Bit().constData(), stderr);
}

// Why a remembered port cannot be a device's path, or empty when it can. It
// is handed to the port and its lock file: a NUL or control byte there cuts
// or bends the name those are made of.
QString notADevicePath(const QVariant& value)
{
    // QSettings reads an unquoted INI value with commas as a list, which has no single path to
    // check.
    if (value.metaType().id() != QMetaType::QString)
        return QStringLiteral("no es un texto");
    const QString path = value.toString();
    for (QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return QStringLiteral("tiene caracteres de control");
    // "/dev/ttyUSB0" passes; "ttyUSB0", "/dev/" and an empty text do not.
    if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('/')))
        return QStringLiteral("no es la ruta de un dispositivo");
    // PATH_MAX counts the closing NUL, so the path may have PATH_MAX - 1 bytes. They are counted
    // after encoding, since one character can take several.
    if (QFile::encodeName(path).size() >= PATH_MAX)
        return QStringLiteral("es demasiado largo");
    return {};
}

}  // namespace

PortChoice portToUse(const QString& commandLinePort)
{
    if (!commandLinePort.isEmpty())
        return {commandLinePort, false};
    const QString saved = rememberedPort();
    if (!saved.isEmpty())
        return {saved, true};
    return {defaultPort(), false};
}

QString rememberedPort()
{
    const QSettings settings(kName, kName);
    const QVariant value = settings.value(kKey);
    if (!value.isValid())
        return {};
    if (const QString why = notADevicePath(value); !why.isEmpty()) {
        ignored(kKey, why);
        return {};
    }
    return value.toString();
}

void rememberPort(const QString& device)
{
    // A path rememberedPort would refuse is not written, so the earlier choice stays in the file.
    if (!notADevicePath(device).isEmpty())
        return;
    QSettings settings(kName, kName);
    settings.setValue(kKey, device);
    settings.sync();
}

bool rememberedClassic()
{
    const QSettings settings(kName, kName);
    const QVariant value = settings.value(kClassicKey);
    if (!value.isValid())
        return false;
    // INI files store a bool as text, but a value set in this process can still come back as a
    // bool.
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.metaType().id() == QMetaType::QString ? value.toString() : QString();
    // Only these exact spellings count: "1" or "True" is reported and read as false.
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text == QLatin1String("true");
    ignored(kClassicKey, QStringLiteral("no es true ni false"));
    return false;
}

void rememberClassic(bool classic)
{
    QSettings settings(kName, kName);
    settings.setValue(kClassicKey, classic);
    settings.sync();
}

QString rememberedChip()
{
    const QSettings settings(kName, kName);
    const QVariant value = settings.value(kChipKey);
    if (!value.isValid())
        return {};
    // A value that is not text is looked up as an empty name.
    const QString name = value.metaType().id() == QMetaType::QString ? value.toString() : QString();
    if (!chip::find(name.toStdString())) {
        ignored(kChipKey, QStringLiteral("no es un chip que se pueda elegir (at28prog chips los lista)"));
        return {};
    }
    return name;
}

}  // namespace at28

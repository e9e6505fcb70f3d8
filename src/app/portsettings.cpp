#include "app/portsettings.h"

#include "app/commandline.h"

#include <QSettings>

namespace at28 {

namespace {

const QString kKey = QStringLiteral("puerto/dispositivo");
const QString kClassicKey = QStringLiteral("puerto/solo_clasico");
// Organization and application both "at28prog": ~/.config/at28prog/at28prog.conf.
const QString kName = QStringLiteral("at28prog");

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
    return settings.value(kKey).toString();
}

void rememberPort(const QString& device)
{
    QSettings settings(kName, kName);
    settings.setValue(kKey, device);
    settings.sync();
}

bool rememberedClassic()
{
    const QSettings settings(kName, kName);
    return settings.value(kClassicKey, false).toBool();
}

void rememberClassic(bool classic)
{
    QSettings settings(kName, kName);
    settings.setValue(kClassicKey, classic);
    settings.sync();
}

}  // namespace at28

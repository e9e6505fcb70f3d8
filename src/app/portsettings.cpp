#include "app/portsettings.h"

#include "app/commandline.h"

#include <QSettings>

namespace at28 {

namespace {

const QString kKey = QStringLiteral("puerto/dispositivo");

QSettings settings()
{
    return QSettings(QStringLiteral("at28prog"), QStringLiteral("at28prog"));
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
    return settings().value(kKey).toString();
}

void rememberPort(const QString& device)
{
    QSettings s(QStringLiteral("at28prog"), QStringLiteral("at28prog"));
    s.setValue(kKey, device);
    s.sync();
}

}  // namespace at28

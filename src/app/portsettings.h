#pragma once
// Which device the commands use: --port for one run, else the port chosen in
// "Provar/Comunicacion" on an earlier run, else the first port the system
// lists. The choice lives in ~/.config/at28prog/at28prog.conf.

#include <QString>

namespace at28 {

struct PortChoice {
    QString device;
    bool remembered = false;  // came from an earlier run's choice
};

PortChoice portToUse(const QString& commandLinePort);
QString rememberedPort();  // empty when none was chosen yet
void rememberPort(const QString& device);
// "Usar solo el protocolo clasico", as last chosen in the port dialog.
bool rememberedClassic();
void rememberClassic(bool classic);
// The chip chosen in "&Seleccionar", when it names one the program offers;
// another name is ignored with a line on standard error.
QString rememberedChip();

}  // namespace at28

#include "app/qtspanish.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace at28 {

bool loadQtSpanish(QTranslator& translator)
{
    // "qt_es" gathers qtbase_es and the other modules' catalogues.
    return translator.load(QLocale(QLocale::Spanish, QLocale::Spain), QStringLiteral("qt"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace at28

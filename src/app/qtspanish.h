#pragma once
// Qt's own texts (the buttons of message boxes, the file dialog, its
// overwrite question) in Spanish like the rest of the window, whatever
// language the system speaks.

class QTranslator;

namespace at28 {

// Loads Qt's Spanish catalogue from Qt's translations folder into
// `translator`; false when the catalogue is not installed, and Qt's texts
// then stay in English.
bool loadQtSpanish(QTranslator& translator);

}  // namespace at28

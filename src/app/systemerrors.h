#pragma once
// The system's reasons for a failed file operation, said in Spanish as the
// rest of the program speaks: the C library gives them in English.

#include <QString>
#include <string>

namespace at28 {

// `systemText` as the C library words it for an errno value (what
// std::generic_category().message gives); a reason not known here is given
// as "Error del sistema: " and the system's own words.
QString spanishSystemError(const std::string& systemText);

}  // namespace at28

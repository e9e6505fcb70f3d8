/*
 * Looks up rows of the constant chip table by name or code and lists those offered; the pointers
 * returned point into that table, so callers never free them.
 */
#include "src/chip/chips.h"

namespace at28::chip {

namespace {

// Changes ASCII letters only, whatever the locale.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

}  // namespace

const Chip* find(std::string_view name) {
    for (const Chip& chip : kChips)
        if (chip.offered && sameName(chip.name, name))
            return &chip;
    return nullptr;
}

// Unlike find(), this does not look at the offered flag.
const Chip* byCode(std::uint8_t code) {
    for (const Chip& chip : kChips)
        if (chip.code == code)
            return &chip;
    return nullptr;
}

// find()'s result is dereferenced unchecked, so kDefaultName must name an offered row.
const Chip& defaultChip() { return *find(kDefaultName); }

std::vector<const Chip*> offered() {
    std::vector<const Chip*> out;
    for (const Chip& chip : kChips)
        if (chip.offered)
            out.push_back(&chip);
    return out;
}

std::vector<const Chip*> offered(Kind kind) {
    std::vector<const Chip*> out;
    for (const Chip* chip : offered())
        if (chip->kind == kind)
            out.push_back(chip);
    return out;
}

}  // namespace at28::chip

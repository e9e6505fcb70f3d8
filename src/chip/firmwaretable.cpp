// The firmware's rows against the host's, at compile time: a figure changed
// on one side only stops the build here, before a board and a program that
// disagree about a chip can meet.

#include "firmware/chips.h"
#include "src/chip/chips.h"

namespace at28::chip {

namespace {

// The fields stand in the order of the macro's parameters below, because the rows are filled by
// position.
struct FirmwareRow {
    std::string_view name;
    unsigned code;
    unsigned long bytes;
    int lines;
    int page;
    unsigned long writeUs;
    unsigned long loadWindowUs;
    unsigned a;
    unsigned b;
    int polling;
    int kind;
    unsigned id;
    unsigned long sector;
    unsigned long eraseMs;
    unsigned long chipMs;
};

// Turns one entry of the firmware's list into an initializer. #name makes a string of the bare
// chip name, and the comma at the end lets the entries follow one another in the array.
#define AT28_FIRMWARE_ROW(name, code, bytes, lines, page, write_us, blc_us, a, b, polling, kind, id, sector, erase_ms, \
                          chip_ms)                                                                              \
    FirmwareRow{#name, code, bytes, lines, page, write_us, blc_us, a, b, polling, kind, id, sector, erase_ms, chip_ms},

constexpr FirmwareRow kFirmwareRows[] = {AT28_CHIPS(AT28_FIRMWARE_ROW)};

// These two put the host's enums into the firmware's constants, so that same() can compare plain
// numbers.
constexpr int polling(Polling p) { return p == Polling::Data ? AT28_POLL_DATA : AT28_POLL_TOGGLE; }
constexpr int kind(Kind k) { return k == Kind::Eeprom ? AT28_KIND_EEPROM : AT28_KIND_FLASH; }

// The code is not compared, as hostRow() has already matched it. The firmware gives erase times in
// milliseconds and the host in microseconds: 25 on one side equals 25000 on the other.
constexpr bool same(const FirmwareRow& f, const Chip& c) {
    return f.name == c.name && f.bytes == c.bytes && f.lines == c.addressLines && f.page == c.pageBytes &&
           f.writeUs == c.writeUs && f.loadWindowUs == c.loadWindowUs && f.a == c.protection.a &&
           f.b == c.protection.b && f.polling == polling(c.polling) && f.kind == kind(c.kind) && f.id == c.id &&
           f.sector == c.sectorBytes && f.eraseMs * 1000 == c.sectorEraseUs && f.chipMs * 1000 == c.chipEraseUs;
}

// Does the work of byCode() again because that one is not constexpr and could not be called in a
// static_assert.
constexpr const Chip* hostRow(unsigned code) {
    for (const Chip& c : kChips)
        if (c.code == code)
            return &c;
    return nullptr;
}

// Each firmware row needs a host row with its code, offered or not, and equal figures.
constexpr bool firmwareRowsAreTheHosts() {
    for (const FirmwareRow& f : kFirmwareRows)
        if (!hostRow(f.code) || !same(f, *hostRow(f.code)))
            return false;
    return true;
}

// The other direction: a host row may lack a firmware row only while its offered flag is false.
constexpr bool offeredChipsAreInTheFirmware() {
    for (const Chip& c : kChips) {
        bool found = false;
        for (const FirmwareRow& f : kFirmwareRows)
            found = found || f.code == c.code;
        if (c.offered && !found)
            return false;
    }
    return true;
}

static_assert(firmwareRowsAreTheHosts(), "firmware/chips.h and src/chip/chips.h describe a chip differently");
static_assert(offeredChipsAreInTheFirmware(), "a chip the program offers is missing from firmware/chips.h");
// The firmware names its default by code and the host by name, so the code is first resolved to a
// host row. Testing for null first makes an unknown code fail the assertion with its message.
constexpr bool defaultIsTheHosts() {
    const Chip* chip = hostRow(AT28_DEFAULT_CODE);
    return chip != nullptr && chip->name == kDefaultName;
}

static_assert(defaultIsTheHosts(), "the firmware's default chip is not the program's");

}  // namespace

}  // namespace at28::chip

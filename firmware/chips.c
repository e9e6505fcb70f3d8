/*
 * Expands the chip rows into one constant table and returns pointers into it, found by code.
 */
#include "chips.h"

/* Fills at28_part by position, so the order must follow its fields; name is dropped. */
#define AT28_PART_ROW(name, code, bytes, lines, page, write_us, blc_us, a, b, polling, kind, id, sector, erase_ms, \
                      chip_ms)                                                                              \
    {code, bytes, lines, page, write_us, blc_us, a, b, polling, kind, id, sector, erase_ms, chip_ms},

static const at28_part parts[] = {AT28_CHIPS(AT28_PART_ROW)};

const at28_part *at28_part_find(uint8_t code)
{
    uint8_t i;
    for (i = 0; i < sizeof parts / sizeof parts[0]; ++i)
        if (parts[i].code == code)
            return &parts[i];
    return 0;
}

const at28_part *at28_part_default(void)
{
    /* Not null as long as the default row is also in AT28_CHIPS. */
    return at28_part_find(AT28_DEFAULT_CODE);
}

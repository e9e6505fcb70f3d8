#ifndef AT28_FIRMWARE_CHIPS_H
#define AT28_FIRMWARE_CHIPS_H
/*
 * The chips the board writes, as the firmware knows them. The host keeps the
 * same rows in src/chip/chips.h; the host's build compares the two
 * (src/chip/firmwaretable.cpp) and stops at the first figure that differs.
 *
 * A row: name, the code the chip frame names it by, bytes, address lines,
 * page (0: one byte per write cycle), the longest write cycle in us, the
 * byte-load window tBLC in us (0: no page loads), the two addresses of the
 * software data protection sequence (0 0: the chip has none), and how the
 * end of a write cycle is found; then for a flash chip its software ID
 * (maker << 8 | device), its erase sector in bytes and the longest sector
 * and chip erase in ms (all 0 for an EEPROM).
 *
 * Sources, each figure from the maker's datasheet (Atmel):
 *   AT28C16:  "Features" (2048 x 8, byte write 1 ms), "AC Write
 *             Characteristics" (tWC 1 ms max), "DATA Polling"; hardware
 *             data protection only.
 *   AT28C64:  "Features" (8192 x 8, byte write 1 ms), "AC Write
 *             Characteristics" (tWC 1 ms max), "DATA Polling" and
 *             READY/BUSY (pin 1, open drain); hardware data protection only.
 *   AT28C64B: "Page Mode Characteristics" (tWC 10 ms max, tBLC 150 us max,
 *             64-byte page on A6-A12), "Software Data Protection" (AA 1555,
 *             55 0AAA, A0 1555), "Toggle Bit".
 *   AT28C256: "Page Mode Characteristics" (tWC 10 ms max, tBLC 150 us max,
 *             64-byte page on A6-A14), "Software Data Protection" (AA 5555,
 *             55 2AAA, A0 5555), "Toggle Bit".
 * and from Microchip's (SST) SST39SF010A/020A/040 datasheet: "Product
 * Identification" (BF, then B5, B6, B7), "Program/Erase Timing Parameters"
 * (byte program TBP 20 us max, sector erase TSE 25 ms max, chip erase TSCE
 * 100 ms max), 4 KB sectors, "Data# Polling" and "Toggle Bit".
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { AT28_POLL_DATA = 0, AT28_POLL_TOGGLE = 1 };
enum { AT28_KIND_EEPROM = 0, AT28_KIND_FLASH = 1 };

/*                           name         code bytes   lines page write_us tBLC_us prot_a  prot_b  polling           kind               id      sector erase_ms chip_ms */
#define AT28_ROW_AT28C16(X)     X(AT28C16,     1, 2048UL,   11,  0,   1000,     0, 0x0000, 0x0000, AT28_POLL_DATA,   AT28_KIND_EEPROM, 0x0000,    0,  0,   0)
#define AT28_ROW_AT28C64(X)     X(AT28C64,     2, 8192UL,   13,  0,   1000,     0, 0x0000, 0x0000, AT28_POLL_DATA,   AT28_KIND_EEPROM, 0x0000,    0,  0,   0)
#define AT28_ROW_AT28C64B(X)    X(AT28C64B,    3, 8192UL,   13, 64,  10000,   150, 0x1555, 0x0AAA, AT28_POLL_TOGGLE, AT28_KIND_EEPROM, 0x0000,    0,  0,   0)
#define AT28_ROW_AT28C256(X)    X(AT28C256,    4, 32768UL,  15, 64,  10000,   150, 0x5555, 0x2AAA, AT28_POLL_TOGGLE, AT28_KIND_EEPROM, 0x0000,    0,  0,   0)
#define AT28_ROW_SST39SF010A(X) X(SST39SF010A, 5, 131072UL, 17,  0,     20,     0, 0x0000, 0x0000, AT28_POLL_DATA,   AT28_KIND_FLASH,  0xBFB5, 4096, 25, 100)
#define AT28_ROW_SST39SF020A(X) X(SST39SF020A, 6, 262144UL, 18,  0,     20,     0, 0x0000, 0x0000, AT28_POLL_DATA,   AT28_KIND_FLASH,  0xBFB6, 4096, 25, 100)
#define AT28_ROW_SST39SF040(X)  X(SST39SF040,  7, 524288UL, 19,  0,     20,     0, 0x0000, 0x0000, AT28_POLL_DATA,   AT28_KIND_FLASH,  0xBFB7, 4096, 25, 100)

#define AT28_CHIPS(X)                                                                                   \
    AT28_ROW_AT28C16(X) AT28_ROW_AT28C64(X) AT28_ROW_AT28C64B(X) AT28_ROW_AT28C256(X)                   \
    AT28_ROW_SST39SF010A(X) AT28_ROW_SST39SF020A(X) AT28_ROW_SST39SF040(X)

/* The chip the board writes until the host names another. */
#define AT28_DEFAULT_ROW AT28_ROW_AT28C64B

#define AT28_ROW_CODE(name, code, bytes, lines, page, write_us, blc_us, a, b, polling, kind, id, sector, erase_ms, chip_ms) code
#define AT28_ROW_BYTES(name, code, bytes, lines, page, write_us, blc_us, a, b, polling, kind, id, sector, erase_ms, chip_ms) bytes
#define AT28_ROW_PAGE(name, code, bytes, lines, page, write_us, blc_us, a, b, polling, kind, id, sector, erase_ms, chip_ms) page

enum {
    AT28_DEFAULT_CODE = AT28_DEFAULT_ROW(AT28_ROW_CODE),
    AT28_DEFAULT_BYTES = AT28_DEFAULT_ROW(AT28_ROW_BYTES),
    AT28_DEFAULT_PAGE = AT28_DEFAULT_ROW(AT28_ROW_PAGE)
};

typedef struct at28_part {
    uint8_t code;
    uint32_t bytes;
    uint8_t address_lines;
    uint8_t page;          /* 0: byte writes */
    uint16_t write_us;     /* the longest write cycle */
    uint16_t load_window_us;
    uint16_t protect_a;    /* gets AA, then A0 (on) or 80 ... 20 (off) */
    uint16_t protect_b;    /* gets 55 */
    uint8_t polling;
    uint8_t kind;          /* AT28_KIND_ */
    uint16_t id;           /* flash: maker << 8 | device */
    uint16_t sector;       /* flash: bytes of an erase sector */
    uint8_t sector_erase_ms;
    uint8_t chip_erase_ms;
} at28_part;

/* The row of a code, or null for a code not in the table. */
const at28_part *at28_part_find(uint8_t code);
const at28_part *at28_part_default(void);

/* The chip's addresses wrap at its size: the lines above it are not there. */
static inline uint32_t at28_part_mask(const at28_part *part)
{
    return part->bytes - 1;
}

static inline uint8_t at28_part_is_flash(const at28_part *part)
{
    return part->kind == AT28_KIND_FLASH;
}

static inline uint8_t at28_part_protects(const at28_part *part)
{
    return part->protect_a != 0;
}

#ifdef __cplusplus
}
#endif

#endif

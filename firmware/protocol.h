#ifndef AT28_FIRMWARE_PROTOCOL_H
#define AT28_FIRMWARE_PROTOCOL_H
/*
 * The board's side of the serial protocol: every byte from the host gets
 * exactly one reply byte. Plain C with no hardware in it, so the same state
 * machine runs on the ATmega328P and in the host's unit tests.
 *
 *   "c"                       -> "c"
 *   "r" n ah al type x1..xn   -> "r", the header echoed, then the chip's bytes
 *                                at the address, address + 1, ... (the xi are
 *                                not looked at)
 *   "w" n ah al type d1..dn   -> "w", the header echoed, then each di echoed
 *   anything else             -> "?"
 *
 * A write block is gathered one 64-byte page at a time and written as a page
 * write when its page or the block ends, before the byte that ended it is
 * echoed: that echo then confirms the page. When the chip did not take the
 * page, the byte comes back complemented, so the host sees a wrong echo.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AT28_CHIP_SIZE = 8192, /* addresses wrap here: A13..A15 do not exist */
    AT28_PAGE_SIZE = 64,
    AT28_HEADER_SIZE = 4,
    AT28_UNKNOWN_REPLY = '?',
    AT28_TYPE_DATA = 0
};

/* What the protocol needs of the chip. The board gives the bus driver; the
 * host's tests give a fake chip. */
typedef struct at28_chip_ops {
    void *context;
    uint8_t (*read)(void *context, uint16_t address);
    /* Writes n (1..64) bytes at address..address + n - 1, all inside one
     * page. Returns nonzero when the chip holds every byte afterwards. */
    uint8_t (*write_page)(void *context, uint16_t address, const uint8_t *data, uint8_t n);
} at28_chip_ops;

typedef enum at28_state {
    AT28_IDLE,
    AT28_HEADER,
    AT28_READING,
    AT28_WRITING
} at28_state;

typedef struct at28_protocol {
    const at28_chip_ops *chip;
    at28_state state;
    uint8_t command;
    uint8_t header[AT28_HEADER_SIZE];
    uint8_t header_index;
    uint8_t remaining;     /* data bytes still to come in this block */
    uint16_t address;      /* chip address of the next data byte */
    uint16_t page_start;   /* chip address of page[0] */
    uint8_t page_length;   /* bytes gathered for the current page */
    uint8_t page[AT28_PAGE_SIZE];
} at28_protocol;

void at28_protocol_init(at28_protocol *p, const at28_chip_ops *chip);

/* One byte from the host; returns the reply. */
uint8_t at28_protocol_feed(at28_protocol *p, uint8_t byte);

/* Forgets a block whose bytes stopped coming (its host went away, and the
 * next one will start with a probe): the bytes of an unfinished page are
 * not written, and the next byte is taken as a command again. */
void at28_protocol_abandon(at28_protocol *p);

#ifdef __cplusplus
}
#endif

#endif

#ifndef AT28_FIRMWARE_BUS_H
#define AT28_FIRMWARE_BUS_H
/*
 * The chip on the board's pins: A0..A15 through two 74HC595 on the SPI,
 * A16..A18 on PD2, PD3 and PD5 (the flash chips' socket alone), the data bus on
 * PC0..PC5 and PD6..PD7, /WE, /OE and /CE on PB0..PB2. Each write follows
 * the chip's row of firmware/chips.h.
 */

#include "chips.h"

#include <stdint.h>

/* Called while a write cycle runs, between looks at the chip: the board's
 * chance to take in what the host sends meanwhile, `most` bytes at most
 * (AT28_BUS_ALL_WAITING: as many as wait); returns how many it took. A
 * flash byte's program calls it with interrupts held off, a few bytes at a
 * time. Each firmware built on the bus provides it (one that takes nothing
 * returns 0): a direct call, as a flash byte's program leaves no room for
 * a call through a pointer. */
enum { AT28_BUS_ALL_WAITING = 0xFF };
uint8_t at28_bus_while_writing(uint8_t most);

/* Control lines high (chip idle), bus released, shift registers cleared. */
void at28_bus_init(void);

/* The chip in the socket from now on: A16..A18 are driven for a flash
 * chip alone. Cheap when the chip stays the same. */
void at28_bus_use(const at28_part *part);

uint8_t at28_bus_read(uint32_t address);

/* n (1..64) bytes that lie in one 64-byte block: one page write ended by
 * the toggle bit on a chip with pages, one byte write ended by DATA polling
 * for each byte on the others. Bytes the chip already holds are not written
 * again. Returns nonzero when the chip holds every byte afterwards. */
uint8_t at28_bus_write_page(const at28_part *part, uint16_t address, const uint8_t *data, uint8_t n);

/* The chip's software data protection sequence, enable (on) or disable,
 * each byte load well inside its tBLC; returns once the chip ended the
 * write cycle that follows it (toggle bit), or after twice its longest
 * time. Nothing for a chip without the sequence. */
void at28_bus_protect(const at28_part *part, uint8_t on);

/* The flash chips (at28_part_is_flash). n (1..64) bytes from address: each
 * byte program ended by Data# polling, for the bytes the chip does not hold
 * already; a byte that would need a bit made 1 again is not programmed.
 * Returns nonzero when the chip holds every byte afterwards. */
uint8_t at28_bus_flash_write(const at28_part *part, uint32_t address, const uint8_t *data, uint8_t n);
/* The same onto bytes the host knows erased: no look before each byte to be
 * programmed (an FF is looked at alone); a byte that was not FF after all
 * is not held. */
uint8_t at28_bus_flash_write_erased(const at28_part *part, uint32_t address, const uint8_t *data, uint8_t n);

/* The bytes from 0 to last that are not FF (any chip): their count, and
 * the first one's address and value, left as they are when there is none. */
uint32_t at28_bus_count_not_blank(uint32_t last, uint32_t *first, uint8_t *value);

/* Software ID entry, the maker's and the device's byte, exit: maker << 8 |
 * device. */
uint16_t at28_bus_flash_id(void);

/* The sector holding address, or the whole chip, to FF; nonzero when Data#
 * polling saw it end within twice the datasheet's longest time. */
uint8_t at28_bus_flash_erase_sector(const at28_part *part, uint32_t address);
uint8_t at28_bus_flash_erase_chip(const at28_part *part);

#endif

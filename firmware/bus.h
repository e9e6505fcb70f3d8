#ifndef AT28_FIRMWARE_BUS_H
#define AT28_FIRMWARE_BUS_H
/*
 * The AT28C64B on the board's pins: the address through two 74HC595, the
 * data bus on PC0..PC5 and PD6..PD7, /WE, /OE and /CE on PB0..PB2.
 */

#include <stdint.h>

/* Called while a write cycle runs, between looks at the toggle bit: the
 * board's chance to take in what the host sends meanwhile. May be null. */
extern void (*at28_bus_while_writing)(void);

/* Control lines high (chip idle), bus released, shift registers cleared. */
void at28_bus_init(void);

uint8_t at28_bus_read(uint16_t address);

/* One page write of n (1..64) bytes that lie in one page, ended by data
 * polling. Bytes the chip already holds are not written again. Returns
 * nonzero when the chip holds every byte afterwards. */
uint8_t at28_bus_write_page(uint16_t address, const uint8_t *data, uint8_t n);

/* The software data protection sequence, enable (on) or disable, each byte
 * load well inside the chip's 150 us window; returns once the chip ended the
 * write cycle that follows it (toggle bit), or after twice its longest time. */
void at28_bus_protect(uint8_t on);

#endif

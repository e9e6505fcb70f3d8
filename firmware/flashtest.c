/*
 * A firmware for the tests alone, never installed: the bus's flash
 * operations behind one-letter commands at 9600 baud, polled, so the
 * simulated board runs each of them (A16..A18 included) before the fast
 * frames reach them. Addresses are three bytes, high first.
 *   "C" code          the chip of that code: "K", or "F" for none
 *   "I"               software ID: maker, device
 *   "S" address       erase its sector: "K" in time, else "F"
 *   "X"               erase the chip: "K" or "F"
 *   "W" address n d.. program n (1..64) bytes: "K" held, else "F"
 *   "R" address       the byte there
 */

#include "bus.h"

#include <avr/io.h>

enum { UBRR_9600 = 103, PAGE_MAX = 64 };

/* Its line is polled: nothing comes in while the chip works. */
uint8_t at28_bus_while_writing(uint8_t most)
{
    (void)most;
    return 0;
}

static uint8_t get(void)
{
    while (!(UCSR0A & _BV(RXC0)))
        ;
    return UDR0;
}

static void put(uint8_t byte)
{
    while (!(UCSR0A & _BV(UDRE0)))
        ;
    UDR0 = byte;
}

static void put_verdict(uint8_t ok)
{
    put(ok ? 'K' : 'F');
}

static uint32_t get_address(void)
{
    uint32_t address = (uint32_t)get() << 16;
    address |= (uint16_t)get() << 8;
    return address | get();
}

static const at28_part *choose(const at28_part *part)
{
    const at28_part *named = at28_part_find(get());
    put_verdict(named != 0);
    return named ? named : part;
}

static uint8_t program(const at28_part *part)
{
    uint8_t data[PAGE_MAX];
    const uint32_t address = get_address();
    uint8_t n = get();
    uint8_t i;
    if (n == 0 || n > PAGE_MAX)
        n = 1;
    for (i = 0; i < n; ++i)
        data[i] = get();
    return at28_bus_flash_write(part, address, data, n);
}

int main(void)
{
    const at28_part *part = at28_part_default();
    UBRR0H = 0;
    UBRR0L = UBRR_9600;
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00);
    UCSR0B = _BV(RXEN0) | _BV(TXEN0);
    at28_bus_init();
    for (;;) {
        uint16_t id;
        at28_bus_use(part);
        switch (get()) {
        case 'C':
            part = choose(part);
            break;
        case 'I':
            id = at28_bus_flash_id();
            put((uint8_t)(id >> 8));
            put((uint8_t)id);
            break;
        case 'S':
            put_verdict(at28_bus_flash_erase_sector(part, get_address()));
            break;
        case 'X':
            put_verdict(at28_bus_flash_erase_chip(part));
            break;
        case 'W':
            put_verdict(program(part));
            break;
        case 'R':
            put(at28_bus_read(get_address()));
            break;
        default:
            put('?');
            break;
        }
    }
}

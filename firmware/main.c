/*
 * Firmware of the AT28C programmer board: an ATmega328P at 16 MHz talking
 * 9600 8N1 to the PC, and 250000, 500000 or 1000000 in the fast mode of our
 * own host. Bytes come in by interrupt into a ring, so none is lost while
 * the loop is busy (the chip's set-up, a page write, a block going out), and
 * are handed one by one to the protocol, which answers through uart_put.
 */

#include "bus.h"
#include "protocol.h"
#include "ring.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

enum {
    TICKS_PER_SECOND = 1000 / AT28_TICK_MS,
    /* The protocol's waits are counted here, up to the longest of them: a
     * second is far longer than a working host ever pauses inside a block
     * (it sends each byte as soon as the previous reply is in), shorter than
     * anyone takes to start the program again after it went away mid-block.
     * With auto-reset disabled, opening the port does not reset the board,
     * so without it the next session's probe would be taken as data. */
    QUIET_LIMIT = AT28_QUIET_TICKS
};

/* UBRR0 and U2X0 for each rate code; 16 MHz divides all of them exactly but
 * 9600 (0.2 % fast, as every AVR at 16 MHz runs it). */
static const struct {
    uint8_t ubrr;
    uint8_t u2x;
} rates[AT28_RATE_CODES] = {{103, 0}, {3, 0}, {1, 0}, {0, 0}};

static at28_ring received;
static volatile uint8_t quiet_ticks;
static at28_protocol protocol;

ISR(USART_RX_vect)
{
    at28_ring_put(&received, UDR0);
    quiet_ticks = 0;
}

ISR(TIMER1_COMPA_vect)
{
    if (quiet_ticks < QUIET_LIMIT)
        ++quiet_ticks;
}

/* 100 Hz: 16 MHz / 64 / 2500. */
static void tick_init(void)
{
    OCR1A = F_CPU / 64 / TICKS_PER_SECOND - 1;
    TCCR1B = _BV(WGM12) | _BV(CS11) | _BV(CS10);
    TIMSK1 = _BV(OCIE1A);
}

/* UBRR0H before UBRR0L, whose write starts the new divider. */
static void uart_rate(uint8_t code)
{
    UBRR0H = 0;
    UBRR0L = rates[code].ubrr;
    UCSR0A = rates[code].u2x ? _BV(U2X0) : 0;
}

static void uart_init(void)
{
    uart_rate(AT28_RATE_CLASSIC);
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00); /* 8 data bits, no parity, 1 stop bit */
    UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

/* TXC0 is cleared with each byte, so it stands for "the last byte put has
 * left the line". It is cleared once the byte is in: TXC0 cannot come for
 * a byte before it while UDR0 holds one, and the byte goes in the moment
 * the line takes it, which at 1 Mbaud keeps a fast read's bytes close. */
static void uart_put(void *context, uint8_t byte)
{
    (void)context;
    while (!(UCSR0A & _BV(UDRE0)))
        ;
    UDR0 = byte;
    UCSR0A = (uint8_t)((UCSR0A & _BV(U2X0)) | _BV(TXC0));
}

/* Only once the reply that announced the change has gone out whole. The
 * transmitter stays enabled throughout: toggling TXEN0 is no way to flush
 * it, and simavr stalls a transmitter that was disabled and enabled again. */
static void uart_set_rate(void *context, uint8_t code)
{
    (void)context;
    while (!(UCSR0A & _BV(UDRE0)))
        ;
    while (!(UCSR0A & _BV(TXC0)))
        ;
    uart_rate(code);
}

/* Sleeps until a byte comes in; returns 0 instead once the host has been
 * quiet for `limit` ticks (never when it is 0). sei() lets the next
 * instruction run before any interrupt, so a byte that arrives between the
 * check and the sleep still wakes the loop. */
static uint8_t next_byte(uint8_t *byte, uint8_t limit)
{
    for (;;) {
        cli();
        if (at28_ring_get(&received, byte)) {
            sei();
            return 1;
        }
        if (limit && quiet_ticks >= limit) {
            sei();
            return 0;
        }
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
    }
}

/* Each operation first tells the bus the chip the host chose last (its
 * high address lines follow it), but only when it changed: a read is a few
 * microseconds, and each of them asks. */
static const at28_part *told;

static const at28_part *chosen(void)
{
    if (protocol.part != told) {
        told = protocol.part;
        at28_bus_use(told);
    }
    return told;
}

/* Kept out of chip_read, so its usual path saves no registers. */
static __attribute__((noinline)) uint8_t read_after_telling(uint32_t address)
{
    chosen();
    return at28_bus_read(address);
}

static uint8_t chip_read(void *context, uint32_t address)
{
    (void)context;
    if (protocol.part != told)
        return read_after_telling(address);
    return at28_bus_read(address);
}

static uint8_t chip_write_page(void *context, uint32_t address, const uint8_t *data, uint8_t n)
{
    const at28_part *part = chosen();
    (void)context;
    if (at28_part_is_flash(part))
        return at28_bus_flash_write(part, address, data, n);
    return at28_bus_write_page(part, (uint16_t)address, data, n);
}

static uint8_t chip_write_erased(void *context, uint32_t address, const uint8_t *data, uint8_t n)
{
    const at28_part *part = chosen();
    (void)context;
    return at28_bus_flash_write_erased(part, address, data, n);
}

static uint32_t chip_count_not_blank(void *context, uint32_t last, uint32_t *first, uint8_t *value)
{
    (void)context;
    chosen();
    return at28_bus_count_not_blank(last, first, value);
}

static void chip_protect(void *context, uint8_t on)
{
    (void)context;
    at28_bus_protect(chosen(), on);
}

/* The flash operations answer for a flash chip alone: an EEPROM in the
 * socket has no ID to give and nothing to erase this way. */
static uint16_t chip_read_id(void *context)
{
    (void)context;
    return at28_part_is_flash(chosen()) ? at28_bus_flash_id() : 0;
}

static uint8_t chip_erase_sector(void *context, uint32_t address)
{
    const at28_part *part = chosen();
    (void)context;
    return at28_part_is_flash(part) && at28_bus_flash_erase_sector(part, address);
}

static uint8_t chip_erase_chip(void *context)
{
    const at28_part *part = chosen();
    (void)context;
    return at28_part_is_flash(part) && at28_bus_flash_erase_chip(part);
}

/* A page's write cycle is 10 ms of waiting: the next page's frame is taken
 * in meanwhile, so that it is ready when the chip is; a flash byte's
 * program takes a byte or two. The ring needs no lock with the interrupt
 * as its only writer (ring.h). */
uint8_t at28_bus_while_writing(uint8_t most)
{
    const uint8_t *first;
    uint8_t n;
    if (!at28_protocol_gathers(&protocol))
        return 0;
    n = at28_ring_run(&received, &first);
    if (n > most)
        n = most;
    n = at28_protocol_gather(&protocol, first, n);
    at28_ring_drop(&received, n);
    return n;
}

/* Time the board spent on a command (an erase takes a second and more) is
 * not the host's quiet. */
static void restart_quiet(void)
{
    cli();
    quiet_ticks = 0;
    sei();
}

int main(void)
{
    static const at28_chip_ops chip = {0,
                                       chip_read,
                                       chip_write_page,
                                       chip_protect,
                                       chip_read_id,
                                       chip_erase_sector,
                                       chip_erase_chip,
                                       chip_count_not_blank,
                                       chip_write_erased};
    static const at28_link_ops link = {0, uart_put, uart_set_rate};

    /* The receiver first: a probe that comes while the chip is still being
     * set up waits in the ring instead of being lost. */
    uart_init();
    tick_init();
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    at28_bus_init();
    at28_protocol_init(&protocol, &chip);
    at28_protocol_set_link(&protocol, &link);
    for (;;) {
        uint8_t byte;
        if (next_byte(&byte, at28_protocol_quiet_limit(&protocol))) {
            at28_protocol_receive(&protocol, byte);
            restart_quiet();
        } else {
            at28_protocol_abandon(&protocol);
        }
    }
}

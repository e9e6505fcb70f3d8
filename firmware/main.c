/*
 * Firmware of the AT28C64B programmer board: an ATmega328P at 16 MHz talking
 * 9600 8N1 to the PC. Bytes come in by interrupt into a ring, so none is
 * lost while the loop is busy (the chip's set-up, a page write), and are
 * answered one by one by the protocol.
 */

#include "bus.h"
#include "protocol.h"
#include "ring.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

#define BAUD 9600
#include <util/setbaud.h>

enum {
    TICKS_PER_SECOND = 100,
    /* Far longer than a working host ever pauses inside a block (it sends
     * each byte as soon as the previous reply is in), shorter than anyone
     * takes to start the program again after it went away mid-block. With
     * auto-reset disabled, opening the port does not reset the board, so
     * without this the next session's probe would be taken as data. */
    QUIET_LIMIT = TICKS_PER_SECOND
};

static at28_ring received;
static volatile uint8_t quiet_ticks;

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

static void uart_init(void)
{
    UBRR0H = UBRRH_VALUE;
    UBRR0L = UBRRL_VALUE;
#if USE_2X
    UCSR0A |= _BV(U2X0);
#else
    UCSR0A &= (uint8_t)~_BV(U2X0);
#endif
    UCSR0C = _BV(UCSZ01) | _BV(UCSZ00); /* 8 data bits, no parity, 1 stop bit */
    UCSR0B = _BV(RXEN0) | _BV(TXEN0) | _BV(RXCIE0);
}

static void uart_put(uint8_t byte)
{
    while (!(UCSR0A & _BV(UDRE0)))
        ;
    UDR0 = byte;
}

/* Sleeps until a byte comes in; returns 0 instead once a block is open and
 * the host has been quiet for QUIET_LIMIT. sei() lets the next instruction
 * run before any interrupt, so a byte that arrives between the check and the
 * sleep still wakes the loop. */
static uint8_t next_byte(uint8_t *byte, uint8_t block_open)
{
    for (;;) {
        cli();
        if (at28_ring_get(&received, byte)) {
            sei();
            return 1;
        }
        if (block_open && quiet_ticks >= QUIET_LIMIT) {
            sei();
            return 0;
        }
        sleep_enable();
        sei();
        sleep_cpu();
        sleep_disable();
    }
}

static uint8_t chip_read(void *context, uint16_t address)
{
    (void)context;
    return at28_bus_read(address);
}

static uint8_t chip_write_page(void *context, uint16_t address, const uint8_t *data, uint8_t n)
{
    (void)context;
    return at28_bus_write_page(address, data, n);
}

int main(void)
{
    static const at28_chip_ops chip = {0, chip_read, chip_write_page};
    static at28_protocol protocol;

    /* The receiver first: a probe that comes while the chip is still being
     * set up waits in the ring instead of being lost. */
    uart_init();
    tick_init();
    set_sleep_mode(SLEEP_MODE_IDLE);
    sei();
    at28_bus_init();
    at28_bus_disable_protection();
    at28_protocol_init(&protocol, &chip);
    for (;;) {
        uint8_t byte;
        if (next_byte(&byte, protocol.state != AT28_IDLE))
            uart_put(at28_protocol_feed(&protocol, byte));
        else
            at28_protocol_abandon(&protocol);
    }
}

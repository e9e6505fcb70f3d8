#include "bus.h"

#include <avr/io.h>
#include <util/delay.h>

/*
 * Pin map (Arduino Nano / Uno pin names in brackets):
 *   PB0 [D8]  -> /WE (chip pin 27)
 *   PB1 [D9]  -> /OE (chip pin 22)
 *   PB2 [D10] -> /CE (chip pin 20)
 *   PB5 [D13] -> LED, lit while a page is written
 *   PD2 [D2]  -> SER of the first 74HC595 (its QH' feeds the second one)
 *   PD3 [D3]  -> SRCLK of both 74HC595
 *   PD4 [D4]  -> RCLK of both 74HC595
 *   PC0..PC5 [A0..A5] <-> I/O0..I/O5
 *   PD6, PD7 [D6, D7] <-> I/O6, I/O7
 * The first 74HC595 drives A0..A7, the second A8..A12.
 */
#define CTRL_PORT PORTB
#define CTRL_DDR DDRB
#define WE_BIT _BV(PB0)
#define OE_BIT _BV(PB1)
#define CE_BIT _BV(PB2)
#define LED_BIT _BV(PB5)

#define SHIFT_PORT PORTD
#define SHIFT_DDR DDRD
#define SHIFT_PIN PIND
#define SER_BIT _BV(PD2)
#define SRCLK_BIT _BV(PD3)
#define RCLK_BIT _BV(PD4)

#define LOW_MASK 0x3F  /* I/O0..I/O5 on port C */
#define HIGH_MASK 0xC0 /* I/O6..I/O7 on port D */

enum {
    /* The chip ignores writes for 5 ms after power-up. */
    POWER_ON_DELAY_MS = 10,
    /* The write cycle starts once tBLC (150 us) passed without a byte load;
     * polling only after that keeps the reads out of the load window. */
    LOAD_WINDOW_US = 170,
    POLL_STEP_US = 50,
    /* tWC is at most 10 ms; twice that before giving up on a page. */
    POLL_STEPS = 400
};

void (*at28_bus_while_writing)(void);

/* The chip's output is valid 150 ns (tCE, tACC) after /CE falls, and the
 * port's input synchroniser samples up to 1.5 cycles before the read: six
 * cycles (375 ns) leave room for a slower part too. */
static inline void wait_access_time(void)
{
    __builtin_avr_delay_cycles(6);
}

/* One bit into the chain: SER, then a rising and a falling edge of SRCLK.
 * The bit goes into a copy of PORTD (bst, bld) that is written whole; the
 * edges come from writing SRCLK's bit to PIND, which toggles the pin. Five
 * cycles a bit where C's branches take nine: a read or a byte load is mostly
 * this, and a page is 64 of each. Nothing else writes PORTD meanwhile (no
 * interrupt touches it), and SRCLK ends as the copy has it, low. */
#define SHIFT_BIT(n)                \
    "bst %[value], " #n "\n\t"      \
    "bld %[port], 2\n\t" /* SER is PD2 */ \
    "out %[portd], %[port]\n\t"     \
    "out %[pind], %[clock]\n\t"     \
    "out %[pind], %[clock]\n\t"

static inline void shift_byte(uint8_t value)
{
    uint8_t port = SHIFT_PORT;
    const uint8_t clock = SRCLK_BIT;
    __asm__ volatile(SHIFT_BIT(7) SHIFT_BIT(6) SHIFT_BIT(5) SHIFT_BIT(4)
                     SHIFT_BIT(3) SHIFT_BIT(2) SHIFT_BIT(1) SHIFT_BIT(0)
                     : [port] "+r"(port)
                     : [value] "r"(value), [clock] "r"(clock), [portd] "I"(_SFR_IO_ADDR(PORTD)),
                       [pind] "I"(_SFR_IO_ADDR(PIND)));
}

/* The high byte goes first: it ends in the second 74HC595. */
static void shift_address(uint16_t address)
{
    shift_byte((uint8_t)(address >> 8));
    shift_byte((uint8_t)address);
    SHIFT_PIN = RCLK_BIT;
    SHIFT_PIN = RCLK_BIT;
}

/* Only with /OE high: the chip must not be driving the bus then. */
static void bus_drive(void)
{
    DDRC |= LOW_MASK;
    DDRD |= HIGH_MASK;
}

static void bus_put(uint8_t value)
{
    PORTC = (uint8_t)((PORTC & (uint8_t)~LOW_MASK) | (value & LOW_MASK));
    PORTD = (uint8_t)((PORTD & (uint8_t)~HIGH_MASK) | (value & HIGH_MASK));
}

/* Inputs without pull-ups, so the chip alone sets the levels. */
static void bus_release(void)
{
    DDRC &= (uint8_t)~LOW_MASK;
    DDRD &= (uint8_t)~HIGH_MASK;
    bus_put(0);
}

static uint8_t bus_sample(void)
{
    return (uint8_t)((PINC & LOW_MASK) | (PIND & HIGH_MASK));
}

void at28_bus_init(void)
{
    CTRL_PORT |= WE_BIT | OE_BIT | CE_BIT;
    CTRL_DDR |= WE_BIT | OE_BIT | CE_BIT | LED_BIT;
    SHIFT_PORT &= (uint8_t)~(SER_BIT | SRCLK_BIT | RCLK_BIT);
    SHIFT_DDR |= SER_BIT | SRCLK_BIT | RCLK_BIT;
    bus_release();
    shift_address(0);
    CTRL_PORT |= LED_BIT;
    _delay_ms(POWER_ON_DELAY_MS);
    CTRL_PORT &= (uint8_t)~LED_BIT;
}

uint8_t at28_bus_read(uint16_t address)
{
    uint8_t value;
    shift_address(address);
    CTRL_PORT &= (uint8_t)~(CE_BIT | OE_BIT);
    wait_access_time();
    value = bus_sample();
    CTRL_PORT |= CE_BIT | OE_BIT;
    return value;
}

/* One byte load with /CE already low: the address is latched on the falling
 * edge of /WE, the data on its rising edge. */
static void load_byte(uint16_t address, uint8_t value)
{
    shift_address(address);
    bus_put(value);
    CTRL_PORT &= (uint8_t)~WE_BIT;
    __builtin_avr_delay_cycles(2); /* tWP, 100 ns */
    CTRL_PORT |= WE_BIT;
}

static void begin_loads(void)
{
    CTRL_PORT &= (uint8_t)~CE_BIT;
    bus_drive();
}

static void end_loads(void)
{
    bus_release();
    CTRL_PORT |= CE_BIT;
}

/* Toggle bit: while the write cycle runs, I/O6 changes on every read.
 * Unlike DATA polling it also ends for a page the chip refused (its
 * protection on): I/O7 then never comes to match the byte loaded. */
static uint8_t wait_write_cycle(void)
{
    uint16_t step;
    uint8_t before;
    _delay_us(LOAD_WINDOW_US);
    before = at28_bus_read(0);
    for (step = 0; step < POLL_STEPS; ++step) {
        const uint8_t now = at28_bus_read(0);
        if (((now ^ before) & 0x40) == 0)
            return 1;
        before = now;
        if (at28_bus_while_writing)
            at28_bus_while_writing();
        _delay_us(POLL_STEP_US);
    }
    return 0;
}

static uint8_t page_holds(uint16_t address, const uint8_t *data, uint8_t n)
{
    uint8_t i;
    for (i = 0; i < n; ++i)
        if (at28_bus_read(address + i) != data[i])
            return 0;
    return 1;
}

uint8_t at28_bus_write_page(uint16_t address, const uint8_t *data, uint8_t n)
{
    uint8_t i;
    uint8_t ok;
    if (page_holds(address, data, n))
        return 1;
    CTRL_PORT |= LED_BIT;
    begin_loads();
    for (i = 0; i < n; ++i)
        load_byte(address + i, data[i]);
    end_loads();
    ok = wait_write_cycle() && page_holds(address, data, n);
    CTRL_PORT &= (uint8_t)~LED_BIT;
    return ok;
}

typedef struct {
    uint16_t address;
    uint8_t value;
} sequence_step;

static const sequence_step protect_on[] = {{0x1555, 0xAA}, {0x0AAA, 0x55}, {0x1555, 0xA0}};
static const sequence_step protect_off[] = {
    {0x1555, 0xAA}, {0x0AAA, 0x55}, {0x1555, 0x80},
    {0x1555, 0xAA}, {0x0AAA, 0x55}, {0x1555, 0x20},
};

void at28_bus_protect(uint8_t on)
{
    const sequence_step *steps = on ? protect_on : protect_off;
    const uint8_t n = on ? sizeof protect_on / sizeof protect_on[0] : sizeof protect_off / sizeof protect_off[0];
    uint8_t i;
    begin_loads();
    for (i = 0; i < n; ++i)
        load_byte(steps[i].address, steps[i].value);
    end_loads();
    wait_write_cycle();
}

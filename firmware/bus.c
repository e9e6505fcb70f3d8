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
 * The first 74HC595 drives A0..A7, the second A8..A14 (A13 to socket pin 26,
 * A14 to socket pin 1; its QH is free). The address is masked to the chip's
 * size before it is shifted out, so for the 8 KB chips A13 and A14 stay low:
 * pin 26 is not connected on them, pin 1 is not connected on the AT28C64B
 * and is the AT28C64's open-drain READY/BUSY, which a low level never
 * fights. For the AT28C16 the board's jumpers put socket pin 26 on +5 V and
 * socket pin 23 on /WE, so neither A13 nor A11 reaches the chip.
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
    /* The write cycle starts once tBLC passed without a byte load; polling
     * only this much after it keeps the reads out of the load window. */
    LOAD_WINDOW_MARGIN_US = 20,
    WINDOW_STEP_US = 10,
    /* Looks at the chip this close together see a write cycle's end within
     * a few microseconds (a read is cheap, the latched address is kept): a
     * page is 512 of them on the largest chip. Given up after twice tWC. */
    PAGE_POLL_STEP_US = 10,
    BYTE_POLL_STEP_US = 10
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

/* A read at the address the shift registers hold: a write cycle's polling
 * looks at one address again and again, and shifting it out each time is
 * most of a read's time. */
static uint8_t read_latched(void)
{
    uint8_t value;
    CTRL_PORT &= (uint8_t)~(CE_BIT | OE_BIT);
    wait_access_time();
    value = bus_sample();
    CTRL_PORT |= CE_BIT | OE_BIT;
    return value;
}

uint8_t at28_bus_read(uint16_t address)
{
    shift_address(address);
    return read_latched();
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

static void while_writing(void)
{
    if (at28_bus_while_writing)
        at28_bus_while_writing();
}

static uint16_t poll_steps(const at28_part *part, uint8_t step_us)
{
    return (uint16_t)(2u * part->write_us / step_us);
}

/* Toggle bit: while the write cycle runs, I/O6 changes on every read.
 * Unlike DATA polling it also ends for a page the chip refused (its
 * protection on): I/O7 then never comes to match the byte loaded. */
static uint8_t wait_toggle(const at28_part *part)
{
    const uint16_t steps = poll_steps(part, PAGE_POLL_STEP_US);
    uint16_t step;
    uint8_t before;
    for (step = 0; step < (part->load_window_us + LOAD_WINDOW_MARGIN_US) / WINDOW_STEP_US; ++step)
        _delay_us(WINDOW_STEP_US);
    before = read_latched(); /* any address gives the toggle bit: the last one loaded */
    for (step = 0; step < steps; ++step) {
        const uint8_t now = read_latched();
        if (((now ^ before) & 0x40) == 0)
            return 1;
        before = now;
        while_writing();
        _delay_us(PAGE_POLL_STEP_US);
    }
    return 0;
}

/* DATA polling: while the byte is written, I/O7 reads as its complement. */
static uint8_t wait_data(const at28_part *part, uint16_t address, uint8_t value)
{
    const uint16_t steps = poll_steps(part, BYTE_POLL_STEP_US);
    uint16_t step;
    shift_address(address);
    for (step = 0; step < steps; ++step) {
        if (((read_latched() ^ value) & 0x80) == 0)
            return 1;
        while_writing();
        _delay_us(BYTE_POLL_STEP_US);
    }
    return 0;
}

/* Each byte read back where it was loaded; no call per byte beyond the
 * address's own shifting: the read-back is a tenth of a page's time. */
static uint8_t page_holds(uint16_t address, const uint8_t *data, uint8_t n)
{
    const uint8_t *const end = data + n;
    for (; data != end; ++data, ++address) {
        shift_address(address);
        if (read_latched() != *data)
            return 0;
    }
    return 1;
}

static uint8_t write_as_page(const at28_part *part, uint16_t address, const uint8_t *data, uint8_t n)
{
    uint8_t i;
    begin_loads();
    for (i = 0; i < n; ++i)
        load_byte(address + i, data[i]);
    end_loads();
    return wait_toggle(part);
}

/* One write cycle for each byte the chip does not hold already. */
static uint8_t write_bytes(const at28_part *part, uint16_t address, const uint8_t *data, uint8_t n)
{
    uint8_t i;
    for (i = 0; i < n; ++i) {
        if (at28_bus_read(address + i) == data[i])
            continue;
        begin_loads();
        load_byte(address + i, data[i]);
        end_loads();
        if (!wait_data(part, address + i, data[i]))
            return 0;
    }
    return 1;
}

uint8_t at28_bus_write_page(const at28_part *part, uint16_t address, const uint8_t *data, uint8_t n)
{
    uint8_t ok;
    if (page_holds(address, data, n))
        return 1;
    CTRL_PORT |= LED_BIT;
    ok = part->page ? write_as_page(part, address, data, n) : write_bytes(part, address, data, n);
    ok = ok && page_holds(address, data, n);
    CTRL_PORT &= (uint8_t)~LED_BIT;
    return ok;
}

/* Each chip's own sequence, at its own two addresses. */
void at28_bus_protect(const at28_part *part, uint8_t on)
{
    const uint16_t a = part->protect_a;
    const uint16_t b = part->protect_b;
    if (!at28_part_protects(part))
        return;
    begin_loads();
    load_byte(a, 0xAA);
    load_byte(b, 0x55);
    if (on) {
        load_byte(a, 0xA0);
    } else {
        load_byte(a, 0x80);
        load_byte(a, 0xAA);
        load_byte(b, 0x55);
        load_byte(a, 0x20);
    }
    end_loads();
    wait_toggle(part);
}

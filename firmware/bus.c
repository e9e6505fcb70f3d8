#include "bus.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <util/delay.h>

/*
 * Pin map (Arduino Nano / Uno pin names in brackets):
 *   PB0 [D8]  -> /WE (chip pin 27)
 *   PB1 [D9]  -> /OE (chip pin 22)
 *   PB2 [D10] -> /CE (chip pin 20)
 *   PB3 [D11] -> MOSI: SER of the first 74HC595 (its QH' feeds the second one)
 *   PB5 [D13] -> SCK: SRCLK of both 74HC595, and the LED
 *   PD4 [D4]  -> RCLK of both 74HC595
 *   PD2 [D2]  -> A16, PD3 [D3] -> A17, PD5 [D5] -> A18 (32-pin socket only)
 *   PC0..PC5 [A0..A5] <-> I/O0..I/O5
 *   PD6, PD7 [D6, D7] <-> I/O6, I/O7
 * The first 74HC595 drives A0..A7, the second A8..A15 (A13 to socket pin 26,
 * A14 to socket pin 1; A15 reaches only the flash chips' 32-pin socket, at
 * its pin 3). The address is masked to the chip's size before it is shifted
 * out, so for the 8 KB chips A13 and A14 stay low: pin 26 is not connected
 * on them, pin 1 is not connected on the AT28C64B and is the AT28C64's
 * open-drain READY/BUSY, which a low level never fights. For the AT28C16 the
 * board's jumpers put socket pin 26 on +5 V and socket pin 23 on /WE, so
 * neither A13 nor A11 reaches the chip.
 *
 * The address goes out through the hardware SPI at fosc/2: two bytes in
 * about 2 us, where shifting them bit by bit took 6. The LED shares SCK with
 * the shift registers: it glows while the bus works, and is lit alone for
 * the power-on delay, before the SPI takes the pin.
 *
 * A16..A18 go to the 32-pin socket alone, each with a 10 k pull-down there.
 * They are driven only while a flash chip is chosen and are inputs
 * otherwise: a 28-pin chip put by mistake in the lower 28 pins of the 32-pin
 * socket has its Vcc on A17's pin 30, which then meets nothing but the
 * pull-down.
 */
#define CTRL_PORT PORTB
#define CTRL_DDR DDRB
#define WE_BIT _BV(PB0)
#define OE_BIT _BV(PB1)
#define CE_BIT _BV(PB2)
#define MOSI_BIT _BV(PB3)
#define SCK_BIT _BV(PB5)
#define LED_BIT SCK_BIT

#define LATCH_PORT PORTD
#define LATCH_DDR DDRD
#define LATCH_PIN PIND
#define RCLK_BIT _BV(PD4)

#define HIGH_PORT PORTD
#define HIGH_DDR DDRD
#define A16_BIT _BV(PD2)
#define A17_BIT _BV(PD3)
#define A18_BIT _BV(PD5)
#define HIGH_BITS (A16_BIT | A17_BIT | A18_BIT)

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

/* A read is mostly a few short steps, and a fast read is 64 of them a
 * block: the calls -Os would make of them cost as much as the steps. */
#define ALWAYS_INLINE inline __attribute__((always_inline))

/* The chip's output is valid 150 ns (tCE, tACC) after /CE falls, and the
 * port's input synchroniser samples up to 1.5 cycles before the read: six
 * cycles (375 ns) leave room for a slower part too. */
static ALWAYS_INLINE void wait_access_time(void)
{
    __builtin_avr_delay_cycles(6);
}

/* Most significant bit first, data taken on SCK's rising edge: the
 * 74HC595 shifts on SRCLK's. 16 cycles a byte at fosc/2. */
static ALWAYS_INLINE void wait_shift(void)
{
    while (!(SPSR & _BV(SPIF)))
        ;
}

static ALWAYS_INLINE void shift_byte(uint8_t value)
{
    SPDR = value;
    wait_shift();
}

/* A16..A18 as the chosen chip needs them: none for the EEPROMs. */
static uint8_t high_mask;
static uint8_t high_lines;

/* The pins A16, A17 and A18 of port D for address bits 16, 17 and 18. */
static ALWAYS_INLINE uint8_t high_pins(uint8_t lines)
{
    return (uint8_t)((lines & 3) << 2 | (lines & 4) << 3);
}

/* Only when they change: a read moves through 64 KB before A16 does. */
static ALWAYS_INLINE void put_high_lines(uint8_t lines)
{
    lines &= high_mask;
    if (lines == high_lines)
        return;
    high_lines = lines;
    HIGH_PORT = (uint8_t)((HIGH_PORT & (uint8_t)~HIGH_BITS) | high_pins(lines));
}

/* The high byte goes first: it ends in the second 74HC595. The outputs
 * keep the address before until latch_address(): a flash byte's program
 * polls there while the next address goes in. */
static ALWAYS_INLINE void shift_bits(uint16_t bits)
{
    shift_byte((uint8_t)(bits >> 8));
    shift_byte((uint8_t)bits);
}

static ALWAYS_INLINE void latch_address(void)
{
    LATCH_PIN = RCLK_BIT;
    LATCH_PIN = RCLK_BIT;
}

static ALWAYS_INLINE void shift_address(uint32_t address)
{
    put_high_lines((uint8_t)(address >> 16));
    shift_bits((uint16_t)address);
    latch_address();
}

/* Only with /OE high: the chip must not be driving the bus then. */
static void bus_drive(void)
{
    DDRC |= LOW_MASK;
    DDRD |= HIGH_MASK;
}

static ALWAYS_INLINE void bus_put(uint8_t value)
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

static ALWAYS_INLINE uint8_t bus_sample(void)
{
    return (uint8_t)((PINC & LOW_MASK) | (PIND & HIGH_MASK));
}

/* /CE (the SPI's SS pin) is an output before the SPI starts, so the SPI
 * stays master. */
void at28_bus_init(void)
{
    CTRL_PORT |= WE_BIT | OE_BIT | CE_BIT;
    CTRL_DDR |= WE_BIT | OE_BIT | CE_BIT | MOSI_BIT | SCK_BIT;
    LATCH_PORT &= (uint8_t)~RCLK_BIT;
    LATCH_DDR |= RCLK_BIT;
    bus_release();
    CTRL_PORT |= LED_BIT;
    _delay_ms(POWER_ON_DELAY_MS);
    CTRL_PORT &= (uint8_t)~LED_BIT;
    SPCR = _BV(SPE) | _BV(MSTR);
    SPSR = _BV(SPI2X);
    shift_address(0);
}

/* A read at the address the shift registers hold: a write cycle's polling
 * looks at one address again and again, and shifting it out each time is
 * most of a read's time. */
static ALWAYS_INLINE uint8_t read_latched(void)
{
    uint8_t value;
    CTRL_PORT &= (uint8_t)~(CE_BIT | OE_BIT);
    wait_access_time();
    value = bus_sample();
    CTRL_PORT |= CE_BIT | OE_BIT;
    return value;
}

void at28_bus_use(const at28_part *part)
{
    const uint8_t flash = at28_part_is_flash(part);
    if (flash == (high_mask != 0))
        return;
    put_high_lines(0);
    high_mask = flash ? 0x07 : 0x00;
    if (flash)
        HIGH_DDR |= HIGH_BITS;
    else
        HIGH_DDR &= (uint8_t)~HIGH_BITS;
}

uint8_t at28_bus_read(uint32_t address)
{
    shift_address(address);
    return read_latched();
}

static ALWAYS_INLINE void write_pulse(void)
{
    CTRL_PORT &= (uint8_t)~WE_BIT;
    __builtin_avr_delay_cycles(2); /* tWP, 100 ns */
    CTRL_PORT |= WE_BIT;
}

/* One byte load with /CE already low: the address is latched on the falling
 * edge of /WE, the data on its rising edge, so the data lines may change
 * while the address shifts. */
static ALWAYS_INLINE void load_byte(uint32_t address, uint8_t value)
{
    put_high_lines((uint8_t)(address >> 16));
    SPDR = (uint8_t)(address >> 8);
    bus_put(value);
    wait_shift();
    shift_byte((uint8_t)address);
    latch_address();
    write_pulse();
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

static void while_writing(uint8_t most)
{
    (void)at28_bus_while_writing(most);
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
        while_writing(AT28_BUS_ALL_WAITING);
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
        while_writing(AT28_BUS_ALL_WAITING);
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

/* --- the SST39SF flash chips ----------------------------------------------
 * Microchip's SST39SF010A/020A/040 datasheet, "Device Operation" and Table
 * "Software Command Sequence": every command starts AA at 5555, 55 at 2AAA
 * (the low 15 address lines; A15 and up are not looked at), then its own
 * byte at 5555. The end of a byte program or an erase is found by Data#
 * polling: I/O7 reads as the complement of the byte until it is in (an
 * erase's byte is FF). */
enum {
    FLASH_UNLOCK_A = 0x5555,
    FLASH_UNLOCK_B = 0x2AAA,
    FLASH_COMMAND_SPAN = 0x7FFF,
    FLASH_PROGRAM = 0xA0,
    FLASH_ERASE = 0x80,
    FLASH_ERASE_SECTOR = 0x30,
    FLASH_ERASE_CHIP = 0x10,
    FLASH_ID_ENTRY = 0x90,
    FLASH_ID_EXIT = 0xF0,
    /* An erase (TSE 25 ms, TSCE 100 ms at most) is looked at every
     * 100 us with the host's bytes taken in between, and given up after
     * twice the datasheet's longest. */
    FLASH_ERASE_STEP_US = 100,
    STEPS_PER_MS = 1000 / FLASH_ERASE_STEP_US,
    /* A byte program (TBP 14 us typically, 20 at most) is looked at without
     * a pause: a look takes more than a quarter of a microsecond, so this
     * many of them outlast twice the longest. */
    FLASH_PROGRAM_LOOKS_PER_US = 4
};

/* At the high lines of the address the chip works on, so a command does
 * not move them. */
static uint32_t command_base(uint32_t at)
{
    return at & ~(uint32_t)FLASH_COMMAND_SPAN;
}

static void unlock(uint32_t at)
{
    load_byte(command_base(at) | FLASH_UNLOCK_A, 0xAA);
    load_byte(command_base(at) | FLASH_UNLOCK_B, 0x55);
}

static void flash_command(uint32_t at, uint8_t command)
{
    unlock(at);
    load_byte(command_base(at) | FLASH_UNLOCK_A, command);
}

static uint8_t polled_done(uint8_t value)
{
    return ((read_latched() ^ value) & 0x80) == 0;
}

static uint8_t wait_erase(uint32_t address, uint8_t longest_ms)
{
    uint16_t step;
    shift_address(address);
    for (step = 0; step < 2u * longest_ms * STEPS_PER_MS; ++step) {
        if (polled_done(0xFF))
            return 1;
        while_writing(AT28_BUS_ALL_WAITING);
        _delay_us(FLASH_ERASE_STEP_US);
    }
    return polled_done(0xFF);
}

/* --- a flash byte's program, cycle by cycle ---------------------------------
 * Each byte costs its four bus writes, the byte's look before and Data#
 * polling after; at about 14 us of program a byte, what the board spends
 * around them is most of what it can still save. The loop below keeps /CE
 * low through the whole block (reads are /OE pulses, writes /WE pulses),
 * toggles the control lines through PINB (one cycle each), and gets 2AAA
 * from 5555 and 5555 back by one clock of the shift registers each:
 * 5555 shifted once towards A15 is AAAA, whose low 15 lines are 2AAA (A15
 * is not looked at in a command), and AAAA shifted once with a 1 coming in
 * is 5555 again. Only the first command address and the byte's own are
 * shifted whole. */

#define CTRL_PIN PINB

/* The SPI let go for one rising edge of SRCLK, with SER at `one`: MOSI and
 * SCK are then port pins, both low (PORTB3 and PORTB5 stay 0 whenever the
 * SPI is off: the LED is lit only with the SPI running). */
static ALWAYS_INLINE void clock_in(uint8_t one)
{
    SPCR = 0;
    if (one)
        CTRL_PIN = MOSI_BIT;
    CTRL_PIN = SCK_BIT;
    CTRL_PIN = one ? (uint8_t)(SCK_BIT | MOSI_BIT) : SCK_BIT;
    SPCR = _BV(SPE) | _BV(MSTR);
}

/* /WE low for two cycles (125 ns; TWP is 40 ns). */
static ALWAYS_INLINE void flash_pulse(void)
{
    CTRL_PIN = WE_BIT;
    __asm__ __volatile__("nop");
    CTRL_PIN = WE_BIT;
}

/* A read with /CE already low: /OE alone. */
static ALWAYS_INLINE uint8_t flash_look(void)
{
    uint8_t value;
    CTRL_PIN = OE_BIT;
    wait_access_time();
    value = bus_sample();
    CTRL_PIN = OE_BIT;
    return value;
}

/* Timer 2 counts half microseconds while a flash block is programmed; its
 * compare wakes the board from the sleep it takes during a byte's program
 * once it has nothing else to do. */
enum {
    TICKS_PER_US = 2,
    /* A byte's program takes 14 us typically (TBP); Data# polling starts a
     * little before that, so a chip that is faster than typical is still
     * found done soon after. */
    FLASH_QUIET_TICKS = 13 * TICKS_PER_US,
    /* The host's bytes are taken in a few at a time, and only early in a
     * byte's program: a call costs some 80 cycles and each byte 35 more,
     * and the host's next frame but one streams in meanwhile by interrupt
     * (60 cycles a byte); taken later, they would hold up the look that
     * ends the program. A page brings 69 bytes for its 64 programs. */
    FLASH_TAKEN_PER_PROGRAM = 2,
    FLASH_TAKE_BY_TICKS = 4 * TICKS_PER_US
};

EMPTY_INTERRUPT(TIMER2_COMPA_vect);

static void program_timer_start(void)
{
    set_sleep_mode(SLEEP_MODE_IDLE); /* the timer and the UART run on */
    TCCR2A = 0;
    TCCR2B = _BV(CS21); /* fosc/8 */
    TIMSK2 = _BV(OCIE2A);
}

static void program_timer_stop(void)
{
    TIMSK2 = 0;
    TCCR2B = 0;
}

/* The quiet part of a byte's program: the host's bytes are taken in, and
 * the board sleeps through the rest until the timer's compare (a byte from
 * the host wakes it too, and it sleeps again). With interrupts off (a
 * firmware that polls its line) it only counts. The check and the sleep
 * run with interrupts held off: sei() lets the sleep start before any
 * interrupt, so a compare that came in between still wakes it. */
static ALWAYS_INLINE void program_quiet(uint8_t started, uint8_t may_sleep)
{
    OCR2A = (uint8_t)(started + FLASH_QUIET_TICKS);
    TIFR2 = _BV(OCF2A);
    if (!may_sleep) {
        while ((uint8_t)(TCNT2 - started) < FLASH_QUIET_TICKS)
            ;
        return;
    }
    cli();
    sleep_enable();
    for (;;) {
        const uint8_t elapsed = (uint8_t)(TCNT2 - started);
        if (elapsed >= FLASH_QUIET_TICKS)
            break;
        if (elapsed <= FLASH_TAKE_BY_TICKS && at28_bus_while_writing(FLASH_TAKEN_PER_PROGRAM))
            continue;
        sei();
        sleep_cpu();
        cli();
    }
    sei();
    sleep_disable();
}

/* Data# polling at the byte's address, which the shift registers' outputs
 * still hold: I/O7 shows the byte's own bit once it is in; the other
 * outputs may lag it a little, so the look goes on until the whole byte
 * reads back as it was loaded: that look is the byte's read-back. Given up
 * after twice the longest program. */
static ALWAYS_INLINE uint8_t program_done(const at28_part *part, uint8_t value)
{
    uint16_t looks = (uint16_t)(FLASH_PROGRAM_LOOKS_PER_US * part->write_us);
    while (flash_look() != value)
        if (--looks == 0)
            return 0;
    return 1;
}

/* The data lines' two ports for a byte: I/O0..I/O5 are port C's alone,
 * I/O6..I/O7 share port D with lines that stay as they are through a block. */
#define PORT_C_OF(value) ((uint8_t)((value) & LOW_MASK))
#define PORT_D_OF(rest, value) ((uint8_t)((rest) | ((value) & HIGH_MASK)))

/* The data lines driven, with the command's first byte, AA, on them. */
static ALWAYS_INLINE void drive_first_command(uint8_t ddr_d, uint8_t port_d)
{
    DDRC = LOW_MASK;
    DDRD = (uint8_t)(ddr_d | HIGH_MASK);
    PORTC = PORT_C_OF(0xAA);
    PORTD = PORT_D_OF(port_d, 0xAA);
}

/* Programming only clears bits: a byte that needs a 0 made 1 is left for
 * an erase, and the block is then not held. FF needs nothing on an erased
 * byte, and so does a byte already there. The bytes lie in one 64-byte
 * block, so A16..A18 and the address's high byte stay as they are. At the
 * top of each turn the shift registers hold the byte's address, shifted in
 * during the last byte's program (or before the loop). Whatever waits for
 * the SPI is put where it can go out meanwhile.
 *
 * Onto bytes the host knows erased (`erased`), there is no look before a
 * byte: the shift registers then hold 5555 at the top of each turn,
 * shifted in during the last byte's program, so only the byte's own
 * address shifts while the commands go out, some 50 cycles a byte less. An
 * FF is only looked at; a byte that was not FF after all comes out of its
 * program other than loaded, and the block is not held. */
static ALWAYS_INLINE uint8_t flash_write(const at28_part *part, uint32_t address, const uint8_t *data, uint8_t n,
                                         const uint8_t erased)
{
    const uint8_t may_sleep = (SREG & _BV(SREG_I)) != 0;
    const uint8_t high = (uint8_t)(address >> 8);
    uint8_t low = (uint8_t)address;
    const uint8_t last = (uint8_t)(low + n - 1);
    uint8_t port_d;
    uint8_t ddr_d;
    uint8_t ok = 1;
    CTRL_PORT &= (uint8_t)~LED_BIT;
    /* Port D's other lines (A16..A18 among them) as they stay for the block. */
    put_high_lines((uint8_t)(address >> 16));
    port_d = (uint8_t)(PORTD & (uint8_t)~HIGH_MASK);
    ddr_d = (uint8_t)(DDRD & (uint8_t)~HIGH_MASK);
    if (erased) {
        shift_byte((uint8_t)(FLASH_UNLOCK_A >> 8));
        shift_byte((uint8_t)FLASH_UNLOCK_A);
    } else {
        shift_byte(high);
        shift_byte(low);
    }
    program_timer_start();
    CTRL_PORT &= (uint8_t)~CE_BIT;
    for (;;) {
        const uint8_t value = *data++;
        const uint8_t value_d = PORT_D_OF(port_d, value);
        if (erased) {
            if (value == 0xFF) {
                /* Looked at all the same: an erase that left a byte is found
                 * here as the look before finds it in the other turn. */
                shift_byte(high);
                shift_byte(low);
                latch_address();
                ok = ok && flash_look() == 0xFF;
                if (low == last)
                    break;
                ++low;
                shift_byte((uint8_t)(FLASH_UNLOCK_A >> 8));
                shift_byte((uint8_t)FLASH_UNLOCK_A);
                continue;
            }
            drive_first_command(ddr_d, port_d);
            latch_address();
        } else {
            uint8_t now;
            latch_address();
            SPDR = (uint8_t)(FLASH_UNLOCK_A >> 8);
            now = flash_look();
            if (now == value || (uint8_t)(now & value) != value) {
                ok = ok && now == value;
                wait_shift();
                if (low == last)
                    break;
                ++low;
                shift_byte(high);
                shift_byte(low);
                continue;
            }
            drive_first_command(ddr_d, port_d);
            wait_shift();
            SPDR = (uint8_t)FLASH_UNLOCK_A;
            wait_shift();
            latch_address();
        }
        flash_pulse(); /* AA at 5555 */
        clock_in(0);
        PORTC = PORT_C_OF(0x55);
        PORTD = PORT_D_OF(port_d, 0x55);
        latch_address();
        flash_pulse(); /* 55 at 2AAA (AAAA) */
        clock_in(1);
        PORTC = PORT_C_OF(FLASH_PROGRAM);
        PORTD = PORT_D_OF(port_d, FLASH_PROGRAM);
        latch_address();
        SPDR = high;
        flash_pulse(); /* A0 at 5555 */
        PORTC = PORT_C_OF(value);
        PORTD = value_d;
        wait_shift();
        SPDR = low;
        wait_shift();
        latch_address();
        flash_pulse(); /* the byte at its address: the program starts */
        {
            const uint8_t started = TCNT2;
            DDRC = 0;
            DDRD = ddr_d;
            PORTC = 0;
            PORTD = port_d;
            if (low != last) {
                /* The outputs keep the byte's address for the polling. */
                SPDR = erased ? (uint8_t)(FLASH_UNLOCK_A >> 8) : high;
                wait_shift();
                SPDR = erased ? (uint8_t)FLASH_UNLOCK_A : (uint8_t)(low + 1);
                wait_shift();
            }
            program_quiet(started, may_sleep);
        }
        if (!program_done(part, value))
            ok = 0;
        if (low == last)
            break;
        ++low;
    }
    CTRL_PORT |= CE_BIT;
    program_timer_stop();
    return ok;
}

uint8_t at28_bus_flash_write(const at28_part *part, uint32_t address, const uint8_t *data, uint8_t n)
{
    return flash_write(part, address, data, n, 0);
}

uint8_t at28_bus_flash_write_erased(const at28_part *part, uint32_t address, const uint8_t *data, uint8_t n)
{
    return flash_write(part, address, data, n, 1);
}

/* Each byte is looked at while the next address shifts in (the outputs keep
 * the one looked at until the latch), with /CE low throughout: some 50
 * cycles a byte, most of them the SPI's two bytes, where a read of its own
 * took some 130 (its call, the address shifted and then waited for, /CE and
 * /OE each time). The count runs over 16-bit addresses, 64 KB at a time:
 * A16..A18 are port pins, so they move only once the last byte below them
 * has been looked at. `count` so far decides whether a byte is the first. */
static uint32_t count_segment(uint8_t segment, uint16_t top, uint32_t count, uint32_t *first, uint8_t *value)
{
    const uint32_t base = (uint32_t)segment << 16;
    uint16_t at = 0;
    shift_bits(0);
    for (;;) {
        const uint16_t next = (uint16_t)(at + 1);
        uint8_t byte;
        latch_address();
        SPDR = (uint8_t)(next >> 8);
        byte = flash_look();
        wait_shift();
        SPDR = (uint8_t)next;
        if (byte != 0xFF && count++ == 0) {
            *first = base | at;
            *value = byte;
        }
        wait_shift();
        if (at == top)
            return count;
        at = next;
    }
}

/* --- a blank 64 KB, one clock an address ------------------------------------
 * A blank check does not need the addresses in order, only each of them
 * once. The 74HC595 chain shifts A0 towards A15, so one clock with a bit at
 * SER makes the address (address << 1 | bit): a linear feedback shift
 * register whose feedback is A15 ^ A13 ^ A12 ^ A10 (x^16 + x^14 + x^13 +
 * x^11 + 1, primitive) goes through all 65535 addresses but 0 one clock
 * each, where the SPI's two bytes took 32 cycles and more. Its taps all lie
 * above A7, so the next eight bits come from the address alone, a byte at a
 * time: hi ^ (a >> 6) ^ (a >> 5) ^ (a >> 3), and the address becomes
 * lo << 8 | that byte. /OE stays low too (the chip follows the address
 * within tACC), each byte is ANDed into two accumulators, and the sample of
 * an address comes six cycles after its latch, as in every other read: 11
 * cycles an address, 15 with the feedback. Only a segment found not blank
 * is counted byte by byte. Flash chips only: A13..A15 are not the
 * EEPROMs' to drive (the AT28C64's pin 1 is its READY/BUSY output). */
#define STEP(bit)                                                   \
    "bst %[bits], " #bit "\n\t"                                     \
    "bld %[portb], 3\n\t"                                           \
    "out %[port_b], %[portb]\n\t"   /* SER, SRCLK low */            \
    "out %[pin_b], %[sck]\n\t"      /* SRCLK up: the shift */       \
    "nop\n\t"                                                       \
    "in %[t], %[pin_c]\n\t"         /* the address latched last */  \
    "and %[low], %[t]\n\t"                                          \
    "in %[t], %[pin_d]\n\t"                                         \
    "and %[high], %[t]\n\t"                                         \
    "out %[pin_d], %[rclk]\n\t"     /* RCLK up: the latch */        \
    "out %[pin_d], %[rclk]\n\t"

/* (a >> shift) & 0xFF as the high byte of lo * 2^(8 - shift) ORed with the
 * low byte of hi * 2^(8 - shift), into the next bits. */
#define FEEDBACK(factor)                                            \
    "mul %[lo], " #factor "\n\t"                                    \
    "mov %[t], r1\n\t"                                              \
    "mul %[hi], " #factor "\n\t"                                    \
    "or %[t], r0\n\t"                                               \
    "eor %[bits], %[t]\n\t"

static uint8_t segment_blank(void)
{
    const uint8_t sck = SCK_BIT;
    const uint8_t rclk = RCLK_BIT;
    const uint8_t c32 = 32, c8 = 8, c4 = 4;
    uint8_t portb = (uint8_t)((CTRL_PORT | WE_BIT) & (uint8_t)~(OE_BIT | CE_BIT | MOSI_BIT | SCK_BIT));
    uint8_t low = 0xFF;
    uint8_t high = 0xFF;
    uint8_t bits = 0x01; /* from 0, seven 0s and a 1: the register's first address, 1 */
    uint8_t hi = 0;
    uint8_t lo = 0;
    uint16_t blocks = 1 + 65536 / 8; /* 0 and 1, then every address but 0 (1 once more) */
    uint8_t t;
    shift_bits(0);
    latch_address();
    SPCR = 0; /* MOSI and SCK are PORTB's, both low */
    __asm__ __volatile__(
        "1:\n\t"
        STEP(7) STEP(6) STEP(5) STEP(4) STEP(3) STEP(2) STEP(1) STEP(0)
        "mov %[hi], %[lo]\n\t"
        "mov %[lo], %[bits]\n\t"
        "mov %[bits], %[hi]\n\t"
        FEEDBACK(%[c4]) FEEDBACK(%[c8]) FEEDBACK(%[c32])
        "clr __zero_reg__\n\t"
        "sbiw %[blocks], 1\n\t"
        "breq 2f\n\t"
        "rjmp 1b\n\t"     /* beyond a branch's reach */
        "2:\n\t"
        "nop\n\tnop\n\tnop\n\tnop\n\tnop\n\t"
        "in %[t], %[pin_c]\n\t"
        "and %[low], %[t]\n\t"
        "in %[t], %[pin_d]\n\t"
        "and %[high], %[t]\n\t"
        : [portb] "+r"(portb), [low] "+r"(low), [high] "+r"(high), [bits] "+r"(bits), [hi] "+r"(hi),
          [lo] "+r"(lo), [blocks] "+w"(blocks), [t] "=&r"(t)
        : [sck] "r"(sck), [rclk] "r"(rclk), [c32] "r"(c32), [c8] "r"(c8), [c4] "r"(c4),
          [port_b] "I"(_SFR_IO_ADDR(CTRL_PORT)), [pin_b] "I"(_SFR_IO_ADDR(PINB)),
          [pin_c] "I"(_SFR_IO_ADDR(PINC)), [pin_d] "I"(_SFR_IO_ADDR(PIND))
        : "r0", "memory");
    CTRL_PORT = (uint8_t)(portb & (uint8_t)~(MOSI_BIT | SCK_BIT)); /* SRCLK down: no edge */
    CTRL_PORT |= OE_BIT;
    SPCR = _BV(SPE) | _BV(MSTR);
    return (uint8_t)((low | (uint8_t)~LOW_MASK) & (high | (uint8_t)~HIGH_MASK)) == 0xFF;
}
#undef STEP
#undef FEEDBACK

uint32_t at28_bus_count_not_blank(uint32_t last, uint32_t *first, uint8_t *value)
{
    uint32_t count = 0;
    uint8_t segment = 0;
    CTRL_PORT &= (uint8_t)~LED_BIT;
    CTRL_PORT &= (uint8_t)~CE_BIT;
    for (;; ++segment) {
        const uint8_t end = segment == (uint8_t)(last >> 16);
        const uint16_t top = end ? (uint16_t)last : 0xFFFF;
        put_high_lines(segment);
        if (top != 0xFFFF || !high_mask || !segment_blank())
            count = count_segment(segment, top, count, first, value);
        if (end)
            break;
    }
    CTRL_PORT |= CE_BIT;
    return count;
}

/* The chip leaves reads of its array for the ID at entry and comes back on
 * the exit byte, each within TIDA (150 ns): a shift of the next address
 * takes longer. */
uint16_t at28_bus_flash_id(void)
{
    uint16_t id;
    begin_loads();
    flash_command(0, FLASH_ID_ENTRY);
    end_loads();
    id = (uint16_t)at28_bus_read(0) << 8;
    id |= at28_bus_read(1);
    begin_loads();
    load_byte(0, FLASH_ID_EXIT);
    end_loads();
    return id;
}

static uint8_t erase(uint32_t at, uint8_t last, uint8_t longest_ms)
{
    begin_loads();
    flash_command(at, FLASH_ERASE);
    unlock(at);
    load_byte(at, last);
    end_loads();
    return wait_erase(at, longest_ms);
}

uint8_t at28_bus_flash_erase_sector(const at28_part *part, uint32_t address)
{
    return erase(address & ~(uint32_t)(part->sector - 1), FLASH_ERASE_SECTOR, part->sector_erase_ms);
}

uint8_t at28_bus_flash_erase_chip(const at28_part *part)
{
    return erase(FLASH_UNLOCK_A, FLASH_ERASE_CHIP, part->chip_erase_ms);
}

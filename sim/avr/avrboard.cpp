#include "sim/avr/avrboard.h"

#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_cycle_timers.h>
#include <sim_hex.h>
#include <sim_io.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace at28::avr {

namespace {

constexpr std::uint32_t kClockHz = 16'000'000;
constexpr std::uint32_t kFlashEnd = 0x8000;  // 32 KB; hex chunks above are EEPROM or fuses

// Port B: the chip's control lines. While the pins are still inputs after
// reset, /CE and /WE are held high by the board's pull-ups; /OE floats then,
// which does not matter with /CE high, and counts as high here.
constexpr std::uint8_t kWe = 1 << 0;
constexpr std::uint8_t kOe = 1 << 1;
constexpr std::uint8_t kCe = 1 << 2;
// The shift registers take their bits from the SPI (MOSI PB3, SCK PB5), or
// from the two pins as port pins while the SPI is off, and latch on RCLK,
// PD4. Port D also has I/O6..I/O7; port C I/O0..I/O5.
constexpr std::uint8_t kMosi = 1 << 3;
constexpr std::uint8_t kSck = 1 << 5;
constexpr std::uint8_t kRclk = 1 << 4;
// A16, A17 and A18 on PD2, PD3 and PD5: the flash chips' socket alone, where
// a pull-down holds each low while the firmware leaves it an input.
constexpr std::uint8_t kA16 = 1 << 2;
constexpr std::uint8_t kA17 = 1 << 3;
constexpr std::uint8_t kA18 = 1 << 5;
// A port pin reaches PINx through a synchroniser: a read sees the pin as it
// was up to 1.5 clock cycles earlier.
constexpr Nanos kSynchroniser = 94;
constexpr std::uint8_t kBusOnC = 0x3F;
constexpr std::uint8_t kBusOnD = 0xC0;

// The ports' registers in the data space of the ATmega328P, read directly:
// the pins change often enough for an ioctl per look to show.
struct Port {
    std::uint8_t ddr;
    std::uint8_t port;
};
constexpr std::uint16_t kDdrB = 0x24, kPortB = 0x25;
constexpr std::uint16_t kDdrC = 0x27, kPortC = 0x28;
constexpr std::uint16_t kDdrD = 0x2A, kPortD = 0x2B;
constexpr std::uint16_t kEicra = 0x69;
// The SPI: control, status (SPIF, SPI2X), data.
constexpr std::uint16_t kSpcr = 0x4C, kSpsr = 0x4D, kSpdr = 0x4E;
constexpr std::uint8_t kSpe = 1 << 6, kMstr = 1 << 4;
constexpr std::uint8_t kSpif = 1 << 7, kSpi2x = 1 << 0;
// USART0's rate: UBRR0 = UBRR0H:UBRR0L, U2X0 (bit 1 of UCSR0A) halves the divider.
constexpr std::uint16_t kUcsr0a = 0xC0, kUcsr0b = 0xC1, kUcsr0c = 0xC2, kUbrr0l = 0xC4, kUbrr0h = 0xC5;
constexpr std::uint8_t kU2x0 = 1 << 1;
// The frame: UCSZ02 in UCSR0B; UPM0 (bits 5:4), USBS0 (bit 3) and UCSZ01:0
// (bits 2:1) in UCSR0C.
constexpr std::uint8_t kUcsz02 = 1 << 2, kUpm0 = 3 << 4, kUsbs0 = 1 << 3;
// Two UARTs agree when their rates differ by less than this (in parts per
// thousand): 8N1 tolerates about 4 % between the ends, 9600 on a 16 MHz AVR
// is 0.2 % off.
constexpr long kRateToleranceMil = 20;
// What a receiver makes of a byte sent at a rate it is not at: a slower one
// sees a short dip and mostly idle line, a faster one a long start bit.
constexpr std::uint8_t kSeenBySlower = 0xFF;
constexpr std::uint8_t kSeenByFaster = 0x00;

bool sameRate(long a, long b) { return std::labs(a - b) * 1000 < kRateToleranceMil * std::max(a, b); }

std::uint8_t garbled(long sentAt, long receivedAt) { return receivedAt < sentAt ? kSeenBySlower : kSeenByFaster; }
constexpr std::uint8_t kIntOnAnyChange = 0x05;  // ISC00 and ISC10

Port portAt(const avr_t* avr, std::uint16_t ddr, std::uint16_t port) {
    return {avr->data[ddr], avr->data[port]};
}

// A pin set as input reads as its pull-up.
bool pulledUpLevel(Port p, std::uint8_t bit) { return (p.ddr & bit) == 0 || (p.port & bit) != 0; }

bool drivenHigh(Port p, std::uint8_t bit) { return (p.ddr & bit) != 0 && (p.port & bit) != 0; }

// simavr leaves sleeping to this callback; the caller paces the simulation.
void dontSleep(avr_t*, avr_cycle_count_t) {}

constexpr avr_cycle_count_t cyclesAt(Nanos t) { return t * (kClockHz / 1'000'000) / 1000; }
constexpr Nanos nanosAt(avr_cycle_count_t cycles) { return cycles * 1000 / (kClockHz / 1'000'000); }

}  // namespace

AvrBoard::AvrBoard(const chip::Chip& part, ChipTiming timing) : m_chip(part, timing) {
    m_avr = avr_make_mcu_by_name("atmega328p");
    avr_init(m_avr);
    m_avr->frequency = kClockHz;
    m_avr->sleep = dontSleep;
    // A16 and A17 sit on INT0 and INT1, idle low. In level mode (the reset
    // value of EICRA) simavr looks at a low INT pin on every cycle, even with
    // the interrupt masked, and the sleeping firmware then costs as much as a
    // busy one. The firmware uses neither interrupt, so edge mode changes
    // nothing but the speed of the simulation.
    m_avr->data[kEicra] = kIntOnAnyChange;
    hookPins();
    hookUart();
    // Beside simavr's own handlers (simavr chains several on one register).
    // As in the USART, the rate changes with UBRR0L (and U2X0), not UBRR0H.
    for (std::uint16_t reg : {kUcsr0a, kUbrr0l})
        avr_register_io_write(m_avr, reg, rateRegisterWritten, this);
    for (std::uint16_t reg : {kUbrr0h, kUcsr0b, kUcsr0c})
        avr_register_io_write(m_avr, reg, frameRegisterWritten, this);
}

AvrBoard::~AvrBoard() {
    avr_terminate(m_avr);
    free(m_avr);
}

bool AvrBoard::loadFirmware(const std::string& hexPath, std::string* error) {
    ihex_chunk_p chunks = nullptr;
    const int count = read_ihex_chunks(hexPath.c_str(), &chunks);
    if (count <= 0) {
        *error = "cannot read the firmware file " + hexPath;
        return false;
    }
    bool loaded = false;
    for (int i = 0; i < count; ++i) {
        if (chunks[i].baseaddr + chunks[i].size > kFlashEnd)
            continue;
        avr_loadcode(m_avr, chunks[i].data, chunks[i].size, chunks[i].baseaddr);
        loaded = true;
    }
    free_ihex_chunks(chunks);
    if (!loaded)
        *error = "no program memory in " + hexPath;
    return loaded;
}

Nanos AvrBoard::now() const { return nanosAt(m_avr->cycle); }

bool AvrBoard::waitingForHost() const {
    return m_avr->state == cpu_Sleeping && m_pending.empty() && m_outgoing.empty() && m_rxFree <= now() &&
           !m_chip.writing();
}

// A sleeping controller jumps to its next timer in one step; the firmware's
// own tick is 10 ms away, so a timer at the target keeps the jump short.
bool AvrBoard::runUntil(Nanos t) {
    const avr_cycle_count_t target = cyclesAt(t);
    if (target <= m_avr->cycle)
        return true;
    avr_cycle_timer_register(m_avr, target - m_avr->cycle, sliceEnd, this);
    while (m_avr->cycle < target) {
        const int state = avr_run(m_avr);
        if (state == cpu_Done || state == cpu_Crashed)
            return false;
    }
    return true;
}

// --- the pins ---------------------------------------------------------------

bool AvrBoard::drivesHighLines() const { return (m_avr->data[kDdrD] & (kA16 | kA17 | kA18)) != 0; }

void AvrBoard::hookPins() {
    const auto hook = [this](char port, int irq) {
        avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(port), irq), pinsChanged,
                                this);
    };
    for (int pin : {0, 1, 2, 3, 5})
        hook('B', pin);
    for (int pin : {2, 3, 4, 5})
        hook('D', pin);
    hookSpi();
    for (char port : {'B', 'C', 'D'})
        hook(port, IOPORT_IRQ_DIRECTION_ALL);
    // I/O0..I/O5 on PC0..PC5, I/O6..I/O7 on PD6..PD7.
    for (int bit = 0; bit < 8; ++bit)
        m_busPins[bit] = avr_io_getirq(m_avr, AVR_IOCTL_IOPORT_GETIRQ(bit < 6 ? 'C' : 'D'), bit);
}

// simavr's SPI takes a fixed 100 us for every byte, whatever its clock: a
// real one at fosc/2 takes 16 cycles. The SPI is timed here instead, from
// SPCR and SPSR as the firmware set them; simavr's own sees SPE clear and
// stays idle.
void AvrBoard::hookSpi() {
    avr_register_io_write(m_avr, kSpcr, spiControlWritten, this);
    avr_register_io_write(m_avr, kSpdr, spiDataWritten, this);
}

// With the SPI on, SCK idles low whatever PORTB5 holds; turned off, the
// pins are PORTB's again, so turning it off with PORTB5 high is an edge.
void AvrBoard::spiControlWritten(avr_t* avr, std::uint16_t addr, std::uint8_t v, void* self) {
    auto* board = static_cast<AvrBoard*>(self);
    board->m_spiMaster = (v & (kSpe | kMstr)) == (kSpe | kMstr);
    avr->data[addr] = static_cast<std::uint8_t>(v & ~kSpe);
    board->refreshPins();
}

void AvrBoard::spiDataWritten(avr_t* avr, std::uint16_t addr, std::uint8_t v, void* self) {
    auto* board = static_cast<AvrBoard*>(self);
    avr->data[addr] = v;
    avr->data[kSpsr] = static_cast<std::uint8_t>(avr->data[kSpsr] & ~kSpif);
    if (!board->m_spiMaster)
        return;
    board->m_spiByte = v;
    avr_cycle_timer_register(avr, board->spiCycles(), spiDone, board);
}

// SPR1..0 pick fosc/4, /16, /64 or /128; SPI2X doubles the rate.
avr_cycle_count_t AvrBoard::spiCycles() const {
    constexpr avr_cycle_count_t kDivider[] = {4, 16, 64, 128};
    const avr_cycle_count_t perBit = kDivider[m_avr->data[kSpcr] & 0x03] / ((m_avr->data[kSpsr] & kSpi2x) ? 2 : 1);
    return 8 * perBit;
}

std::uint64_t AvrBoard::spiDone(avr_t* avr, std::uint64_t, void* self) {
    auto* board = static_cast<AvrBoard*>(self);
    board->m_address.shiftByte(board->m_spiByte);
    avr->data[kSpsr] = static_cast<std::uint8_t>(avr->data[kSpsr] | kSpif);
    return 0;
}

void AvrBoard::pinsChanged(avr_irq_t*, std::uint32_t, void* self) {
    static_cast<AvrBoard*>(self)->refreshPins();
}

// Everything is read back from the port registers, so it does not matter
// which pin moved; the chip's own driving of the bus comes back here too and
// is let through once.
void AvrBoard::refreshPins() {
    if (m_refreshing)
        return;
    m_refreshing = true;
    const Nanos t = now();
    const Port b = portAt(m_avr, kDdrB, kPortB);
    const Port c = portAt(m_avr, kDdrC, kPortC);
    const Port d = portAt(m_avr, kDdrD, kPortD);
    const bool portClock = !m_spiMaster;
    m_address.setPins(portClock && drivenHigh(b, kMosi), portClock && drivenHigh(b, kSck), drivenHigh(d, kRclk));
    const std::uint32_t high = (drivenHigh(d, kA16) ? 1u : 0u) | (drivenHigh(d, kA17) ? 2u : 0u) |
                               (drivenHigh(d, kA18) ? 4u : 0u);
    m_chip.setAddress(m_address.outputs() | high << 16, t);
    const std::uint8_t value = static_cast<std::uint8_t>((c.port & kBusOnC) | (d.port & kBusOnD));
    const std::uint8_t drive = static_cast<std::uint8_t>((c.ddr & kBusOnC) | (d.ddr & kBusOnD));
    m_chip.setControllerBus(value, drive, t);
    m_chip.setControl({pulledUpLevel(b, kCe), pulledUpLevel(b, kOe), pulledUpLevel(b, kWe)}, t);
    driveBus();
    scheduleChipEvent();
    m_refreshing = false;
}

// While the chip drives, its output goes onto the controller's input pins
// once its access time has passed; a read before that sees the old levels.
// When it lets go the pins keep their last levels, as the bus capacitance
// does. simavr raises a pin only when its level changes, so this is cheap.
void AvrBoard::driveBus() {
    if (!m_chip.drivesBus())
        return;
    const Nanos valid = m_chip.outputValidAt() + kSynchroniser;
    const Nanos t = now();
    if (t < valid) {
        avr_cycle_timer_cancel(m_avr, busEvent, this);
        avr_cycle_timer_register(m_avr, cyclesAt(valid - t) + 1, busEvent, this);
        return;
    }
    const std::uint8_t out = m_chip.output();
    for (int bit = 0; bit < 8; ++bit)
        avr_raise_irq(m_busPins[bit], (out >> bit) & 1);
}

// The end of a page load or a write cycle changes what a read sees without
// any pin moving.
void AvrBoard::scheduleChipEvent() {
    const Nanos next = m_chip.nextEvent();
    if (next == m_scheduled)
        return;
    avr_cycle_timer_cancel(m_avr, chipEvent, this);
    m_scheduled = next;
    if (next == 0)
        return;
    const Nanos t = now();
    const Nanos wait = next > t ? next - t : 0;
    avr_cycle_timer_register(m_avr, cyclesAt(wait) + 1, chipEvent, this);
}

std::uint64_t AvrBoard::sliceEnd(avr_t*, std::uint64_t, void*) { return 0; }

std::uint64_t AvrBoard::busEvent(avr_t*, std::uint64_t, void* self) {
    static_cast<AvrBoard*>(self)->refreshPins();
    return 0;
}

std::uint64_t AvrBoard::chipEvent(avr_t*, std::uint64_t, void* self) {
    auto* board = static_cast<AvrBoard*>(self);
    board->m_scheduled = 0;
    board->refreshPins();
    return 0;
}

// --- the UART -----------------------------------------------------------------

void AvrBoard::hookUart() {
    std::uint32_t flags = 0;  // no stdio echo, no sleeping inside simavr
    avr_ioctl(m_avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    m_uartInput = avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    for (avr_io_t* io = m_avr->io_port; io; io = io->next) {
        if (io->kind && std::strcmp(io->kind, "uart") == 0 && reinterpret_cast<avr_uart_t*>(io)->name == '0')
            m_uart = reinterpret_cast<avr_uart_t*>(io);  // the avr_io_t is its first member
    }
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                            uartOutput, this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), uartXon,
                            this);
    avr_irq_register_notify(avr_io_getirq(m_avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                            uartXoff, this);
}

void AvrBoard::toBoard(const std::uint8_t* data, std::size_t size) {
    m_pending.insert(m_pending.end(), data, data + size);
    feedUart();
}

void AvrBoard::toBoard(const std::string& bytes) {
    toBoard(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

long AvrBoard::boardBaud() const {
    const long ubrr = long(m_avr->data[kUbrr0h] & 0x0F) << 8 | m_avr->data[kUbrr0l];
    const long divider = (m_avr->data[kUcsr0a] & kU2x0) ? 8 : 16;
    return long(kClockHz) / (divider * (ubrr + 1));
}

Nanos AvrBoard::byteTime() const { return 10ull * 1'000'000'000ull / Nanos(boardBaud()); }

void AvrBoard::rateRegisterWritten(avr_t* avr, std::uint16_t addr, std::uint8_t v, void* self) {
    // UCSR0A's flags are simavr's to handle; only the rate bits matter here.
    if (addr != kUcsr0a)
        avr->data[addr] = v;
    auto* board = static_cast<AvrBoard*>(self);
    board->keepFrameTime();
    board->rateWritten();
}

void AvrBoard::frameRegisterWritten(avr_t* avr, std::uint16_t addr, std::uint8_t v, void* self) {
    avr->data[addr] = v;
    static_cast<AvrBoard*>(self)->keepFrameTime();
}

// simavr takes a byte on the line for 11 bit times whatever the frame (it
// says "Roughly 11 usec per byte" at 1 Mbaud): every byte in or out of the
// board would take a tenth longer than on an ATmega328P, whose 8N1 frame is
// 10 bits. Its handlers run before these (they were registered first), so
// the byte time it has just worked out is put right here, after each write
// that changes it.
void AvrBoard::keepFrameTime() {
    if (!m_uart)
        return;
    const std::uint8_t b = m_avr->data[kUcsr0b];
    const std::uint8_t c = m_avr->data[kUcsr0c];
    const int dataBits = 5 + ((c >> 1) & 3) + ((b & kUcsz02) ? 4 : 0);
    const int bits = 1 + std::min(dataBits, 9) + ((c & kUpm0) ? 1 : 0) + ((c & kUsbs0) ? 2 : 1);
    const long ubrr = long(m_avr->data[kUbrr0h] & 0x0F) << 8 | m_avr->data[kUbrr0l];
    const long divider = (m_avr->data[kUcsr0a] & kU2x0) ? 8 : 16;
    m_uart->cycles_per_byte = avr_cycle_count_t(bits * divider * (ubrr + 1));
}

// A byte still on the line when the rate changes under it is broken at
// either end: the firmware must wait for the last one to leave.
void AvrBoard::rateWritten() {
    const long baud = boardBaud();
    if (sameRate(baud, m_lastBaud))
        return;
    const Nanos t = now();
    for (Outgoing& out : m_outgoing) {
        if (out.due > t + byteTime() / 10) {
            out.byte = garbled(out.baud, baud);
            out.baud = 0;
            ++m_stats.cutByRateChange;
        }
    }
    if (m_rxFree > t + byteTime() / 10)
        ++m_stats.cutByRateChange;
    if (sameRate(m_lastBaud, kClassicBaud))
        m_fastSince = t;
    else if (sameRate(baud, kClassicBaud))
        m_stats.fastTime += t - m_fastSince;
    m_lastBaud = baud;
    ++m_stats.rateChanges;
    m_stats.highestBaud = std::max(m_stats.highestBaud, baud);
    // From here until the next change the board streams; pairing starts afresh.
    m_unanswered.clear();
}

// The UART's own input queue spaces the bytes one byte time apart; the stop
// bit times kept here follow the same line.
void AvrBoard::feedUart() {
    while (!m_xoff && !m_pending.empty()) {
        const Nanos t = now();
        const long baud = boardBaud();
        const bool classic = sameRate(baud, kClassicBaud);
        m_rxFree = (m_rxFree > t ? m_rxFree : t) + byteTime();
        if (classic)
            m_unanswered.push_back(m_rxFree);
        else
            ++m_stats.fastBytesIn;
        if (m_stats.bytesIn++ == 0)
            m_stats.firstIn = m_rxFree;
        std::uint8_t byte = m_pending.front();
        m_pending.pop_front();
        if (!sameRate(m_hostBaud, baud)) {
            byte = garbled(m_hostBaud, baud);
            ++m_stats.garbledIn;
        }
        avr_raise_irq(m_uartInput, byte);
    }
}

void AvrBoard::uartXon(avr_irq_t*, std::uint32_t, void* self) {
    auto* board = static_cast<AvrBoard*>(self);
    board->m_xoff = false;
    board->feedUart();
}

void AvrBoard::uartXoff(avr_irq_t*, std::uint32_t, void* self) { static_cast<AvrBoard*>(self)->m_xoff = true; }

void AvrBoard::uartOutput(avr_irq_t*, std::uint32_t value, void* self) {
    static_cast<AvrBoard*>(self)->sent(static_cast<std::uint8_t>(value));
}

// simavr hands the byte over when the firmware writes UDR0; it reaches the
// host one byte time after the line is free.
void AvrBoard::sent(std::uint8_t byte) {
    const Nanos t = now();
    if (!m_unanswered.empty() && sameRate(boardBaud(), kClassicBaud)) {
        const Nanos in = m_unanswered.front();
        m_unanswered.pop_front();
        const Nanos reply = t > in ? t - in : 0;
        if (reply > m_stats.longestReply)
            m_stats.longestReply = reply;
        if (reply > kReplyDeadline)
            ++m_stats.lateReplies;
    }
    const long baud = boardBaud();
    m_txFree = (m_txFree > t ? m_txFree : t) + byteTime();
    m_outgoing.push_back({m_txFree, byte, baud});
    ++m_stats.bytesOut;
    if (!sameRate(baud, kClassicBaud))
        ++m_stats.fastBytesOut;
    m_stats.lastOut = m_txFree;
}

// The host hears a byte as it was sent only at the rate it was sent at.
std::string AvrBoard::fromBoard() {
    std::string bytes;
    const Nanos t = now();
    while (!m_outgoing.empty() && m_outgoing.front().due <= t) {
        Outgoing& out = m_outgoing.front();
        if (out.baud != 0 && !sameRate(out.baud, m_hostBaud)) {
            out.byte = garbled(out.baud, m_hostBaud);
            ++m_stats.garbledOut;
        }
        bytes.push_back(static_cast<char>(out.byte));
        m_outgoing.pop_front();
    }
    return bytes;
}

}  // namespace at28::avr

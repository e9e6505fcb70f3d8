#pragma once
// The programmer board in simavr: an ATmega328P at 16 MHz running the board's
// firmware from its Intel HEX file, the two 74HC595 (A0..A15) on its SPI,
// A16..A18 on its own pins and the chip on its pins as the circuit wires
// them, and its UART as a byte line at the rate the
// firmware sets (UBRR0, U2X0), 8N1. The host's end of the line has its own
// rate: a byte sent at one rate and received at another arrives garbled, so
// a side that changes its rate too early or too late is caught. Time is the
// simulation's own: nothing here sleeps, so tests can run it as fast as the
// host allows and at28sim-avr paces it.

#include "sim/avr/chipmodel.h"
#include "sim/avr/shiftregister.h"

#include <cstdint>
#include <deque>
#include <string>

struct avr_t;
struct avr_irq_t;
struct avr_uart_t;

namespace at28::avr {

// 10 bits a byte (start, 8 data, stop) at 9600 baud.
constexpr Nanos kByteTime = 10ull * 1'000'000'000ull / 9600;
constexpr long kClassicBaud = 9600;
// Replies later than this leave too little of the host's reply wait (100
// polls of about 1 ms) for a USB adapter's own latency.
constexpr Nanos kReplyDeadline = 50'000'000;

// Replies are paired with the host's bytes (one out for one in) only while
// the line runs at the classic rate; at any other the board streams.
struct LinkStats {
    long bytesIn = 0;
    long bytesOut = 0;
    Nanos firstIn = 0;       // the first byte from the host fully received
    Nanos lastOut = 0;       // the last reply's stop bit
    Nanos longestReply = 0;  // from a byte's stop bit to the start of its reply
    long lateReplies = 0;    // replies slower than kReplyDeadline
    long fastBytesIn = 0;    // bytes either way while the board ran faster than 9600
    long fastBytesOut = 0;
    long rateChanges = 0;    // of the board's UART
    long highestBaud = kClassicBaud;
    long garbledIn = 0;      // host bytes sent at a rate the board was not at
    long garbledOut = 0;     // board bytes the host was not listening for at their rate
    long cutByRateChange = 0;  // bytes still on the line when the board changed its rate
    Nanos fastTime = 0;      // the board's time at rates above 9600, in all
};

class AvrBoard {
public:
    explicit AvrBoard(const chip::Chip& part = chip::defaultChip(), ChipTiming timing = {});
    ~AvrBoard();
    AvrBoard(const AvrBoard&) = delete;
    AvrBoard& operator=(const AvrBoard&) = delete;

    bool loadFirmware(const std::string& hexPath, std::string* error);

    // The rate the host's end of the line is set to (default 9600).
    void setHostBaud(long baud) { m_hostBaud = baud; }
    // The rate the firmware has set its UART to.
    long boardBaud() const;

    // Bytes from the host: they come in at the UART one byte time apart.
    void toBoard(const std::uint8_t* data, std::size_t size);
    void toBoard(const std::string& bytes);
    // The bytes the board sent whose stop bit has gone out by now.
    std::string fromBoard();

    // Runs the controller up to simulated time t. False once the firmware has
    // stopped (a crash, or sleeping with interrupts off).
    bool runUntil(Nanos t);
    Nanos now() const;
    // Nothing going on but waiting for the host: the controller asleep,
    // nothing on the line either way, the chip not writing.
    bool waitingForHost() const;

    // Whether the firmware drives A16..A18 (the flash socket's lines) now;
    // as inputs they meet nothing but their pull-downs.
    bool drivesHighLines() const;

    ChipModel& chip() { return m_chip; }
    const LinkStats& stats() const { return m_stats; }

private:
    struct Outgoing {
        Nanos due;
        std::uint8_t byte;
        long baud;  // the board's rate when it went out
    };

    void hookPins();
    void hookUart();
    void refreshPins();
    void driveBus();
    void scheduleChipEvent();
    void feedUart();
    void sent(std::uint8_t byte);
    Nanos byteTime() const;
    void rateWritten();

    static void pinsChanged(avr_irq_t* irq, std::uint32_t value, void* self);
    void hookSpi();
    std::uint64_t spiCycles() const;
    static void spiControlWritten(avr_t* avr, std::uint16_t addr, std::uint8_t v, void* self);
    static void spiDataWritten(avr_t* avr, std::uint16_t addr, std::uint8_t v, void* self);
    static std::uint64_t spiDone(avr_t* avr, std::uint64_t when, void* self);
    static void uartOutput(avr_irq_t* irq, std::uint32_t value, void* self);
    static void uartXon(avr_irq_t* irq, std::uint32_t value, void* self);
    static void uartXoff(avr_irq_t* irq, std::uint32_t value, void* self);
    static std::uint64_t chipEvent(avr_t* avr, std::uint64_t when, void* self);
    static std::uint64_t busEvent(avr_t* avr, std::uint64_t when, void* self);
    static std::uint64_t sliceEnd(avr_t* avr, std::uint64_t when, void* self);
    static void rateRegisterWritten(avr_t* avr, std::uint16_t addr, std::uint8_t v, void* self);
    static void frameRegisterWritten(avr_t* avr, std::uint16_t addr, std::uint8_t v, void* self);
    void keepFrameTime();

    ::avr_t* m_avr = nullptr;
    ChipModel m_chip;
    ShiftRegisterPair m_address;
    bool m_spiMaster = false;
    std::uint8_t m_spiByte = 0;  // on its way into the shift registers
    bool m_refreshing = false;
    avr_irq_t* m_busPins[8] = {};
    Nanos m_scheduled = 0;

    avr_irq_t* m_uartInput = nullptr;
    avr_uart_t* m_uart = nullptr;
    bool m_xoff = false;
    std::deque<std::uint8_t> m_pending;  // from the host, not yet in the UART
    std::deque<Nanos> m_unanswered;      // stop-bit times of bytes not yet answered
    Nanos m_rxFree = 0;                  // when the line into the board is free
    Nanos m_txFree = 0;                  // when the line out of the board is free
    std::deque<Outgoing> m_outgoing;
    LinkStats m_stats;
    long m_hostBaud = kClassicBaud;
    long m_lastBaud = kClassicBaud;
    Nanos m_fastSince = 0;
};

}  // namespace at28::avr

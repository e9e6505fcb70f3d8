#pragma once
// Two 74HC595 in a chain, the first one's QH' into the second one's SER, both
// clocked together: a 16-bit shift register whose parallel outputs follow the
// latch clock. /SRCLR is tied high and /OE low on the board.

#include <cstdint>
#include <functional>

namespace at28::avr {

class ShiftRegisterPair {
public:
    // Levels of SER, SRCLK and RCLK; edges act on the change.
    void setPins(bool ser, bool srclk, bool rclk);
    // Eight rising edges of SRCLK, the most significant bit first, as a
    // controller's SPI clocks them in; then RCLK alone.
    void shiftByte(std::uint8_t value) { m_shift = static_cast<std::uint16_t>(m_shift << 8 | value); }
    void setLatchClock(bool rclk) { setPins(false, m_srclk, rclk); }

    // QA..QH of the first register are bits 0..7, of the second bits 8..15.
    std::uint16_t outputs() const { return m_outputs; }

    // Called on every rising edge of RCLK, with the new outputs.
    std::function<void(std::uint16_t)> onLatch;

private:
    bool m_srclk = false;
    bool m_rclk = false;
    std::uint16_t m_shift = 0;
    std::uint16_t m_outputs = 0;
};

}  // namespace at28::avr

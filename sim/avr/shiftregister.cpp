#include "sim/avr/shiftregister.h"

namespace at28::avr {

void ShiftRegisterPair::setPins(bool ser, bool srclk, bool rclk) {
    // Both clocks rising together: the latch takes the stage before the shift,
    // as the 74HC595's datasheet warns.
    if (rclk && !m_rclk) {
        m_outputs = m_shift;
        if (onLatch)
            onLatch(m_outputs);
    }
    if (srclk && !m_srclk)
        m_shift = static_cast<std::uint16_t>(m_shift << 1 | (ser ? 1 : 0));
    m_srclk = srclk;
    m_rclk = rclk;
}

}  // namespace at28::avr

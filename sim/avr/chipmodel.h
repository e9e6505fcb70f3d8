#pragma once
// An AT28C chip at its pins, as its row of the chip table (src/chip) tells:
// its size (the address lines above it are not there), reads with /CE and
// /OE low, byte loads latched on /WE (or /CE); for a chip with pages the
// byte-load window tBLC, one page per write cycle and the toggle bit (I/O6);
// for the others one byte per write cycle, starting as /WE rises; DATA
// polling (I/O7 complemented) on both; software data protection at the
// chip's own addresses where it has it; the power-on write inhibit. A flash
// chip (SST39SF) takes each bus write as a cycle of its command sequences:
// byte program (which only clears bits), sector and chip erase, software ID
// entry and exit, each busy for its datasheet time with Data# polling and
// the toggle bit meanwhile (flashcommands.cpp). It also
// keeps a tally of what the datasheet forbids, so a firmware that breaks
// the rules is caught even where a real chip would forgive it now and then.
//
// Plain C++ with time passed in (nanoseconds, never going back), so the AVR
// simulation drives it from its cycle counter and tests drive it by hand.

#include "src/chip/chips.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace at28::avr {

using Nanos = std::uint64_t;

// The family's common figures; the write timing comes from the chip's row.
struct ChipTiming {
    Nanos powerOnDelay = 5'000'000;  // writes are ignored this long after power-up
    // Read access of the 150 ns part: from the address, /CE and /OE.
    Nanos addressAccess = 150;       // tACC
    Nanos chipEnableAccess = 150;    // tCE
    Nanos outputEnableAccess = 70;   // tOE
    // SST39SF010A/020A/040 datasheet, Table "Program/Erase Timing
    // Parameters": the typical figures (the longest are 20 us, 25 ms and
    // 100 ms, in the chip's row); a firmware that polls meets either.
    Nanos flashByteProgram = 14'000;        // TBP
    Nanos flashSectorErase = 18'000'000;    // TSE
    Nanos flashChipErase = 70'000'000;      // TSCE
};

struct Violations {
    long latePageByte = 0;    // a byte load while the chip was in its write cycle (dropped)
                              // (a byte-write chip's second load inside its cycle too)
    long pageCrossing = 0;    // a byte of a page load outside the page of the first byte
    long busContention = 0;   // the chip and the controller drove the data bus at once
    long powerOnWrite = 0;    // a byte load inside the power-on delay (dropped)
    // Flash chips:
    long zeroToOne = 0;       // a byte program asking a 0 bit to be 1 (the bit stays 0)
    long brokenSequence = 0;  // a write that fits no command sequence where it came
    long readWithoutData = 0; // a read that cannot give data: during a program or erase
                              // away from what it works on, or in ID mode past 0000/0001
    long total() const {
        return latePageByte + pageCrossing + busContention + powerOnWrite + zeroToOne + brokenSequence +
               readWithoutData;
    }
};

// Levels at the chip's control pins: true is high (inactive).
struct ControlPins {
    bool ce = true;
    bool oe = true;
    bool we = true;
};

class ChipModel {
public:
    using Memory = std::vector<std::uint8_t>;

    explicit ChipModel(const chip::Chip& part = chip::defaultChip(), ChipTiming timing = {});

    const chip::Chip& part() const { return m_part; }
    void setControl(ControlPins pins, Nanos t);
    void setAddress(std::uint32_t address, Nanos t);  // the lines past the chip's are not there
    // What the controller puts on I/O0..I/O7: the levels of the pins it drives
    // (drive has a bit set for each of them).
    void setControllerBus(std::uint8_t value, std::uint8_t drive, Nanos t);
    // Lets time pass: ends a page load whose window closed, ends a write cycle.
    void advance(Nanos t);

    // The chip drives I/O0..I/O7 while /CE and /OE are low and /WE is high.
    bool drivesBus() const;
    // What it drives then: the byte at the address, or the polling status
    // while it writes.
    std::uint8_t output() const;
    // From when output() is on the pins: the latest of tACC after the address
    // changed, tCE after /CE fell and tOE after /OE fell. Before that the
    // pins still show what was there.
    Nanos outputValidAt() const;
    // When something changes without a pin moving (the end of a page load or
    // of a write cycle); 0 when nothing is pending.
    Nanos nextEvent() const;

    // A page load or its write cycle is under way: reads give the polling status.
    bool writing() const;
    bool protectedWrites() const { return m_protected; }
    // A chip without the protection sequences cannot be locked.
    void setProtected(bool on) { m_protected = on && m_part.protection.present(); }
    Memory& memory() { return m_memory; }
    const Memory& memory() const { return m_memory; }
    const Violations& violations() const { return m_violations; }
    // The first violations, described for a person ("late page byte at ...").
    const std::vector<std::string>& violationLog() const { return m_log; }
    long writeCycles() const { return m_writeCycles; }
    // Flash chips: in software ID mode (reads give the ID), and the erases run.
    bool idMode() const { return m_idMode; }
    long sectorErases() const { return m_sectorErases; }
    long chipErases() const { return m_chipErases; }
    // The longest time from one byte load of a page load to the next: how
    // close the controller came to tBLC.
    Nanos longestLoadGap() const { return m_longestLoadGap; }

    // Called when a write cycle has put new bytes into the memory.
    std::function<void()> onMemoryChanged;

private:
    struct Load {
        std::uint32_t address;
        std::uint8_t value;
    };

    bool writePulse() const { return !m_pins.ce && !m_pins.we && m_pins.oe; }
    bool reading() const { return !m_pins.ce && !m_pins.oe && m_pins.we; }
    void startLoad(Nanos t);
    void finishLoad(Nanos t);
    void closePageLoad(Nanos t);
    void writeByte(Nanos t);
    void startWriteCycle(Nanos t);
    std::size_t takeCommand();
    void writeData(std::size_t first, Nanos t);
    void checkContention(Nanos t);
    void note(long& counter, const std::string& what, std::uint32_t address, Nanos t);

    // flashcommands.cpp
    enum class FlashStep { Read, Unlocked, Command, Program, Erase, EraseUnlocking, EraseUnlocked };
    bool isFlash() const { return m_part.kind == chip::Kind::Flash; }
    void flashCycle(std::uint32_t address, std::uint8_t value, Nanos t);
    void flashCommand(std::uint8_t value, Nanos t);
    void flashProgram(std::uint32_t address, std::uint8_t value, Nanos t);
    void flashErase(std::uint32_t address, std::uint8_t value, Nanos t);
    void flashBusy(std::uint32_t from, std::uint32_t to, std::uint8_t polled, Nanos until);
    void flashBroken(std::uint32_t address, Nanos t);
    void flashReadStarts(Nanos t);
    std::uint8_t flashOutput() const;

    const chip::Chip& m_part;
    std::uint32_t m_addressMask;
    std::uint32_t m_pageMask;
    Nanos m_byteLoadWindow;  // tBLC
    Nanos m_writeCycle;      // tWC, the datasheet's longest
    ChipTiming m_timing;
    Memory m_memory;
    ControlPins m_pins;
    std::uint32_t m_address = 0;
    Nanos m_addressSince = 0;
    Nanos m_ceLowSince = 0;
    Nanos m_oeLowSince = 0;
    std::uint8_t m_controllerValue = 0;
    std::uint8_t m_controllerDrive = 0;

    bool m_protected = false;
    std::uint32_t m_latchedAddress = 0;
    bool m_loadDropped = false;      // the byte load under way will not count
    std::vector<Load> m_loads;       // the page load under way
    Nanos m_lastLoadStart = 0;
    Nanos m_writeEnd = 0;            // end of the write cycle, 0 when none runs
    std::uint8_t m_lastLoaded = 0;   // what DATA polling complements
    bool m_toggle = false;
    bool m_contending = false;

    FlashStep m_flashStep = FlashStep::Read;
    bool m_idMode = false;
    std::uint32_t m_busyFrom = 0;  // the addresses whose reads poll the flash's work
    std::uint32_t m_busyTo = 0;
    long m_sectorErases = 0;
    long m_chipErases = 0;

    Violations m_violations;
    std::vector<std::string> m_log;
    long m_writeCycles = 0;
    Nanos m_longestLoadGap = 0;
};

}  // namespace at28::avr

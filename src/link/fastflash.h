#pragma once
// The flash commands' operations on our board, over its fast frames: the
// link in fast mode, told the flash chip (chooseChip, setChipBytes).

#include "link/fastlink.h"
#include "link/flashops.h"

namespace at28 {

class FastFlash : public FlashAccess {
public:
    FastFlash(FastLink& fast, const chip::Chip& chip) : m_fast(fast), m_chip(chip) {}

    FlashOutcome readId(std::uint16_t& id) override;
    FlashOutcome readBlocks(std::uint32_t address, int count, QByteArray& out) override;
    FlashOutcome programPage(std::uint32_t address, const QByteArray& bytes) override;
    FlashOutcome programPages(const std::vector<flash::PlannedPage>& pages, std::vector<std::uint32_t>& refused,
                              const PageDone& done) override;
    // The board's page write reads every byte back before it answers "K".
    bool confirmsPages() const override { return true; }
    FlashOutcome chipBlank(bool& blank) override;
    FlashOutcome eraseSector(std::uint32_t address) override;
    FlashOutcome eraseChip() override;

private:
    FastLink& m_fast;
    const chip::Chip& m_chip;
};

}  // namespace at28

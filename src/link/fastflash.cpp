#include "link/fastflash.h"

#include "link/fastops.h"

namespace at28 {
namespace {

using commands::kPage;

// An operation the board says it has no frame for, after it was told the
// chip, is a board that is not where the link thinks: it ends the command
// as a lost one.
FlashOutcome outcomeOf(const FastOutcome& fast)
{
    FlashOutcome outcome;
    switch (fast.result) {
    case FastOutcome::Ok:
        break;
    case FastOutcome::Failed:
        outcome.result = FlashOutcome::Failed;
        break;
    case FastOutcome::Stopped:
        outcome.result = FlashOutcome::Stopped;
        break;
    case FastOutcome::Lost:
    case FastOutcome::Unsupported:
        outcome.result = FlashOutcome::Lost;
        break;
    }
    return outcome;
}

}  // namespace

FlashOutcome FastFlash::readId(std::uint16_t& id)
{
    const FlashId read = m_fast.readId();
    if (!read.outcome.ok())
        return FlashOutcome{FlashOutcome::Lost};
    id = std::uint16_t(read.maker << 8 | read.device);
    return {};
}

// A block that never came good is a link that cannot be trusted any more.
FlashOutcome FastFlash::readBlocks(std::uint32_t address, int count, QByteArray& out)
{
    FlashOutcome read = outcomeOf(m_fast.readBlocks(int(address) / kPage, count, out));
    if (read.result == FlashOutcome::Failed)
        read.result = FlashOutcome::Lost;
    return read;
}

FlashOutcome FastFlash::programPage(std::uint32_t address, const QByteArray& bytes)
{
    return outcomeOf(m_fast.programPages({{int(address) / kPage, bytes}}));
}

// Every page in one stream, so the board programs one while the next comes.
// A plan's pages all land on bytes it knows FF (the chip or the sector found
// blank, or the sector erased first; a sector whose erase failed is left
// out), so each goes as such: the board then spares its look before each
// byte, and its read-back after each still confirms them.
FlashOutcome FastFlash::programPages(const std::vector<flash::PlannedPage>& pages,
                                     std::vector<std::uint32_t>& refused, const PageDone& done)
{
    std::vector<FastPage> frames;
    frames.reserve(pages.size());
    for (const flash::PlannedPage& page : pages)
        frames.push_back({int(page.address) / kPage,
                          QByteArray(reinterpret_cast<const char*>(page.bytes.data()), int(page.bytes.size())),
                          true});
    const FastOutcome written = m_fast.programPages(frames, [&](int n, int) {
        if (done)
            done(n);
    });
    for (int page : written.refused)
        refused.push_back(std::uint32_t(page) * kPage);
    FlashOutcome outcome = outcomeOf(written);
    if (outcome.result == FlashOutcome::Failed)
        outcome.result = FlashOutcome::Ok;  // the refused pages say which
    return outcome;
}

FlashOutcome FastFlash::chipBlank(bool& blank)
{
    const BlankCheck check = m_fast.blankCheck();
    blank = check.blank();
    FlashOutcome outcome = outcomeOf(check.outcome);
    if (outcome.result == FlashOutcome::Failed)
        outcome.result = FlashOutcome::Ok;  // not known blank
    return outcome;
}

FlashOutcome FastFlash::eraseSector(std::uint32_t address)
{
    return outcomeOf(m_fast.eraseSector(int(address / m_chip.sectorBytes)));
}

FlashOutcome FastFlash::eraseChip()
{
    return outcomeOf(m_fast.eraseChip());
}

}  // namespace at28

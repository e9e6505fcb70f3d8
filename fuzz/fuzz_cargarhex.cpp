/*
 * Feeds the input to cargarhex over a stale image; only a loaded one is walked for display.
 */
#include "fuzzimage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    at28::MemoryImage& image = at28::fuzz::staleImage(data, size);
    const at28::ReadOutcome outcome = at28::cargarhex(image);
    at28::fuzz::checkOutcome(image, outcome);
    if (outcome == at28::ReadOutcome::Loaded)
        at28::fuzz::checkDisplay(image);
    return 0;
}

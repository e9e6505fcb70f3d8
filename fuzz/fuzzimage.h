#pragma once
// What the reader targets share: one image reused across runs, filled with a
// stale earlier file before each, and the checks every outcome must pass.

#include "imagecheck.h"
#include "image/imagedisplay.h"
#include "image/memoryimage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace at28::fuzz {

constexpr std::int16_t kStale = 77;
constexpr std::int16_t kStaleEnd = 30000;

inline void require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

inline const std::array<std::int16_t, kVectorCells>& staleCells()
{
    static const auto cells = [] {
        std::array<std::int16_t, kVectorCells> c;
        c.fill(kStale);
        return c;
    }();
    return cells;
}

// memcpy and memcmp keep a run fast: the element loops would be instrumented.
inline MemoryImage& staleImage(const std::uint8_t* data, std::size_t size)
{
    static MemoryImage image;
    std::memcpy(image.vector.data(), staleCells().data(), sizeof(std::int16_t) * image.vector.size());
    image.largovector = kStaleEnd;
    image.textoarchivo.assign(reinterpret_cast<const char*>(data), size);
    return image;
}

inline bool untouchedFrom(const MemoryImage& image, int first)
{
    const std::size_t bytes = sizeof(std::int16_t) * static_cast<std::size_t>(kVectorCells - first);
    return std::memcmp(image.vector.data() + first, staleCells().data() + first, bytes) == 0;
}

// A refusal leaves everything; a load writes cells 0 to largovector only, and
// the walks stay inside them.
inline void checkOutcome(const MemoryImage& image, ReadOutcome outcome)
{
    if (outcome != ReadOutcome::Loaded) {
        require(image.largovector == kStaleEnd && untouchedFrom(image, 0));
        return;
    }
    require(check::walkEndsInside(image));
    require(untouchedFrom(image, image.largovector + 1));
}

inline void checkDisplay(const MemoryImage& image)
{
    bool wrote = false;
    const int size = mostrarvector(image, [&](int address, std::uint8_t) {
        require(address >= 0 && address <= kTopAddress);
        wrote = true;
    });
    require(wrote ? size >= 0 : size == kNoRecord);
}

}  // namespace at28::fuzz

// hexadecimal and the hexadecimal texts, and a chip-read line built from the
// input read back by the Intel HEX reader.

#include "fuzzimage.h"
#include "image/intelhexline.h"

#include <string>
#include <string_view>

namespace {

using at28::fuzz::require;

// The text is raw input, hex digits or not: its value must still be nonnegative and survive the
// trip through either text form.
void checkValue(std::string_view text)
{
    const long value = at28::hexValue(text);
    require(value >= 0);
    require(at28::hexadecimal(text) == std::to_string(value));
    if (text.size() <= 2)
        require(value <= 0xFF);
    require(at28::hexValue(at28::hexText(value)) == value);
    require(at28::hexValue(at28::hexPadded(value, 4)) == value);
}

// data must hold 2 + kBlockSize bytes: an address, high byte first (bytes 12 34 give 1234), then
// the line's bytes.
void checkLine(const std::uint8_t* data)
{
    const int address = data[0] * 256 + data[1];
    const std::uint8_t* bytes = data + 2;
    static at28::MemoryImage image;
    image.textoarchivo = at28::intelHexLine(address, bytes);
    require(image.textoarchivo.size() == at28::kIntelLineChars);
    require(at28::cargarhex(image) == at28::ReadOutcome::Loaded);
    int next = address;
    // next moves on once per visit, so a skipped, repeated or misordered address traps.
    at28::mostrarvector(image, [&](int a, std::uint8_t v) {
        require(a == next && v == bytes[a - address]);
        ++next;
    });
    // The walk is cut at the top: a line starting at kTopAddress shows one byte.
    require(next == std::min(address + at28::kBlockSize, at28::kTopAddress + 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkValue(std::string_view(reinterpret_cast<const char*>(data), size));
    if (size >= 2 + at28::kBlockSize)
        checkLine(data);
    return 0;
}

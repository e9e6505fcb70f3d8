#include "image/memoryimage.h"

namespace at28 {

namespace {

// 15 hexadecimal digits are 60 bits: the value of any text fits in a long,
// because the positions above them only add multiples of 16^15.
constexpr std::size_t kSignificantDigits = 15;

std::string hexDigits(unsigned long v)
{
    std::string text;
    do {
        text.insert(text.begin(), hexDigit(unsigned(v % 16)));
        v /= 16;
    } while (v != 0);
    return text;
}

unsigned long magnitude(long v)
{
    return v < 0 ? 0ul - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
}

}  // namespace

long hexValue(std::string_view digits)
{
    if (digits.size() > kSignificantDigits)
        digits.remove_prefix(digits.size() - kSignificantDigits);
    long value = 0;
    for (char c : digits)
        value = value * 16 + hexDigitValue(c);
    return value;
}

std::string hexadecimal(std::string_view digits)
{
    return std::to_string(hexValue(digits));
}

std::string hexText(long v)
{
    return (v < 0 ? "-" : "") + hexDigits(magnitude(v));
}

std::string hexPadded(long v, int width)
{
    std::string digits = hexDigits(magnitude(v));
    if (static_cast<int>(digits.size()) < width)
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return (v < 0 ? "-" : "") + digits;
}

}  // namespace at28

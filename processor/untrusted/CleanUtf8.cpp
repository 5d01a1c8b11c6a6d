/*
 * Validates UTF-8 one sequence at a time: the lead byte sets the length and its payload bits, and
 * each continuation byte adds six more bits. The decoded code point is then checked for overlong
 * forms, surrogates and the U+10FFFF ceiling.
 */
#include "processor/untrusted/CleanUtf8.h"

#include <cstdint>

namespace zorvek
{
namespace
{
bool isContinuation(unsigned char byte) noexcept
{
    return (byte & 0xc0) == 0x80;
}
} // namespace

bool isCleanUtf8(const char* data, std::size_t numBytes) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < numBytes)
    {
        const unsigned char lead = bytes[i];
        if (lead == 0)
            return false;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        std::size_t length = 0;
        std::uint32_t codePoint = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            length = 2;
            codePoint = lead & 0x1fu;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            codePoint = lead & 0x0fu;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            codePoint = lead & 0x07u;
        }
        else
            return false; // a stray continuation byte, an overlong 0xc0/0xc1 lead or 0xf5 and up

        // Subtracting cannot wrap because i < numBytes holds here; a sequence cut off at the end
        // is refused.
        if (numBytes - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            if (!isContinuation(bytes[i + k]))
                return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
        }

        // Two-byte overlongs never reach this test, since leads 0xc0 and 0xc1 are refused above.
        // For example, E0 80 80 decodes to 0 and F4 90 80 80 decodes to 0x110000, and both are
        // refused.
        const bool overlong =
            (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        if (overlong || surrogate || codePoint > 0x10ffff)
            return false;
        i += length;
    }
    return true;
}
} // namespace zorvek

#include "processor/untrusted/ForbiddenReferences.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace zorvek
{
namespace
{
// U+10FFFD (the last private-use character) in UTF-8: no writer of ours puts it in a name.
constexpr std::string_view mark = "\xf4\x8f\xbf\xbd";
constexpr std::uint32_t markCodePoint = 0x10fffd;
// Past the last code point: a long run of digits saturates here instead of wrapping around.
constexpr std::uint32_t beyondUnicode = 0x110000;

bool isForbiddenButWritten(std::uint32_t c) noexcept
{
    const bool control = c >= 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r';
    return control || c == 0xfffe || c == 0xffff;
}

// The letter after a mark: 'A' to '_' for U+0001 to U+001F, '`' and 'a' for U+FFFE and U+FFFF.
char letterOf(std::uint32_t c) noexcept
{
    return static_cast<char>(c < 0x20 ? 0x40 + c : 0x60 + (c - 0xfffe));
}

std::optional<std::uint32_t> characterOf(char letter) noexcept
{
    if (letter >= 0x41 && letter <= 0x5f)
        return static_cast<std::uint32_t>(letter - 0x40);
    if (letter == 0x60 || letter == 0x61)
        return static_cast<std::uint32_t>(0xfffe + (letter - 0x60));
    return std::nullopt;
}

// The value of a decimal or hexadecimal digit, or -1.
int digitValue(char c, bool hex) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Reference
{
    std::size_t length; ///< bytes from the '&' to the ';'
    std::uint32_t codePoint;
};

// Reads a character reference ("&#65;", "&#x41;") that starts at `at`; nothing when none does.
// XML knows only the lower-case 'x'.
std::optional<Reference> readReference(std::string_view text, std::size_t at) noexcept
{
    if (text.substr(at, 2) != "&#")
        return std::nullopt;
    auto i = at + 2;
    const bool hex = i < text.size() && text[i] == 'x';
    i += hex ? 1 : 0;
    const auto firstDigit = i;
    std::uint32_t codePoint = 0;
    for (int digit = 0; i < text.size() && (digit = digitValue(text[i], hex)) >= 0; ++i)
        codePoint = std::min(codePoint * (hex ? 16u : 10u) + static_cast<std::uint32_t>(digit),
                             beyondUnicode);
    if (i == firstDigit || i == text.size() || text[i] != ';')
        return std::nullopt;
    return Reference{i + 1 - at, codePoint};
}

void appendUtf8(std::string& destination, std::uint32_t c)
{
    if (c < 0x80)
    {
        destination += static_cast<char>(c);
        return;
    }
    // Only U+FFFE and U+FFFF come here: three bytes.
    destination += static_cast<char>(0xe0 | (c >> 12));
    destination += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    destination += static_cast<char>(0x80 | (c & 0x3f));
}
} // namespace

std::string markForbiddenReferences(const char* text, std::size_t numBytes)
{
    const std::string_view view(text, numBytes);
    std::string marked;
    marked.reserve(numBytes);
    std::size_t i = 0;
    while (i < numBytes)
    {
        // Everything up to the next reference or mark is copied as it stands.
        const auto next = std::min(view.find_first_of("&\xf4", i), numBytes);
        marked.append(view.substr(i, next - i));
        i = next;
        if (i == numBytes)
            break;

        if (view.substr(i, mark.size()) == mark)
        {
            marked.append(mark).append(mark);
            i += mark.size();
        }
        else if (const auto reference = readReference(view, i))
        {
            if (isForbiddenButWritten(reference->codePoint))
                marked.append(mark) += letterOf(reference->codePoint);
            else if (reference->codePoint == markCodePoint)
                marked.append(mark).append(mark);
            else
                marked.append(view.substr(i, reference->length));
            i += reference->length;
        }
        else
            marked += view[i++];
    }
    return marked;
}

std::string unmarkForbiddenReferences(std::string_view value)
{
    std::string plain;
    plain.reserve(value.size());
    std::size_t i = 0;
    while (i < value.size())
    {
        const auto next = std::min(value.find(mark, i), value.size());
        plain.append(value.substr(i, next - i));
        i = next;
        if (i == value.size())
            break;

        const auto after = i + mark.size();
        if (value.substr(after, mark.size()) == mark)
        {
            plain.append(mark);
            i = after + mark.size();
        }
        else if (const auto c = after < value.size() ? characterOf(value[after]) : std::nullopt)
        {
            appendUtf8(plain, *c);
            i = after + 1;
        }
        else
        {
            // A mark alone is no text the marking made; it stays as it is.
            plain.append(mark);
            i = after;
        }
    }
    return plain;
}
} // namespace zorvek

#include "processor/update/DownloadAddress.h"

#include <cstring>

namespace ostrel
{
namespace
{
constexpr int maxAddressBytes = 2048;
const char* const scheme = "https://";

bool isAsciiLetterOrDigit(char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit(char c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The unreserved characters and the reserved ones but for "$" and "'", which a shell would read.
bool isSafeUrlCharacter(char c) noexcept
{
    return isAsciiLetterOrDigit(c) || (c != 0 && std::strchr("-._~:/?#[]@!&()*+,;=", c) != nullptr);
}

bool hasOnlySafeUrlBytes(const char* text, std::size_t numBytes) noexcept
{
    for (std::size_t i = 0; i < numBytes; ++i)
    {
        if (text[i] == '%')
        {
            // A "%" needs two hex digits after it. "%4" at the end fails because i + 2 equals
            // numBytes, while "%41" at the end passes.
            if (i + 2 >= numBytes || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
                return false;
            // Skips the two digits just checked; the loop's increment then moves past the escape.
            i += 2;
        }
        else if (!isSafeUrlCharacter(text[i]))
            return false;
    }
    return true;
}

// Dot-separated labels of letters, digits and hyphens, then an optional port of 1 to 5 digits.
bool isHostAndPort(const char* text, std::size_t numBytes) noexcept
{
    std::size_t i = 0;
    std::size_t labelLength = 0;
    // The host ends at the first ":", and whatever follows it is read as the port. "@" is neither
    // a label character nor a dot, so "user@host" is refused here.
    for (; i < numBytes && text[i] != ':'; ++i)
    {
        if (text[i] == '.')
        {
            if (labelLength == 0)
                return false;
            labelLength = 0;
        }
        else if (isAsciiLetterOrDigit(text[i]) || text[i] == '-')
            ++labelLength;
        else
            return false;
    }
    // Refuses an empty host or a trailing dot such as "example.". A leading or doubled dot is
    // already refused at the dot itself.
    if (labelLength == 0)
        return false;
    if (i == numBytes)
        return true;

    // For "host:443", numBytes is 8 and i is 4, so portDigits is 3. "host:" gives 0 and is
    // refused.
    const auto portDigits = numBytes - i - 1;
    if (portDigits < 1 || portDigits > 5)
        return false;
    for (++i; i < numBytes; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}
} // namespace

bool hasOnlySafeUrlCharacters(const juce::String& text)
{
    return hasOnlySafeUrlBytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool isSafeDownloadAddress(const juce::String& address)
{
    const char* text = address.toRawUTF8();
    const auto numBytes = address.getNumBytesAsUTF8();
    const auto schemeLength = std::strlen(scheme);
    if (numBytes > maxAddressBytes || numBytes <= schemeLength
        || std::strncmp(text, scheme, schemeLength) != 0)
        return false;

    const char* authority = text + schemeLength;
    const auto rest = numBytes - schemeLength;
    std::size_t authorityLength = 0;
    while (authorityLength < rest && std::strchr("/?#", authority[authorityLength]) == nullptr)
        ++authorityLength;

    // The authority and the remainder are checked separately, so ":" and "@" count as safe after
    // the first "/", "?" or "#" but not before it.
    return isHostAndPort(authority, authorityLength)
           && hasOnlySafeUrlBytes(authority + authorityLength, rest - authorityLength);
}
} // namespace ostrel

#include "processor/untrusted/TextGate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvek
{
namespace
{
// A code point needs at most 7 decimal or 6 hexadecimal digits.
constexpr int maxDecimalReferenceDigits = 7;
constexpr int maxHexReferenceDigits = 6;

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

bool isContinuation(unsigned char byte) noexcept
{
    return (byte & 0xc0) == 0x80;
}

// Finds the end of `terminator` at or after `from`; numBytes when it never appears.
std::size_t
skipPast(const char* data, std::size_t numBytes, std::size_t from, const char* terminator)
{
    const auto length = std::strlen(terminator);
    for (auto i = from; i + length <= numBytes; ++i)
        if (std::memcmp(data + i, terminator, length) == 0)
            return i + length;
    return numBytes + 1;
}

bool startsWith(const char* data, std::size_t numBytes, std::size_t at, const char* prefix)
{
    const auto length = std::strlen(prefix);
    return at + length <= numBytes && std::memcmp(data + at, prefix, length) == 0;
}

// A declaration such as <!DOCTYPE ...> may hold an internal subset in brackets, with its own '>'.
enum class Brackets
{
    plain,
    nest
};

// Skips a tag or declaration body up to its closing '>', stepping over quoted attribute values.
// Returns the index of the '>' or numBytes when it never closes.
std::size_t
findMarkupEnd(const char* data, std::size_t numBytes, std::size_t from, Brackets brackets)
{
    int depth = 0;
    char quote = 0;
    for (auto i = from; i < numBytes; ++i)
    {
        const char c = data[i];
        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (brackets == Brackets::nest && c == '[')
            ++depth;
        else if (brackets == Brackets::nest && c == ']')
            --depth;
        else if (c == '>' && depth <= 0)
            return i;
    }
    return numBytes;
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

        if (numBytes - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            if (!isContinuation(bytes[i + k]))
                return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
        }

        const bool overlong =
            (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        if (overlong || surrogate || codePoint > 0x10ffff)
            return false;
        i += length;
    }
    return true;
}

bool xmlNestingWithin(const char* data, std::size_t numBytes, int maxDepth) noexcept
{
    int depth = 0;
    std::size_t i = 0;
    while (i < numBytes)
    {
        if (data[i] != '<')
        {
            ++i;
            continue;
        }

        if (startsWith(data, numBytes, i, "<?"))
            i = skipPast(data, numBytes, i + 2, "?>");
        else if (startsWith(data, numBytes, i, "<!--"))
            i = skipPast(data, numBytes, i + 4, "-->");
        else if (startsWith(data, numBytes, i, "<![CDATA["))
            i = skipPast(data, numBytes, i + 9, "]]>");
        else if (startsWith(data, numBytes, i, "<!"))
            i = findMarkupEnd(data, numBytes, i + 2, Brackets::nest) + 1;
        else if (startsWith(data, numBytes, i, "</"))
        {
            if (--depth < 0)
                return false;
            i = findMarkupEnd(data, numBytes, i + 2, Brackets::plain) + 1;
        }
        else
        {
            const auto end = findMarkupEnd(data, numBytes, i + 1, Brackets::plain);
            if (end >= numBytes)
                return false;
            if (data[end - 1] != '/' && ++depth > maxDepth)
                return false;
            i = end + 1;
        }

        if (i > numBytes)
            return false;
    }
    return true;
}

bool xmlDeclaresDocumentType(const char* data, std::size_t numBytes) noexcept
{
    // Anywhere, not only in the prologue: a stray declaration is refused rather than reasoned
    // about.
    return std::string_view(data, numBytes).find("<!DOCTYPE") != std::string_view::npos;
}

bool xmlHasLateProcessingInstruction(const char* data, std::size_t numBytes) noexcept
{
    const std::string_view text(data, numBytes);
    const auto first = text.find("<?");
    if (first == std::string_view::npos)
        return false;
    return text.find_first_not_of(" \t\r\n") != first
           || text.find("<?", first + 2) != std::string_view::npos;
}

bool xmlCharacterReferencesValid(const char* data, std::size_t numBytes) noexcept
{
    const std::string_view text(data, numBytes);
    for (auto at = text.find("&#"); at != std::string_view::npos; at = text.find("&#", at + 2))
    {
        auto i = at + 2;
        const bool hex = i < numBytes && (data[i] == 'x' || data[i] == 'X');
        i += hex ? 1 : 0;
        std::uint32_t codePoint = 0;
        int digits = 0;
        for (; i < numBytes; ++i, ++digits)
        {
            const auto value = digitValue(data[i], hex);
            if (value < 0)
                break;
            if (digits == (hex ? maxHexReferenceDigits : maxDecimalReferenceDigits))
                return false;
            codePoint = codePoint * (hex ? 16u : 10u) + static_cast<std::uint32_t>(value);
        }
        // Without digits the parser keeps the text as it is.
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        if (digits > 0 && (codePoint == 0 || surrogate || codePoint > 0x10ffff))
            return false;
    }
    return true;
}

std::optional<juce::String>
refuseOutsideText(const char* data, std::size_t numBytes, TextSyntax syntax, TextLimits limits)
{
    if (numBytes > limits.maxBytes)
        return "larger than " + juce::String(static_cast<juce::int64>(limits.maxBytes)) + " bytes";
    if (!isCleanUtf8(data, numBytes))
        return juce::String("not valid UTF-8");
    if (!xmlNestingWithin(data, numBytes, limits.maxDepth))
        return "nested deeper than " + juce::String(limits.maxDepth) + " levels";
    if (syntax == TextSyntax::xml && xmlDeclaresDocumentType(data, numBytes))
        return juce::String("declares a document type");
    if (syntax == TextSyntax::xml && xmlHasLateProcessingInstruction(data, numBytes))
        return juce::String("holds a processing instruction past its start");
    if (syntax == TextSyntax::xml && !xmlCharacterReferencesValid(data, numBytes))
        return juce::String("holds an invalid character reference");
    return std::nullopt;
}

std::optional<std::string>
readSmallRegularFile(const juce::File& file, std::uint64_t maxBytes, juce::String* whyNot)
{
    const auto refuse = [whyNot](const juce::String& reason) -> std::optional<std::string> {
        if (whyNot != nullptr)
            *whyNot = reason;
        return std::nullopt;
    };

    // Opening a device may act on it, so what the path names is looked at first; what was opened
    // is checked again below, which settles it.
    const auto path = file.getFullPathName();
    struct stat named
    {};
    if (::stat(path.toRawUTF8(), &named) != 0)
        return refuse(errno == ENOENT ? "missing" : "cannot be examined");
    if (!S_ISREG(named.st_mode))
        return refuse("not a regular file");

    // Non-blocking, so that opening a FIFO put in its place meanwhile returns at once instead of
    // waiting for a writer.
    const int fd = ::open(path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refuse(errno == ENOENT ? "missing" : "cannot be opened");

    struct FdCloser
    {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer{fd};

    struct stat info
    {};
    if (::fstat(fd, &info) != 0)
        return refuse("cannot be examined");
    if (!S_ISREG(info.st_mode))
        return refuse("not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        return refuse("larger than " + juce::String(static_cast<juce::int64>(maxBytes)) + " bytes");

    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[4096];
    for (;;)
    {
        const auto numRead = ::read(fd, chunk, sizeof(chunk));
        if (numRead < 0)
        {
            if (errno == EINTR)
                continue;
            return refuse("cannot be read");
        }
        if (numRead == 0)
            break;
        if (content.size() + static_cast<std::size_t>(numRead) > maxBytes)
            return refuse("larger than " + juce::String(static_cast<juce::int64>(maxBytes))
                          + " bytes");
        content.append(chunk, static_cast<std::size_t>(numRead));
    }
    return content;
}
} // namespace zorvek

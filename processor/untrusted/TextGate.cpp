#include "processor/untrusted/TextGate.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvek
{
namespace
{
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

// Skips a tag body up to its closing '>', stepping over quoted attribute values. Returns the index
// of the '>' or numBytes when the tag never closes.
std::size_t findTagEnd(const char* data, std::size_t numBytes, std::size_t from)
{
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
        else if (c == '>')
            return i;
    }
    return numBytes;
}

// A declaration such as <!DOCTYPE ...> may hold an internal subset in brackets, with its own '>'.
std::size_t findDeclarationEnd(const char* data, std::size_t numBytes, std::size_t from)
{
    int brackets = 0;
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
        else if (c == '[')
            ++brackets;
        else if (c == ']')
            --brackets;
        else if (c == '>' && brackets <= 0)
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

bool jsonNestingWithin(const char* data, std::size_t numBytes, int maxDepth) noexcept
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < numBytes; ++i)
    {
        const char c = data[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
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
            i = findDeclarationEnd(data, numBytes, i + 2) + 1;
        else if (startsWith(data, numBytes, i, "</"))
        {
            if (--depth < 0)
                return false;
            i = findTagEnd(data, numBytes, i + 2) + 1;
        }
        else
        {
            const auto end = findTagEnd(data, numBytes, i + 1);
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

std::optional<juce::String>
refuseOutsideText(const char* data, std::size_t numBytes, TextSyntax syntax, TextLimits limits)
{
    if (numBytes > limits.maxBytes)
        return "larger than " + juce::String(static_cast<juce::int64>(limits.maxBytes)) + " bytes";
    if (!isCleanUtf8(data, numBytes))
        return juce::String("not valid UTF-8");
    const bool shallow = syntax == TextSyntax::json
                             ? jsonNestingWithin(data, numBytes, limits.maxDepth)
                             : xmlNestingWithin(data, numBytes, limits.maxDepth);
    if (!shallow)
        return "nested deeper than " + juce::String(limits.maxDepth) + " levels";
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

    // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
    const int fd =
        ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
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

#include "processor/untrusted/TextGate.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvek
{
namespace
{
// The most digits a signed 64-bit integer and an int always hold.
constexpr int maxJsonDigits = 18;
constexpr int maxJsonExponentDigits = 9;

bool isExponentMark(char c) noexcept
{
    return c == 'e' || c == 'E';
}

// Calls visit(index, byte) for each byte of JSON text outside strings, the opening quote of a
// string included (so that a string parts what stands on either side of it), while visit returns
// true. Returns false when visit stopped it.
template <typename Visit>
bool forEachJsonCodeByte(const char* data, std::size_t numBytes, Visit&& visit) noexcept
{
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
            continue;
        }
        inString = c == '"';
        if (!visit(i, c))
            return false;
    }
    return true;
}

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
    return forEachJsonCodeByte(data, numBytes, [&depth, maxDepth](std::size_t, char c) {
        if (c == '[' || c == '{')
            return ++depth <= maxDepth;
        if ((c == ']' || c == '}') && depth > 0)
            --depth;
        return true;
    });
}

bool jsonNumbersFit(const char* data, std::size_t numBytes) noexcept
{
    int run = 0;
    int limit = maxJsonDigits;
    return forEachJsonCodeByte(data, numBytes, [&](std::size_t i, char c) {
        if (c < '0' || c > '9')
        {
            run = 0;
            return true;
        }
        if (run == 0)
        {
            const bool signedExponent =
                i >= 2 && (data[i - 1] == '+' || data[i - 1] == '-') && isExponentMark(data[i - 2]);
            const bool exponent = (i >= 1 && isExponentMark(data[i - 1])) || signedExponent;
            limit = exponent ? maxJsonExponentDigits : maxJsonDigits;
        }
        return ++run <= limit;
    });
}

bool jsonSignsStartNumbers(const char* data, std::size_t numBytes) noexcept
{
    return forEachJsonCodeByte(data, numBytes, [data, numBytes](std::size_t i, char c) {
        return c != '-' || (i + 1 < numBytes && data[i + 1] >= '0' && data[i + 1] <= '9');
    });
}

std::optional<juce::String>
refuseOutsideText(const char* data, std::size_t numBytes, TextSyntax syntax, TextLimits limits)
{
    if (numBytes > limits.maxBytes)
        return "larger than " + juce::String(static_cast<juce::int64>(limits.maxBytes)) + " bytes";
    if (!isCleanUtf8(data, numBytes))
        return juce::String("not valid UTF-8");
    if (!jsonNestingWithin(data, numBytes, limits.maxDepth))
        return "nested deeper than " + juce::String(limits.maxDepth) + " levels";
    if (syntax == TextSyntax::json && !jsonNumbersFit(data, numBytes))
        return juce::String("holds an overlong number");
    if (syntax == TextSyntax::json && !jsonSignsStartNumbers(data, numBytes))
        return juce::String("holds a sign without a number");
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

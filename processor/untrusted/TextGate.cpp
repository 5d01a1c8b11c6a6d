/*
 * Gates outside text in two ways. A UTF-8 check decodes each sequence to refuse zero bytes,
 * overlong forms, surrogates and values above U+10FFFF. A reader for small regular files checks
 * the path with stat, opens without blocking, checks again with fstat, then reads 4096-byte chunks
 * while counting against maxBytes.
 */
#include "processor/untrusted/TextGate.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvek
{
namespace
{
// Continuation bytes have the bit pattern 10xxxxxx.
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

        // Since i < numBytes holds, this cannot wrap; a sequence cut off at the end is refused.
        if (numBytes - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k)
        {
            if (!isContinuation(bytes[i + k]))
                return false;
            codePoint = (codePoint << 6) | (bytes[i + k] & 0x3fu);
        }

        // For example, E0 80 80 decodes to 0 and F4 90 80 80 decodes to 0x110000, and both are
        // refused; two-byte overlongs were already stopped by the 0xc2 lower bound.
        const bool overlong =
            (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;
        if (overlong || surrogate || codePoint > 0x10ffff)
            return false;
        i += length;
    }
    return true;
}

std::optional<std::string>
readSmallRegularFile(const juce::File& file, std::uint64_t maxBytes, juce::String* whyNot)
{
    // whyNot may be null, so the reason is written only when asked for; every refusal returns
    // through here.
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

    // Closes the descriptor on every return after the open, refusals included.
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
    // This early refusal uses the size at open time, and it also bounds the reserve below by
    // maxBytes. The loop still catches a file that grows afterwards.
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
            // A read interrupted by a signal is retried.
            if (errno == EINTR)
                continue;
            return refuse("cannot be read");
        }
        if (numRead == 0)
            break;
        // Testing before appending keeps content at or below maxBytes. For example, with maxBytes
        // 4096, a file grown to 4097 bytes is refused at its second chunk.
        if (content.size() + static_cast<std::size_t>(numRead) > maxBytes)
            return refuse("larger than " + juce::String(static_cast<juce::int64>(maxBytes))
                          + " bytes");
        content.append(chunk, static_cast<std::size_t>(numRead));
    }
    return content;
}
} // namespace zorvek

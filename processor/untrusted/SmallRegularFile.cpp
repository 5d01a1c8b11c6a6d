#include "processor/untrusted/SmallRegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvek
{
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

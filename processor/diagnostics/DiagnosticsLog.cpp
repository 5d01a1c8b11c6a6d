#include "processor/diagnostics/DiagnosticsLog.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvek
{
namespace
{
// A rotation by another process makes a writer reopen; a few rounds always suffice unless the
// file is being replaced continuously, and then the line is dropped.
constexpr int maxOpenAttempts = 8;

enum class Creation
{
    createMissing,
    leaveMissing
};

bool sameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/** Opens the log for appending and takes its lock, after deleting it when it has grown past
    maxBytes. A file that another writer deleted or replaced while this one waited for the lock is
    reopened, so no line goes into a deleted file. Returns -1 when the log cannot be opened. */
int openLocked(const char* path, Creation creation, std::int64_t maxBytes)
{
    const int flags =
        O_WRONLY | O_APPEND | O_CLOEXEC | (creation == Creation::createMissing ? O_CREAT : 0);
    for (int attempt = 0; attempt < maxOpenAttempts; ++attempt)
    {
        const int fd = ::open(path, flags, 0644);
        if (fd < 0)
            return -1;

        int locked;
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);

        struct stat opened
        {};
        struct stat named
        {};
        if (locked != 0 || ::fstat(fd, &opened) != 0)
        {
            ::close(fd);
            return -1;
        }
        if (::stat(path, &named) != 0 || !sameFile(opened, named))
        {
            ::close(fd);
            continue;
        }
        if (opened.st_size > maxBytes)
        {
            ::unlink(path);
            ::close(fd);
            continue;
        }
        return fd;
    }
    return -1;
}
} // namespace

DiagnosticsLog::DiagnosticsLog(juce::File logFile, juce::String instanceIdentifier)
    : file(std::move(logFile))
    , identifier(std::move(instanceIdentifier))
{
    file.getParentDirectory().createDirectory();
    const int fd = openLocked(file.getFullPathName().toRawUTF8(), Creation::leaveMissing, maxBytes);
    if (fd >= 0)
        ::close(fd);
}

void DiagnosticsLog::writeLine(const juce::String& text) const
{
    const auto line = juce::Time::getCurrentTime().formatted("%Y-%m-%d %H:%M:%S ") + "["
                      + identifier + "] " + text + "\n";
    const auto bytes = line.replace("\r\n", "\n").replace("\n", "\r\n").toStdString();

    const int fd =
        openLocked(file.getFullPathName().toRawUTF8(), Creation::createMissing, maxBytes);
    if (fd < 0)
        return;
    // One write per line: with O_APPEND the kernel places it at the end as a whole. A short write
    // (a full disk) is not continued, since a second write could land after another writer's line.
    ssize_t written;
    do
        written = ::write(fd, bytes.data(), bytes.size());
    while (written < 0 && errno == EINTR);
    ::close(fd);
}
} // namespace zorvek

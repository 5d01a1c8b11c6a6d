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

/** The log, open for appending with its lock held, and its size when the lock was taken. */
struct LockedLog
{
    int fd = -1;
    off_t size = 0;
};

/** Opens the log for appending and takes its lock, after deleting it when it has grown past
    maxBytes. A file that another writer deleted or replaced while this one waited for the lock is
    reopened, so no line goes into a deleted file. Only a regular file is kept open: the open does
    not wait (a FIFO in the log's place would otherwise hold it until a reader came) and what it
    opened is looked at before anything else. Returns fd -1 when the log cannot be opened. */
LockedLog openLocked(const char* path, Creation creation, std::int64_t maxBytes)
{
    const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY
                      | (creation == Creation::createMissing ? O_CREAT : 0);
    for (int attempt = 0; attempt < maxOpenAttempts; ++attempt)
    {
        const int fd = ::open(path, flags, 0644);
        if (fd < 0)
            return {};

        struct stat opened
        {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))
        {
            ::close(fd);
            return {};
        }

        int locked;
        do
            locked = ::flock(fd, LOCK_EX);
        while (locked != 0 && errno == EINTR);

        struct stat named
        {};
        if (locked != 0 || ::fstat(fd, &opened) != 0)
        {
            ::close(fd);
            return {};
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
        return {fd, opened.st_size};
    }
    return {};
}

void cutBack(const LockedLog& log)
{
    while (::ftruncate(log.fd, log.size) != 0 && errno == EINTR)
        continue;
}
} // namespace

DiagnosticsLog::DiagnosticsLog(juce::File logFile, juce::String instanceIdentifier)
    : file(std::move(logFile))
    , identifier(std::move(instanceIdentifier))
{
    file.getParentDirectory().createDirectory();
    const auto log =
        openLocked(file.getFullPathName().toRawUTF8(), Creation::leaveMissing, maxBytes);
    if (log.fd >= 0)
        ::close(log.fd);
}

void DiagnosticsLog::writeLine(const juce::String& text) const
{
    const auto line = juce::Time::getCurrentTime().formatted("%Y-%m-%d %H:%M:%S ") + "["
                      + identifier + "] " + text + "\n";
    const auto bytes = line.replace("\r\n", "\n").replace("\n", "\r\n").toStdString();

    const auto log =
        openLocked(file.getFullPathName().toRawUTF8(), Creation::createMissing, maxBytes);
    if (log.fd < 0)
        return;
    // One write per line: with O_APPEND the kernel places it at the end as a whole. A short write
    // (a full disk, a file size limit) is not continued, since a second write could land after
    // another writer's line; the part that was written is cut off again while the lock is held, so
    // the next line does not run on from it.
    ssize_t written;
    do
        written = ::write(log.fd, bytes.data(), bytes.size());
    while (written < 0 && errno == EINTR);
    if (written != static_cast<ssize_t>(bytes.size()))
        cutBack(log);
    ::close(log.fd);
}
} // namespace zorvek

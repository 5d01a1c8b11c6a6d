#include "processor/storage/AtomicFileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#if JUCE_WINDOWS
#    include <process.h>
#else
#    include <fcntl.h>
#    include <unistd.h>
#endif

namespace zorvek
{
namespace
{
constexpr int writeBufferBytes = 0x4000;

int currentProcessId()
{
#if JUCE_WINDOWS
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Unique per process (the id), per call (the counter) and across forks that share a random state
// (the id again), so two writers never share a temporary file.
juce::File uniqueTemporarySibling(const juce::File& target)
{
    static std::atomic<unsigned int> counter{0};
    const auto name = target.getFileName() + "." + juce::String(currentProcessId()) + "."
                      + juce::String(counter.fetch_add(1)) + "."
                      + juce::Uuid().toString().substring(0, 8) + ".tmp";
    return target.getSiblingFile(name);
}

bool writeAndFlush(const juce::File& file, const void* data, std::size_t numBytes)
{
    juce::FileOutputStream out(file, writeBufferBytes);
    if (!out.openedOk())
        return false;

    // The stream appends to an existing file.
    if (!out.setPosition(0) || out.truncate().failed())
        return false;

    const bool written = numBytes == 0 || out.write(data, numBytes);
    out.flush();
    // A short write of the stream's buffer (a full disk, a file size limit) leaves its status as
    // it was; only the file's size shows it.
    return written && out.getStatus().wasOk()
           && file.getSize() == static_cast<juce::int64>(numBytes);
}

bool renameOver(const juce::File& source, const juce::File& target)
{
#if JUCE_WINDOWS
    return source.replaceFileIn(target);
#else
    // POSIX rename replaces an existing target atomically; juce::File::moveFileTo would delete the
    // target first and leave a moment without any file.
    return std::rename(source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8())
           == 0;
#endif
}

#if !JUCE_WINDOWS
// Moves source to a target name that nothing holds yet, in one step; 0 or an errno.
int renameWithoutReplacing(const juce::File& source, const juce::File& target)
{
    const auto* from = source.getFullPathName().toRawUTF8();
    const auto* to = target.getFullPathName().toRawUTF8();
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link is made only when the name is free.
    if (::link(from, to) != 0)
        return errno;
    return 0;
}
#endif

// The target must be a file path whose folder exists or can be made.
bool canBeReplaced(const juce::File& target)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    // Another writer may create the folder between JUCE's check and its mkdir.
    const auto folder = target.getParentDirectory();
    return folder.createDirectory().wasOk() || folder.isDirectory();
}
} // namespace

bool replaceFileAtomically(const juce::File& target, const void* data, std::size_t numBytes)
{
    const FileReplacement file{target, data, numBytes};
    return replaceFilesAtomically({&file, 1});
}

bool replaceFileAtomically(const juce::File& target, const juce::String& text)
{
    return replaceFileAtomically(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

FileCreation createFileOnce(const juce::File& target, const juce::String& text)
{
    if (target.exists())
        return FileCreation::existed;
    if (!canBeReplaced(target))
        return FileCreation::failed;

    const auto temporary = uniqueTemporarySibling(target);
    auto result = FileCreation::failed;
    if (writeAndFlush(temporary, text.toRawUTF8(), text.getNumBytesAsUTF8()))
    {
#if JUCE_WINDOWS
        // Not exclusive there: JUCE's move replaces a target that appeared since the check.
        result = temporary.moveFileTo(target) ? FileCreation::created : FileCreation::failed;
#else
        const int error = renameWithoutReplacing(temporary, target);
        result = error == 0        ? FileCreation::created
                 : error == EEXIST ? FileCreation::existed
                                   : FileCreation::failed;
#endif
    }
    // Gone after a rename; still there after a link or a failure.
    temporary.deleteFile();
    return result;
}

bool replaceFilesAtomically(std::span<const FileReplacement> files)
{
    std::vector<juce::File> temporaries;
    temporaries.reserve(files.size());
    bool complete = true;
    for (const auto& file : files)
    {
        if (!canBeReplaced(file.target))
        {
            complete = false;
            break;
        }
        temporaries.push_back(uniqueTemporarySibling(file.target));
        if (!writeAndFlush(temporaries.back(), file.data, file.numBytes))
        {
            complete = false;
            break;
        }
    }

    for (std::size_t i = 0; complete && i < files.size(); ++i)
        complete = renameOver(temporaries[i], files[i].target);

    // A renamed temporary no longer exists; the others go.
    for (const auto& temporary : temporaries)
        temporary.deleteFile();
    return complete;
}
} // namespace zorvek

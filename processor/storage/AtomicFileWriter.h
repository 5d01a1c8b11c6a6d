#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <span>

namespace zorvek
{
/** Replaces the whole content of a small file so that readers only ever see the old file or the
    complete new one.

    Creates the parent folder, writes the bytes into a temporary file with a unique name in the
    same folder, flushes it to disk and renames it over the target in one step. On any failure the
    target keeps its previous content and the temporary file is removed. Several threads or
    processes may replace the same file at once: the last completed rename wins.
    Returns true when the new content is in place. Touches the file system; [any thread] but never
    the audio thread. */
bool replaceFileAtomically(const juce::File& target, const void* data, std::size_t numBytes);

/** The same for text, written as UTF-8 without a byte-order mark or line-end conversion. */
bool replaceFileAtomically(const juce::File& target, const juce::String& text);

/** What createFileOnce did. */
enum class FileCreation
{
    created, ///< the file is in place with the new content
    existed, ///< something of that name was there already and is left as it was
    failed   ///< nothing was written (no folder, a full disk, ...)
};

/** Creates a small file that must only ever be created once: writes the bytes into a temporary
    file as replaceFileAtomically does, then moves it to the target name only when nothing has that
    name yet, in one step. Of several threads or processes that create the same file at once,
    exactly one sees created; the others see existed. Touches the file system; [any thread] but
    never the audio thread. */
FileCreation createFileOnce(const juce::File& target, const juce::String& text);

/** One file's new content, for replaceFilesAtomically. */
struct FileReplacement
{
    juce::File target;
    const void* data = nullptr;
    std::size_t numBytes = 0;
};

/** Replaces several files as a set: every new content is written in full to its temporary file
    first, and only when all are complete are they renamed over their targets, in order. A failed
    write leaves every target as it was and removes every temporary file. Returns true when all
    new contents are in place. Touches the file system; [any thread] but never the audio thread. */
bool replaceFilesAtomically(std::span<const FileReplacement> files);
} // namespace zorvek

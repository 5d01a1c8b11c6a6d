#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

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
} // namespace zorvek

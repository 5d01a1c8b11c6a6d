#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace zorvek
{
/** One instance's writer of the log file that every instance of the product, in every process,
    appends to. A line is the local time ("%Y-%m-%d %H:%M:%S "), the instance identifier in
    brackets, a blank, the text and "\r\n" (line ends inside the text become "\r\n" too).

    Each line reaches the file in one append-mode write, so lines of different instances and
    processes never interleave or overwrite each other; a write that ends short (a full disk) is
    cut off again, so a line is in the log whole or not at all. A log larger than maxBytes is
    deleted before the next line; writers hold an advisory lock on the file while they check its
    size and append, so two processes that find it too large at the same moment start it afresh
    once. The log is only ever a regular file: its open never waits, and a FIFO, device or folder
    in its place is left alone. Failures drop the line silently. [any thread but the audio
    thread] */
class DiagnosticsLog
{
public:
    static constexpr std::int64_t maxBytes = 2 * 1024 * 1024;

    /** Creates the file's folder and deletes the file at once when it is larger than maxBytes. */
    DiagnosticsLog(juce::File file, juce::String instanceIdentifier);

    /** Appends one line; touches the file system. */
    void writeLine(const juce::String& text) const;

    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File file;
    juce::String identifier;
};
} // namespace zorvek

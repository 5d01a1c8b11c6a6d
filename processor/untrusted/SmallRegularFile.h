#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zorvek
{
/** Reads a file from outside that must be small: only a regular file (not a folder, FIFO or device;
    a link counts by what it points to) of at most maxBytes is read, in bounded chunks, and a file
    that grows past the cap while being read is refused too. The open and every read return
    without waiting: the type is checked on the path before the open (so a device is not opened at
    all) and again on the opened file, which settles it. On refusal returns nothing and, when whyNot
    is given, stores a short reason; a missing file gives the reason "missing". Touches the file
    system; never the audio thread. */
std::optional<std::string> readSmallRegularFile(const juce::File& file,
                                                std::uint64_t maxBytes,
                                                juce::String* whyNot = nullptr);
} // namespace zorvek

#pragma once

#include "plugin/clap/abi/ClapStream.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>

namespace zorvek::clap
{
/** Writes the whole block, calling again while the stream takes fewer bytes than offered; false
    when the stream fails or claims more than it was offered. [any thread] */
bool writeToStream(const clap_ostream_t& stream, const juce::MemoryBlock& block);

/** Reads the stream to its end (a read of 0), or stops once it holds more than maxBytes, so that a
    stream of any length costs at most maxBytes + 1 bytes and its reader can name it too large.
    Nothing when the stream fails (-1) or claims more than it was asked for. [any thread] */
std::optional<juce::MemoryBlock> readFromStream(const clap_istream_t& stream, std::size_t maxBytes);
} // namespace zorvek::clap

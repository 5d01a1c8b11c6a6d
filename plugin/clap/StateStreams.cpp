/*
 * Moves a juce::MemoryBlock to and from CLAP byte streams. It loops over partial writes and reads,
 * and it rejects any result that is negative or larger than the amount requested.
 */
#include "plugin/clap/StateStreams.h"

#include <algorithm>

namespace zorvek::clap
{
namespace
{
constexpr std::size_t readChunkBytes = 4096;
} // namespace

bool writeToStream(const clap_ostream_t& stream, const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const char*>(block.getData());
    std::size_t written = 0;
    while (written < block.getSize())
    {
        const auto result = stream.write(&stream, data + written, block.getSize() - written);
        if (result <= 0 || static_cast<std::size_t>(result) > block.getSize() - written)
            return false;
        written += static_cast<std::size_t>(result);
    }
    return true;
}

std::optional<juce::MemoryBlock> readFromStream(const clap_istream_t& stream, std::size_t maxBytes)
{
    juce::MemoryBlock block;
    char chunk[readChunkBytes];
    while (block.getSize() <= maxBytes)
    {
        // Reads ask for at most maxBytes + 1 bytes in total. For example, maxBytes 10000 gives
        // reads of 4096, 4096 and 1809, so a full block of 10001 bytes tells the reader the stream
        // is too large.
        const auto wanted = std::min(sizeof(chunk), maxBytes + 1 - block.getSize());
        const auto result = stream.read(&stream, chunk, wanted);
        if (result == 0)
            break;
        if (result < 0 || static_cast<std::uint64_t>(result) > wanted)
            return std::nullopt;
        block.append(chunk, static_cast<std::size_t>(result));
    }
    return block;
}
} // namespace zorvek::clap

// Feeds arbitrary bytes to the host state restore the way both formats deliver them: as one block
// (the VST3 path's setStateInformation) and through a CLAP input stream that hands them over in
// uneven pieces (state.load). Both paths must agree, every parameter must stay finite, and a block
// that is taken must save as a small block that loads back to the very same state.

#include "plugin/clap/StateStreams.h"
#include "tests/fuzz/outside_input/ParameterHost.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
using zorvek::fuzz::ParameterHost;

// What the processor writes is a few hundred bytes; with the device name cut it stays far below
// this.
constexpr std::size_t largestSavedState = 8192;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

/** A CLAP input stream over the input whose reads return between 1 and 4096 bytes, the lengths
    drawn from the input itself so that each input replays the same way. */
struct PieceStream
{
    PieceStream(const std::uint8_t* bytes, std::size_t size)
        : data(bytes)
        , numBytes(size)
    {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, std::uint64_t wanted) {
            auto& me = *static_cast<PieceStream*>(s->ctx);
            const auto left = me.numBytes - me.position;
            const auto piece =
                me.numBytes == 0
                    ? std::size_t{1}
                    : 1 + (me.data[me.position % me.numBytes] * 17u + me.reads++ * 31u) % 4096u;
            const auto n = std::min<std::uint64_t>({wanted, left, piece});
            if (n > 0)
                std::memcpy(buffer, me.data + me.position, n);
            me.position += n;
            return static_cast<std::int64_t>(n);
        };
    }

    const std::uint8_t* data;
    std::size_t numBytes;
    std::size_t position = 0;
    std::size_t reads = 0;
    clap_istream_t stream{};
};

void requireFiniteParameters(ParameterHost& host)
{
    for (const auto* parameter : host.getParameters())
        require(std::isfinite(parameter->getValue()));
}

/** The hosts every input starts from, made once (a parameter tree costs more to build than the
    restore under test) and set back to the defaults before each input. Left alive at exit, like
    the message manager their timers use. */
struct Hosts
{
    Hosts()
        : defaults(direct.parameters.copyState())
        , defaultBlock(direct.save())
    {}

    void reset()
    {
        for (auto* host : {&direct, &streamed, &reloaded})
        {
            host->parameters.replaceState(defaults.createCopy());
            host->deviceName = juce::String();
        }
    }

    ParameterHost direct, streamed, reloaded;
    const juce::ValueTree defaults;
    const juce::MemoryBlock defaultBlock;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The message manager that the parameter trees' timers expect, never dispatched.
    static const auto* gui = new juce::ScopedJuceInitialiser_GUI;
    juce::ignoreUnused(gui);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static auto* const hosts = new Hosts;
    hosts->reset();

    const bool taken = hosts->direct.restore(data, size);
    requireFiniteParameters(hosts->direct);

    PieceStream pieces(data, size);
    const auto block = zorvek::clap::readFromStream(pieces.stream, zorvek::maxHostStateBytes);
    require(block.has_value());
    require(hosts->streamed.restore(block->getData(), block->getSize()) == taken);

    // A refused block changes nothing.
    const auto saved = hosts->direct.save();
    require(hosts->streamed.save() == saved);
    if (!taken)
    {
        require(saved == hosts->defaultBlock);
        return 0;
    }

    require(saved.getSize() <= largestSavedState);
    require(hosts->reloaded.restore(saved.getData(), saved.getSize()));
    require(hosts->reloaded.save() == saved);
    return 0;
}

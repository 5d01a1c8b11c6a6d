/*
 * Delays each channel by a fixed count using one ring per channel whose length is the delay
 * itself. Each incoming sample is swapped with the ring slot at the channel's position, so the
 * ring always holds the last delay samples and one position serves as both read and write index.
 * prepare must size the rings before process runs; clear zeroes them without allocating.
 */
#include "processor/chain/DelayLine.h"

#include <algorithm>
#include <utility>

namespace zorvek
{
void DelayLine::prepare(int numChannels, int delaySamples)
{
    delay = std::max(delaySamples, 0);
    const auto channels = (size_t)std::max(numChannels, 0);
    // Rings get at least one slot so a zero delay still leaves valid storage, although process
    // skips zero delays.
    rings.assign(channels, std::vector<float>((size_t)std::max(delay, 1), 0.0f));
    positions.assign(channels, 0);
}

void DelayLine::process(int channel, float* samples, int numSamples) noexcept
{
    if (delay == 0 || channel < 0 || (size_t)channel >= rings.size())
        return;

    // prepare sizes positions with the rings, so every ring has its position.
    auto& ring = rings[(size_t)channel];
    const auto length = (int)ring.size();
    auto position = positions[(size_t)channel];

    for (int i = 0; i < numSamples; ++i)
    {
        // The sample stored delay samples ago goes out and the new one takes its slot. With delay
        // 3, input 1, 2, 3, 4 comes out as 0, 0, 0, 1.
        std::swap(samples[i], ring[(size_t)position]);
        if (++position == length)
            position = 0;
    }
    positions[(size_t)channel] = position;
}

void DelayLine::clear() noexcept
{
    for (auto& ring : rings)
        std::fill(ring.begin(), ring.end(), 0.0f);
    std::fill(positions.begin(), positions.end(), 0);
}
} // namespace zorvek

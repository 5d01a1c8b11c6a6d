#pragma once

#include <vector>

namespace zorvek
{
/** Delays each channel by a fixed number of samples, in place. */
class DelayLine
{
public:
    /** Sizes one ring per channel and clears them; allocates. [message thread] */
    void prepare(int numChannels, int delaySamples);

    /** Replaces the samples by the ones delaySamples earlier; allocates nothing. A channel without
       a ring, or a delay of 0, passes unchanged. [audio thread] */
    void process(int channel, float* samples, int numSamples) noexcept;

    /** Clears every ring and position. [audio thread] */
    void clear() noexcept;

    int getDelay() const noexcept { return delay; }

private:
    int delay = 0;
    std::vector<std::vector<float>> rings;
    std::vector<int> positions;
};
} // namespace zorvek

/*
 * Counts consecutive silent samples across slices and gates once 0.75 s of them has built up; any
 * slice with signal resets the count.
 */
#include "processor/chain/SilenceGate.h"

namespace zorvek
{
void SilenceGate::prepare(double sampleRate) noexcept
{
    // At 48000 Hz the limit is 36000 samples.
    silenceLimit = (std::int64_t)(sampleRate * 0.75);
    silentSampleCount = 0;
}

bool SilenceGate::isGated(bool sliceIsSilent, int numSamples) noexcept
{
    if (!sliceIsSilent)
    {
        silentSampleCount = 0;
        return false;
    }
    silentSampleCount += numSamples;
    return silentSampleCount >= silenceLimit;
}
} // namespace zorvek

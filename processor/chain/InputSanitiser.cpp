/*
 * Clamps out-of-range and non-numeric input samples in place and reports whether the block is
 * silent, in one pass over every channel.
 */
#include "processor/chain/InputSanitiser.h"

#include <cmath>

namespace zorvek
{
bool sanitiseInput(juce::AudioBuffer<float>& buffer) noexcept
{
    // A buffer flagged clear holds only zeros; writing to it would drop the flag.
    if (buffer.hasBeenCleared())
        return true;

    bool silent = true;
    const int numSamples = buffer.getNumSamples();
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer(channel);
        for (int i = 0; i < numSamples; ++i)
        {
            auto x = samples[i];
            // The negated test also catches NaN, whose comparisons are all false; infinities fail
            // it as too large.
            if (!(std::abs(x) <= inputClampLimit))
            {
                // NaN becomes 0, and any other out-of-range value keeps its sign at the limit:
                // +inf gives 64 and −100 gives −64.
                x = std::isnan(x) ? 0.0f : (x > 0.0f ? inputClampLimit : -inputClampLimit);
                samples[i] = x;
            }
            // Silence is judged on the sanitised value, so a NaN sample counts as silent.
            if (std::abs(x) > silenceThreshold)
                silent = false;
        }
    }
    return silent;
}
} // namespace zorvek

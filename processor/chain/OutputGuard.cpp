/*
 * Zeroes NaN and infinite samples in place across every channel of an output block and reports
 * whether any were found.
 */
#include "processor/chain/OutputGuard.h"

#include <cmath>

namespace zorvek
{
bool guardOutput(juce::AudioBuffer<float>& buffer) noexcept
{
    // A buffer flagged clear holds only zeros, so nothing there can be non-finite. Asking for
    // write pointers would drop the flag.
    if (buffer.hasBeenCleared())
        return false;

    bool found = false;
    const int numSamples = buffer.getNumSamples();
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer(channel);
        for (int i = 0; i < numSamples; ++i)
        {
            if (!std::isfinite(samples[i]))
            {
                samples[i] = 0.0f;
                found = true;
            }
        }
    }
    return found;
}
} // namespace zorvek

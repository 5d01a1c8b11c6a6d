/*
 * Blends a source buffer into the output in place, using a LinearRamp as the source's weight. The
 * ramp advances once per sample, and only while it moves, so its state carries a fade across
 * successive calls.
 */
#include "processor/chain/CrossfadeMix.h"

namespace zorvek
{
void mixToward(juce::AudioBuffer<float>& output,
               const juce::AudioBuffer<float>& source,
               LinearRamp& weight,
               int numChannels,
               int numSamples) noexcept
{
    if (weight.isMoving())
    {
        auto* const* out = output.getArrayOfWritePointers();
        const auto* const* in = source.getArrayOfReadPointers();
        for (int i = 0; i < numSamples; ++i)
        {
            // One weight per sample is shared by every channel so they fade together. The update
            // out + w·(in − out) equals (1 − w)·out + w·in; for example w 0.25, out 0 and in 1
            // give 0.25.
            const float w = weight.next();
            for (int channel = 0; channel < numChannels; ++channel)
                out[channel][i] += w * (in[channel][i] - out[channel][i]);
        }
        return;
    }

    // A ramp resting at 1 or above means the source fully replaces the output. A ramp resting
    // below 1 leaves the output untouched, even at a rest value between 0 and 1.
    if (weight.getCurrent() >= 1.0f)
        for (int channel = 0; channel < numChannels; ++channel)
            output.copyFrom(channel, 0, source, channel, 0, numSamples);
}
} // namespace zorvek

#include "processor/slots/GainStaging.h"

#include "processor/chain/FloatCompare.h"

#include <cmath>

namespace zorvek
{
namespace
{
// Exponents at or below this many dB give silence rather than a denormal-sized gain.
constexpr float silentExponentDb = -100.0f;
} // namespace

float gainFromExponentDb(float exponentDb) noexcept
{
    return exponentDb > silentExponentDb ? std::pow(10.0f, exponentDb * 0.05f) : 0.0f;
}

void applyGainRamp(juce::dsp::AudioBlock<float> block, float& previousGain, float gain) noexcept
{
    const int numSamples = static_cast<int>(block.getNumSamples());
    if (numSamples < 1)
        return;

    const float previous = previousGain;
    previousGain = gain;
    if (numSamples > 1 && gain > 0.0f && previous > 0.0f && !approximatelyEqual(gain, previous))
    {
        // Geometric glide: one power per block, then running products per sample.
        const auto ratio =
            static_cast<float>(std::pow(static_cast<double>(gain) / static_cast<double>(previous),
                                        1.0 / static_cast<double>(numSamples - 1)));
        for (std::size_t channel = 0; channel < block.getNumChannels(); ++channel)
        {
            float* samples = block.getChannelPointer(channel);
            float running = previous;
            for (int i = 0; i < numSamples - 1; ++i)
            {
                samples[i] *= running;
                running *= ratio;
            }
            samples[numSamples - 1] *= gain;
        }
        return;
    }
    block.multiplyBy(gain);
}
} // namespace zorvek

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

float calibrationTargetDbu(float calibrationSourceRaw, float calibrationLevelRaw) noexcept
{
    return std::lround(calibrationSourceRaw) != 0 ? calibrationLevelRaw : lineLevelDbu;
}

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

void runSlotWithGainStaging(ModelSlots& slots,
                            unsigned slot,
                            juce::dsp::AudioBlock<float> block,
                            float targetDbu,
                            SlotGains& previousGains) noexcept
{
    const auto* model = slots.hasModels(slot) ? slots.model(slot, 0) : nullptr;
    if (model == nullptr || !model->has_input_level)
    {
        slots.process(slot, block);
        return;
    }

    applyGainRamp(
        block, previousGains.input, gainFromExponentDb(targetDbu - model->input_level_dbu));
    slots.process(slot, block);

    model = slots.hasModels(slot) ? slots.model(slot, 0) : nullptr;
    if (model != nullptr && model->has_output_level)
    {
        const float exponentDb = (model->output_level_dbu - targetDbu) + slotOutputTrimDb[slot];
        applyGainRamp(block, previousGains.output, gainFromExponentDb(exponentDb));
    }
}
} // namespace zorvek

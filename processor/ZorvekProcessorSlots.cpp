#include "processor/ZorvekProcessor.h"
#include "processor/slots/GainStaging.h"

namespace zorvek
{
void ZorvekProcessor::loadModelSlot(unsigned slot, const char* name)
{
    // Never throws: a slot that cannot be built (or reset) is left empty and passes its audio.
    slots.load(slot, name);
}

void ZorvekProcessor::runModelSlot(unsigned slot,
                                   juce::dsp::AudioBlock<float> block,
                                   float targetDbu) noexcept
{
    if (slot >= ModelSlots::numSlots)
        return;
    runSlotWithGainStaging(slots,
                           slot,
                           block,
                           targetDbu,
                           {previousGains[slot], previousGains[ModelSlots::numSlots + slot]});
}

void ZorvekProcessor::resetModelSlots() noexcept
{
    slots.reset();
}

LatencyInputs ZorvekProcessor::describeSlotLatency() const noexcept
{
    // A path counts its model and converter delay only when its slot holds models built by this
    // prepare; an empty slot passes audio without delay.
    const auto halfLengths = [this](unsigned slot) -> std::optional<ResamplerHalfLengths> {
        if (!slots.hasResamplers(slot))
            return std::nullopt;
        const auto& pair = slots.resamplers[slot].front();
        return ResamplerHalfLengths{pair.up.getHalfLength(), pair.down.getHalfLength()};
    };

    LatencyInputs inputs;
    inputs.sampleRate = slots.hostSampleRate;
    inputs.resampling = slots.resampling;
    inputs.primaryHasModel = slots.hasModels(0);
    inputs.primaryResamplers = halfLengths(0);
    inputs.bufferedHasModel = slots.hasModels(1);
    inputs.bufferedResamplers = halfLengths(1);
    return inputs;
}
} // namespace zorvek

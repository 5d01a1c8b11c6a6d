#include "processor/AudioChain.h"

#include "processor/chain/CrossfadeMix.h"
#include "processor/chain/InputSanitiser.h"
#include "processor/chain/OutputGuard.h"

#include <algorithm>
#include <cmath>

namespace zorvek
{
namespace
{
constexpr int smallestMaxBlockSize = 512;
constexpr double rampSeconds = 0.01;

double usableSampleRate(double sampleRate)
{
    return std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : modelSampleRate;
}

int preparedBlockSize(int samplesPerBlock)
{
    return juce::jlimit(smallestMaxBlockSize, AudioChain::maxPreparedBlockSize, samplesPerBlock);
}
} // namespace

void AudioChain::prepare(const ChainSpec& spec, const ChainControls& controls)
{
    const double sr = usableSampleRate(spec.sampleRate);
    maxBlockSize = preparedBlockSize(spec.maximumBlockSize);
    adoptSwitches(controls.switches);

    tremolo.prepare(sr);

    const int channels = std::max(spec.numChannels, 0);
    slots.prepare({sr, maxBlockSize, channels});
    latency = computeChainLatency(slots.describeLatency());

    dryDelay.prepare(channels, latency.reported);
    dryBuffer.setSize(channels, maxBlockSize);

    const int rampLength = (int)std::floor(sr * rampSeconds);
    dryMix.reset(rampLength);
    primaryDelay.prepare(channels, latency.primaryExtraDelay);
    bufferedDelay.prepare(channels, latency.bufferedExtraDelay);
    bufferedBuffer.setSize(channels, maxBlockSize);

    const auto targets = crossfadeTargetsFor(controls.switches, footswitchDecides);
    dryMix.setCurrentAndTarget(targets.dry);
    bufferedMix.setCurrentAndTarget(targets.buffered);
    bufferedMix.reset(rampLength);

    silenceGate.prepare(sr);
    resetRequested = false;

    juce::AudioBuffer<float> warmUp(channels, maxBlockSize);
    for (int pass = 0; pass < 2; ++pass)
    {
        warmUp.clear();
        processChain(warmUp, controls);
    }

    reset();
}

void AudioChain::reset() noexcept
{
    resetProcessingState();
    dryDelay.clear();
    dryMix.setCurrentAndTarget(dryMix.getTarget());
    bufferedMix.setCurrentAndTarget(bufferedMix.getTarget());
    silenceGate.restart();
    resetRequested = false;
}

void AudioChain::resetProcessingState() noexcept
{
    slots.reset();
    tremolo.reset();
    primaryDelay.clear();
    bufferedDelay.clear();
}

void AudioChain::adoptSwitches(SwitchStates switches) noexcept
{
    chainLast = switches;
    footswitchDecides = adoptFootswitchDecides(switches, footswitchDecides);
}

void AudioChain::processChain(juce::AudioBuffer<float>& buffer,
                              const ChainControls& controls) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const int c = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    const auto switches = controls.switches;
    footswitchDecides = nextFootswitchDecides(switches, chainLast, footswitchDecides);
    chainLast = switches;

    const bool silent = sanitiseInput(buffer);

    if (resetRequested)
    {
        resetRequested = false;
        resetProcessingState();
    }

    if (silenceGate.isGated(silent, n))
    {
        buffer.clear();
        return;
    }

    const auto targets = crossfadeTargetsFor(switches, footswitchDecides);
    dryMix.setTarget(targets.dry);
    bufferedMix.setTarget(targets.buffered);
    const bool bufferedActive =
        switches.bufferedBypass || bufferedMix.getCurrent() > 0.0f || bufferedMix.isMoving();

    const int nDry = juce::jmin(dryBuffer.getNumChannels(), c);
    for (int channel = 0; channel < nDry; ++channel)
    {
        dryBuffer.copyFrom(channel, 0, buffer, channel, 0, n);
        dryDelay.process(channel, dryBuffer.getWritePointer(channel), n);
    }

    const int nBuf = juce::jmin(bufferedBuffer.getNumChannels(), c);
    if (bufferedActive)
    {
        for (int channel = 0; channel < nBuf; ++channel)
            bufferedBuffer.copyFrom(channel, 0, buffer, channel, 0, n);
        slots.runModelSlot(ModelSlot::bufferedBypass,
                           juce::dsp::AudioBlock<float>(bufferedBuffer)
                               .getSubsetChannelBlock(0, (size_t)nBuf)
                               .getSubBlock(0, (size_t)n),
                           controls.calibrationTargetDbu);
        for (int channel = 0; channel < nBuf; ++channel)
            bufferedDelay.process(channel, bufferedBuffer.getWritePointer(channel), n);
    }

    slots.runModelSlot(
        ModelSlot::primary, juce::dsp::AudioBlock<float>(buffer), controls.calibrationTargetDbu);

    tremolo.setBlockValues(controls.rateHz, controls.wave, controls.depth);
    auto* const* samples = buffer.getArrayOfWritePointers();
    for (int i = 0; i < n; ++i)
    {
        const float gain = tremolo.nextGain();
        for (int channel = 0; channel < c; ++channel)
            samples[channel][i] *= gain;
    }

    if (latency.primaryExtraDelay > 0)
        for (int channel = 0; channel < c; ++channel)
            primaryDelay.process(channel, buffer.getWritePointer(channel), n);

    if (bufferedActive)
        mixToward(buffer, bufferedBuffer, bufferedMix, nBuf, n);
    mixToward(buffer, dryBuffer, dryMix, nDry, n);

    if (guardOutput(buffer))
        resetRequested = true;
}

void AudioChain::processBypassed(juce::AudioBuffer<float>& buffer) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        dryDelay.process(channel, buffer.getWritePointer(channel), buffer.getNumSamples());
}
} // namespace zorvek

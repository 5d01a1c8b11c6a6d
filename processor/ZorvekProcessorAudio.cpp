#include "processor/ZorvekProcessor.h"
#include "processor/chain/CrossfadeMix.h"
#include "processor/chain/InputSanitiser.h"
#include "processor/chain/OutputGuard.h"
#include "processor/slots/GainStaging.h"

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
    return juce::jlimit(
        smallestMaxBlockSize, ZorvekProcessor::maxPreparedBlockSize, samplesPerBlock);
}
} // namespace

void ZorvekProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    const double sr = usableSampleRate(sampleRate);
    maxBlockSize = preparedBlockSize(samplesPerBlock);

    const auto switches = readSwitches();
    chainLast = switches;
    footswitchDecides = adoptFootswitchDecides(switches, footswitchDecides);

    preparedSampleRate = sr;
    tremolo.prepare(sr);

    const int channels = getTotalNumOutputChannels();
    slots.prepare({sr, maxBlockSize, channels});

    latency = computeChainLatency(slots.describeLatency());
    setLatencySamples(latency.reported);

    if (sr != sampleRate)
    {
        const juce::ScopedLock hold(diagnostics.getLock());
        diagnostics.writeLogLine("WARN  host announced sample rate " + formatGeneral(sampleRate)
                                 + ", preparing at " + formatGeneral(sr));
    }
    diagnostics.notePrepare(sr,
                            samplesPerBlock,
                            getTotalNumInputChannels(),
                            getTotalNumOutputChannels(),
                            latency.reported,
                            juce::PluginHostType().getHostDescription());

    dryDelay.prepare(channels, latency.reported);
    dryBuffer.setSize(channels, maxBlockSize);

    const int rampLength = (int)std::floor(sr * rampSeconds);
    dryMix.reset(rampLength);
    primaryDelay.prepare(channels, latency.primaryExtraDelay);
    bufferedDelay.prepare(channels, latency.bufferedExtraDelay);
    bufferedBuffer.setSize(channels, maxBlockSize);

    const auto targets = crossfadeTargetsFor(switches, footswitchDecides);
    dryMix.setCurrentAndTarget(targets.dry);
    bufferedMix.setCurrentAndTarget(targets.buffered);
    bufferedMix.reset(rampLength);

    silenceGate.prepare(sr);
    resetRequested = false;

    juce::AudioBuffer<float> warmUp(channels, maxBlockSize);
    for (int pass = 0; pass < 2; ++pass)
    {
        warmUp.clear();
        processChain(warmUp);
    }

    resetProcessingState();
    silenceGate.restart();
}

void ZorvekProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (getMainBusNumInputChannels() == 1 && numChannels > 1 && numSamples > 0
        && !buffer.hasBeenCleared())
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);

    diagnostics.recordInputBlock(buffer);
    processSlices(buffer);
    diagnostics.recordProcessedBlock(buffer,
                                     juce::Time::highResolutionTicksToSeconds(
                                         juce::Time::getHighResolutionTicks() - startTicks));
}

void ZorvekProcessor::processSlices(juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= maxBlockSize)
    {
        processChain(buffer);
        return;
    }

    diagnostics.noteOversizeBlock(numSamples, maxBlockSize);

    // A slice refers to the host's channels; up to 32 channel pointers live inside the buffer
    // object, so slicing allocates nothing.
    for (int offset = 0; offset < numSamples; offset += maxBlockSize)
    {
        juce::AudioBuffer<float> slice(buffer.getArrayOfWritePointers(),
                                       numChannels,
                                       offset,
                                       juce::jmin(maxBlockSize, numSamples - offset));
        processChain(slice);
    }
}

void ZorvekProcessor::processChain(juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::ScopedNoDenormals noDenormals;

    const int c = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    const auto switches = readSwitches();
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

    const float targetDbu =
        calibrationTargetDbu(calibrationSourceValue.read(), calibrationLevelValue.read());

    const int nBuf = juce::jmin(bufferedBuffer.getNumChannels(), c);
    if (bufferedActive)
    {
        for (int channel = 0; channel < nBuf; ++channel)
            bufferedBuffer.copyFrom(channel, 0, buffer, channel, 0, n);
        slots.runModelSlot(1,
                           juce::dsp::AudioBlock<float>(bufferedBuffer)
                               .getSubsetChannelBlock(0, (size_t)nBuf)
                               .getSubBlock(0, (size_t)n),
                           targetDbu);
        for (int channel = 0; channel < nBuf; ++channel)
            bufferedDelay.process(channel, bufferedBuffer.getWritePointer(channel), n);
    }

    slots.runModelSlot(0, juce::dsp::AudioBlock<float>(buffer), targetDbu);

    tremolo.setBlockValues(rateValue.read(), waveValue.read(), depthValue.read());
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

void ZorvekProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int mainIn = getBusCount(true) > 0 ? getMainBusNumInputChannels() : 0;
    const bool monoInput = getMainBusNumInputChannels() == 1;
    const int lastChannel = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int channel = mainIn; channel < lastChannel; ++channel)
    {
        if (monoInput)
        {
            if (numSamples > 0 && !buffer.hasBeenCleared())
                buffer.copyFrom(channel, 0, buffer, 0, 0, numSamples);
        }
        else if (!buffer.hasBeenCleared())
        {
            buffer.clear(channel, 0, numSamples);
        }
    }

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        dryDelay.process(channel, buffer.getWritePointer(channel), numSamples);
}

void ZorvekProcessor::resetProcessingState() noexcept
{
    slots.reset();
    tremolo.reset();
    primaryDelay.clear();
    bufferedDelay.clear();
}
} // namespace zorvek

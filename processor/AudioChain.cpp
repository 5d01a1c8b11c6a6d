/*
 * Implements the audio chain's preparation, reset and per-slice processing. prepare first makes
 * the host's rate and block size usable and builds the model slots. It then takes the latency from
 * the slots, sizes the delay lines and work buffers to match, runs two silent warm-up slices and
 * resets. Each slice in processChain sanitises the input, applies any pending reset and consults
 * the silence gate. It then feeds a dry copy, an optional buffered copy and the primary path, and
 * ramps the first two over the last. resetRequested carries an output-guard trip into the next
 * slice, and blockPosition with madeZerosLength track the made-zero flags across the slices of one
 * host block.
 */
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
// Lower bound on the prepared slice length: a host announcing 64 samples still gets 512-sample
// buffers.
constexpr int smallestMaxBlockSize = 512;
// At 48 kHz this gives floor(48000 * 0.01) = 480 ramp samples; at 44.1 kHz, 441.
constexpr double rampSeconds = 0.01;

double usableSampleRate(double sampleRate)
{
    // NaN, infinity, zero and negative rates all fall back to modelSampleRate.
    return std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : modelSampleRate;
}

int preparedBlockSize(int samplesPerBlock)
{
    // For example 256 becomes 512, 1024 stays 1024 and 100000 becomes 16384.
    return juce::jlimit(smallestMaxBlockSize, AudioChain::maxPreparedBlockSize, samplesPerBlock);
}
} // namespace

void AudioChain::prepare(const ChainSpec& spec, const ChainControls& controls)
{
    const double sr = usableSampleRate(spec.sampleRate);
    // Set before anything that is sized from it.
    maxBlockSize = preparedBlockSize(spec.maximumBlockSize);
    // Must precede crossfadeTargetsFor below, so the targets follow the adopted switches and
    // footswitchDecides.
    adoptSwitches(controls.switches);

    tremolo.prepare(sr);

    // A negative channel count becomes 0.
    const int channels = std::max(spec.numChannels, 0);
    slots.prepare({sr, maxBlockSize, channels});
    // Only valid after slots.prepare, because the latency is read from the prepared slots; every
    // delay below is sized from it.
    latency = computeChainLatency(slots.describeLatency());

    dryDelay.prepare(channels, latency.reported);
    dryBuffer.setSize(channels, maxBlockSize);

    // Truncates, so the ramp never exceeds 10 ms.
    const int rampLength = (int)std::floor(sr * rampSeconds);
    dryMix.reset(rampLength);
    primaryDelay.prepare(channels, latency.primaryExtraDelay);
    bufferedDelay.prepare(channels, latency.bufferedExtraDelay);
    bufferedBuffer.setSize(channels, maxBlockSize);

    // Ramps start at their targets here, so a fresh prepare never fades in.
    const auto targets = crossfadeTargetsFor(controls.switches, footswitchDecides);
    dryMix.setCurrentAndTarget(targets.dry);
    bufferedMix.setCurrentAndTarget(targets.buffered);
    bufferedMix.reset(rampLength);

    silenceGate.prepare(sr);
    resetRequested = false;
    // Sized to the largest possible block rather than maxBlockSize, so flags cover the first 16384
    // samples of any host block without allocating on the audio thread.
    madeZeros.assign(static_cast<std::size_t>(maxPreparedBlockSize), 0);

    // Each pass also updates chainLast and footswitchDecides from the controls, which reset does
    // not undo.
    juce::AudioBuffer<float> warmUp(channels, maxBlockSize);
    for (int pass = 0; pass < 2; ++pass)
    {
        warmUp.clear();
        processChain(warmUp, controls);
    }

    // Clears what the warm-up left behind: slot, tremolo and delay state, the gate count, the
    // block position and the flags.
    reset();
}

void AudioChain::reset() noexcept
{
    resetProcessingState();
    dryDelay.clear();
    // Jumping to the target ends any ramp in progress.
    dryMix.setCurrentAndTarget(dryMix.getTarget());
    bufferedMix.setCurrentAndTarget(bufferedMix.getTarget());
    silenceGate.restart();
    resetRequested = false;
    // getMadeZeros is empty until the next block is processed.
    blockPosition = 0;
    madeZerosLength = 0;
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
    // The next processChain compares against these switches, so it sees no change.
    chainLast = switches;
    footswitchDecides = adoptFootswitchDecides(switches, footswitchDecides);
}

void AudioChain::process(juce::AudioBuffer<float>& buffer, const ChainControls& controls) noexcept
{
    // The lambda returns the same reference for every slice.
    processWith(buffer, [&controls]() -> const ChainControls& { return controls; });
}

MadeZeroFlags* AudioChain::claimMadeZeros(int numSamples) noexcept
{
    // Flags exist for the block's samples up to the first slice that no longer fits.
    const bool fits = madeZerosLength == blockPosition
                      && static_cast<std::size_t>(blockPosition + numSamples) <= madeZeros.size();
    // The position advances even on null, so madeZerosLength then lags and every later slice of
    // the block also gets null, keeping the flags contiguous from the block start.
    blockPosition += numSamples;
    if (!fits)
        return nullptr;
    auto* flags = madeZeros.data() + madeZerosLength;
    std::fill(flags, flags + numSamples, MadeZeroFlags{0});
    madeZerosLength += numSamples;
    return flags;
}

void AudioChain::applyTremolo(juce::AudioBuffer<float>& buffer, MadeZeroFlags* made) noexcept
{
    const int c = buffer.getNumChannels();
    // Only the first madeZeroChannels channels have a flag bit.
    const int flaggedChannels = std::min(c, madeZeroChannels);
    auto* const* samples = buffer.getArrayOfWritePointers();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // One gain per sample, shared by all channels.
        const float gain = tremolo.nextGain();
        MadeZeroFlags flags = 0;
        for (int channel = 0; channel < c; ++channel)
        {
            const float before = samples[channel][i];
            const float after = before * gain;
            samples[channel][i] = after;
            // The gain at zero, or a product too small for a float (flushed to zero).
            if (after == 0.0f && (before != 0.0f || gain == 0.0f) && channel < flaggedChannels)
                flags |= madeZeroBit(channel);
        }
        // With no flags the gain still advances, so the tremolo phase is the same either way.
        if (made != nullptr)
            made[i] = flags;
    }
}

void AudioChain::processChain(juce::AudioBuffer<float>& buffer,
                              const ChainControls& controls) noexcept
{
    // Puts the CPU in flush-to-zero mode for the slice, which is how tiny tremolo products become
    // exact zeros.
    const juce::ScopedNoDenormals noDenormals;

    const int c = buffer.getNumChannels();
    const int n = buffer.getNumSamples();

    const auto switches = controls.switches;
    // Compares against chainLast before it is overwritten; swapping these two lines would hide
    // every switch change.
    footswitchDecides = nextFootswitchDecides(switches, chainLast, footswitchDecides);
    chainLast = switches;

    const bool silent = sanitiseInput(buffer);
    // Claimed on every slice, including gated ones, so the block position stays in step.
    MadeZeroFlags* const made = claimMadeZeros(n);

    // A guard trip from the previous slice is applied here, before any processing; the dry path,
    // the ramps and the gate count are untouched.
    if (resetRequested)
    {
        resetRequested = false;
        resetProcessingState();
    }

    // A gated slice returns before the ramp targets are updated or any path or delay runs.
    if (silenceGate.isGated(silent, n))
    {
        buffer.clear();
        if (made != nullptr)
            std::fill(made, made + n, allChannelsMadeZero);
        return;
    }

    const auto targets = crossfadeTargetsFor(switches, footswitchDecides);
    dryMix.setTarget(targets.dry);
    bufferedMix.setTarget(targets.buffered);
    // The buffered path also runs while its mix fades out after the switch goes off, until the mix
    // reaches 0 and stops moving.
    const bool bufferedActive =
        switches.bufferedBypass || bufferedMix.getCurrent() > 0.0f || bufferedMix.isMoving();

    // The work buffers have the prepared channel count; extra channels in the block get no dry
    // copy.
    const int nDry = juce::jmin(dryBuffer.getNumChannels(), c);
    for (int channel = 0; channel < nDry; ++channel)
    {
        // The copy is taken before the primary slot overwrites buffer in place.
        dryBuffer.copyFrom(channel, 0, buffer, channel, 0, n);
        dryDelay.process(channel, dryBuffer.getWritePointer(channel), n);
    }

    const int nBuf = juce::jmin(bufferedBuffer.getNumChannels(), c);
    if (bufferedActive)
    {
        for (int channel = 0; channel < nBuf; ++channel)
            bufferedBuffer.copyFrom(channel, 0, buffer, channel, 0, n);
        // Limits the block to nBuf channels and n samples, because bufferedBuffer is maxBlockSize
        // long.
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

    // Knob values are taken once per slice.
    tremolo.setBlockValues(controls.rateHz, controls.wave, controls.depth);
    applyTremolo(buffer, made);

    // Skipped when the primary path already carries the full latency.
    if (latency.primaryExtraDelay > 0)
        for (int channel = 0; channel < c; ++channel)
            primaryDelay.process(channel, buffer.getWritePointer(channel), n);

    // The tremolo's zeros are the output's only while the primary path alone is heard, undelayed.
    const bool otherPathHeard =
        dryMix.isMoving() || dryMix.getCurrent() > 0.0f
        || (bufferedActive && (bufferedMix.isMoving() || bufferedMix.getCurrent() > 0.0f));
    // Delayed or mixed, the tremolo's zeros no longer line up with the output's, so none are
    // claimed.
    if (made != nullptr && (otherPathHeard || latency.primaryExtraDelay > 0))
        std::fill(made, made + n, MadeZeroFlags{0});

    if (bufferedActive)
        mixToward(buffer, bufferedBuffer, bufferedMix, nBuf, n);
    // The dry path is mixed last, over the result of the buffered mix.
    mixToward(buffer, dryBuffer, dryMix, nDry, n);

    // The reset happens at the start of the next slice, not in this one.
    if (guardOutput(buffer))
        resetRequested = true;
}

void AudioChain::processBypassed(juce::AudioBuffer<float>& buffer) noexcept
{
    // Only the dry delay advances; the primary and buffered state is left as it was.
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        dryDelay.process(channel, buffer.getWritePointer(channel), buffer.getNumSamples());
}
} // namespace zorvek

/*
 * Runs the host's audio callbacks. prepareToPlay hands the format and current controls to the
 * chain, then reports the chain's latency and logs the prepare. processBlock copies a mono input
 * onto the second channel and runs the chain with the controls re-read per slice. It also records
 * input, output, timing and the zeros the chain made. processBlockBypassed fills the output-only
 * channels before handing the buffer to the chain's bypass path.
 */
#include "processor/ZorvekProcessor.h"

namespace zorvek
{
void ZorvekProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    chain.prepare({sampleRate, samplesPerBlock, getTotalNumOutputChannels()}, controls.read());
    // Read after prepare, so the host is told the latency of what that prepare set up.
    const int latency = chain.getChainLatency().reported;
    setLatencySamples(latency);

    // The chain may settle on a rate other than the host's; the mismatch is logged while the
    // diagnostics lock is held.
    const double sr = chain.getSampleRate();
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
                            latency,
                            juce::PluginHostType().getHostDescription());
}

void ZorvekProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto startTicks = juce::Time::getHighResolutionTicks();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    // A mono main input leaves no input signal on channel 1, so channel 0 is copied there and the
    // chain sees the same signal on both; an empty or cleared buffer is left alone.
    if (getMainBusNumInputChannels() == 1 && numChannels > 1 && numSamples > 0
        && !buffer.hasBeenCleared())
        buffer.copyFrom(1, 0, buffer, 0, 0, numSamples);

    diagnostics.recordInputBlock(buffer);

    const int maxBlockSize = chain.getMaxBlockSize();
    // An oversize block is only noted, not refused; processing still goes ahead below.
    if (numSamples > maxBlockSize)
        diagnostics.noteOversizeBlock(numSamples, maxBlockSize);
    // The parameters are read anew for every slice.
    chain.processWith(buffer, [this] { return controls.read(); });

    // The time measured includes the input recording above, from the first tick of the callback.
    diagnostics.recordProcessedBlock(
        buffer,
        juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - startTicks),
        chain.getMadeZeros());
}

void ZorvekProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Channels below mainIn carry input and are left as they are; with no input bus, every output
    // channel is filled.
    const int mainIn = getBusCount(true) > 0 ? getMainBusNumInputChannels() : 0;
    const bool monoInput = getMainBusNumInputChannels() == 1;
    const int lastChannel = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());

    for (int channel = mainIn; channel < lastChannel; ++channel)
    {
        // A mono input is copied onto each output-only channel; otherwise those channels are
        // silenced.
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

    chain.processBypassed(buffer);
}
} // namespace zorvek

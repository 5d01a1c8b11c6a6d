/*
 * Drives whole noise signals through the processor in blocks of chosen sizes and compares the
 * output against other output. That other output is the input delayed by the reported latency, a
 * second processor fed other block sizes, or an untouched processor. Each test builds fresh
 * processors and calls prepareToPlay before any processing. The helpers noise, processInBlocks and
 * expectDelayedCopy come from the test support headers. The fixture keeps JUCE initialised for the
 * test's lifetime.
 */
#include "processor/ZorvekProcessor.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace zorvek
{
namespace
{
using test::expectDelayedCopy;
using test::noise;
using test::processInBlocks;
using test::setParameter;

// The processor as hosts drive it: the reported latency, bus layouts, switches changed from other
// threads, blocks longer than announced, parameter values and the real-time rules of processBlock.
class ProcessorAudioTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// Parameterised by host sample rate, so the latency check runs once at each of four rates.
class LatencyPerRateTest : public ProcessorAudioTest, public ::testing::WithParamInterface<double>
{};

TEST_P(LatencyPerRateTest, BypassedOutputIsTheInputDelayedByTheReportedLatency)
{
    const double sampleRate = GetParam();
    ZorvekProcessor processor;
    // The footswitch on selects the bypassed path, so output must equal input shifted by the
    // latency.
    setParameter(processor, "footswitch", 1.0f);
    processor.prepareToPlay(sampleRate, 480);
    const int latency = processor.getLatencySamples();
    EXPECT_EQ(latency, processor.getChainLatency().reported);
    // Only 48 kHz pins an exact figure. At other rates the latency only has to agree with the
    // chain's reported value.
    if (sampleRate == 48000.0)
    {
        EXPECT_EQ(latency, 16);
    }

    const auto input = noise(2, 6000);
    expectDelayedCopy(processInBlocks(processor, input, 480), input, latency, 0);

    // This processor leaves the footswitch off but is driven through processBlockBypassed in
    // 333-sample blocks, which do not divide 480. It must still give the same delayed copy.
    ZorvekProcessor hostBypassed;
    hostBypassed.prepareToPlay(sampleRate, 480);
    expectDelayedCopy(processInBlocks(hostBypassed, input, 333, true),
                      input,
                      hostBypassed.getLatencySamples(),
                      0);
}

INSTANTIATE_TEST_SUITE_P(SampleRates,
                         LatencyPerRateTest,
                         ::testing::Values(44100.0, 48000.0, 88200.0, 96000.0),
                         ::testing::PrintToStringParamName());

TEST_F(ProcessorAudioTest, MonoInputFeedsBothOutputChannels)
{
    ZorvekProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    // Mono in with stereo out must be accepted. The loop below then requires both output channels
    // to be identical sample by sample.
    ASSERT_TRUE(processor.setBusesLayout(layout));
    processor.prepareToPlay(48000.0, 512);

    auto input = noise(2, 3000);
    const auto processed = processInBlocks(processor, input, 512);
    for (int i = 0; i < processed.getNumSamples(); ++i)
        ASSERT_EQ(processed.getSample(0, i), processed.getSample(1, i)) << i;

    setParameter(processor, "bypass", 1.0f);
    // Prepared again after switching host bypass, then run bypassed in 500-sample blocks.
    processor.prepareToPlay(48000.0, 512);
    const auto bypassed = processInBlocks(processor, input, 500, true);
    expectDelayedCopy(bypassed, input, processor.getLatencySamples(), 0, 0);
}

TEST_F(ProcessorAudioTest, HostBypassFromAnotherThreadDecidesBeforeTheTimerRuns)
{
    ZorvekProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    // Setting bypass on a separate thread and joining it delivers the change off the message
    // thread, before any timer has run to copy it onto the footswitch.
    std::thread([&] { setParameter(processor, "bypass", 1.0f); }).join();

    const auto input = noise(2, 4096);
    const auto output = processInBlocks(processor, input, 512);
    // The footswitch is therefore not the deciding switch, yet the output must already be a
    // delayed copy of the input.
    EXPECT_FALSE(processor.isFootswitchDecisive());
    expectDelayedCopy(output, input, processor.getLatencySamples(), 512);
}

TEST_F(ProcessorAudioTest, OversizeBlockMatchesTheSameSamplesInLegalSlices)
{
    const auto input = noise(2, 6000, 7);
    auto makeProcessor = [] {
        auto processor = std::make_unique<ZorvekProcessor>();
        setParameter(*processor, "depth", 1.0f);
        setParameter(*processor, "wave", 0.8f);
        setParameter(*processor, "rate", 9.0f);
        processor->prepareToPlay(48000.0, 256);
        return processor;
    };

    auto whole = makeProcessor();
    // Prepared for 256 samples yet reporting 512 as the maximum block size. So 2000-sample blocks
    // are oversize and 500-sample blocks are legal. Both processors share identical settings, so
    // any difference comes from how the oversize block is handled.
    EXPECT_EQ(whole->getMaxBlockSize(), 512);
    auto sliced = makeProcessor();
    const auto oversize = processInBlocks(*whole, input, 2000);
    const auto legal = processInBlocks(*sliced, input, 500);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(oversize.getSample(channel, i), legal.getSample(channel, i)) << i;
}

// What the chain makes of an unusable announcement (see its tests) reaches the host and the log.
TEST_F(ProcessorAudioTest, UnusableHostRateIsPreparedAt48kHzAndLogged)
{
    ZorvekProcessor processor;
    // A NaN rate is replaced. The expected 16 samples and 512 block size equal what a 48 kHz,
    // 256-sample preparation gives in the tests above.
    processor.prepareToPlay(std::nan(""), 256);
    EXPECT_EQ(processor.getLatencySamples(), 16);
    EXPECT_EQ(processor.getMaxBlockSize(), 512);
    const auto log = processor.diagnostics.getLogFile().loadFileAsString();
    EXPECT_TRUE(log.contains("WARN  host announced sample rate ")) << log;
    EXPECT_TRUE(log.contains(", preparing at 48000")) << log;
}

TEST_F(ProcessorAudioTest, NonFiniteParameterValuesActAsDefaults)
{
    const auto input = noise(2, 4096, 3);
    ZorvekProcessor reference;
    reference.prepareToPlay(48000.0, 512);
    const auto expected = processInBlocks(reference, input, 512);

    ZorvekProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    // NaN is stored straight into each atomic raw value, bypassing range conversion. The output
    // must still equal the untouched reference bit for bit.
    const float nan = std::nanf("");
    for (const char* id : test::allParameterIds)
        processor.apvts.getRawParameterValue(id)->store(nan);
    const auto output = processInBlocks(processor, input, 512);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(channel, i), expected.getSample(channel, i)) << i;
}

TEST_F(ProcessorAudioTest, ProcessingAllocatesNothingAfterPrepare)
{
    ZorvekProcessor processor;
    processor.prepareToPlay(44100.0, 512);
    auto input = noise(2, 4096);
    juce::MidiBuffer midi;
    // Host automation as the audio thread sees it.
    auto* footswitch = processor.apvts.getRawParameterValue("footswitch");
    auto* buffered = processor.apvts.getRawParameterValue("bufferedBypass");
    // A NaN sample in the input also runs the non-finite input path inside the guarded loop.
    input.setSample(0, 5, std::nanf(""));

    // Allocated before the guard starts counting. Its 1500 samples exceed the 512 announced to
    // prepareToPlay.
    juce::AudioBuffer<float> block(2, 1500);
    test::AllocationGuard guard;
    for (int round = 0; round < 6; ++round)
    {
        // Rounds 2 and 3 flip buffered bypass and then the footswitch through the raw atomics, so
        // the switching paths also run under the guard.
        if (round == 2)
            buffered->store(1.0f);
        if (round == 3)
            footswitch->store(1.0f);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, input, channel, 0, 1500);
        processor.processBlock(block, midi);
        // This buffer refers to block's channel memory for 37 samples instead of owning storage,
        // so building it needs no allocation.
        juce::AudioBuffer<float> small(block.getArrayOfWritePointers(), 2, 0, 37);
        processor.processBlock(small, midi);
        processor.processBlockBypassed(small, midi);
    }
    // Any heap allocation or release during the six rounds fails the test.
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.deallocations(), 0u);
}
} // namespace
} // namespace zorvek

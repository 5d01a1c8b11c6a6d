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
using test::noise;
using test::processInBlocks;
using test::setParameter;

class AudioChainTest : public ::testing::Test
{
protected:
    // The dry path ends exactly latency samples late.
    static void expectDelayedCopy(const juce::AudioBuffer<float>& output,
                                  const juce::AudioBuffer<float>& input,
                                  int latency,
                                  int from,
                                  int inputChannelFor1 = 1)
    {
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            for (int i = from; i < output.getNumSamples(); ++i)
            {
                const int source = channel == 1 ? inputChannelFor1 : channel;
                const float expected = i < latency ? 0.0f : input.getSample(source, i - latency);
                ASSERT_EQ(output.getSample(channel, i), expected)
                    << "channel " << channel << " sample " << i;
            }
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

class LatencyPerRateTest : public AudioChainTest, public ::testing::WithParamInterface<double>
{};

TEST_P(LatencyPerRateTest, BypassedOutputIsTheInputDelayedByTheReportedLatency)
{
    const double sampleRate = GetParam();
    ZorvekProcessor processor;
    setParameter(processor, "footswitch", 1.0f);
    processor.prepareToPlay(sampleRate, 480);
    const int latency = processor.getLatencySamples();
    EXPECT_EQ(latency, processor.getChainLatency().reported);
    if (sampleRate == 48000.0)
    {
        EXPECT_EQ(latency, 16);
    }

    const auto input = noise(2, 6000);
    expectDelayedCopy(processInBlocks(processor, input, 480), input, latency, 0);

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
                         [](const auto& testInfo) { return std::to_string((int)testInfo.param); });

TEST_F(AudioChainTest, MonoInputFeedsBothOutputChannels)
{
    ZorvekProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(juce::AudioChannelSet::mono());
    layout.outputBuses.add(juce::AudioChannelSet::stereo());
    ASSERT_TRUE(processor.setBusesLayout(layout));
    processor.prepareToPlay(48000.0, 512);

    auto input = noise(2, 3000);
    const auto processed = processInBlocks(processor, input, 512);
    for (int i = 0; i < processed.getNumSamples(); ++i)
        ASSERT_EQ(processed.getSample(0, i), processed.getSample(1, i)) << i;

    setParameter(processor, "bypass", 1.0f);
    processor.prepareToPlay(48000.0, 512);
    const auto bypassed = processInBlocks(processor, input, 500, true);
    expectDelayedCopy(bypassed, input, processor.getLatencySamples(), 0, 0);
}

TEST_F(AudioChainTest, FootswitchFadesToTheDrySignalWithinTenMilliseconds)
{
    ZorvekProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    const auto input = noise(2, 9600);
    auto first = processInBlocks(processor, input, 512);

    setParameter(processor, "footswitch", 1.0f);
    juce::AudioBuffer<float> second(input);
    juce::MidiBuffer midi;
    processor.processBlock(second, midi);

    // One 10 ms ramp of 480 samples, then the delayed dry signal: exactly from the next slice of
    // 512 on, and up to rounding in the rest of the slice where the ramp ended.
    const int latency = processor.getLatencySamples();
    juce::AudioBuffer<float> history(2, 2 * 9600);
    for (int channel = 0; channel < 2; ++channel)
    {
        history.copyFrom(channel, 0, input, channel, 0, 9600);
        history.copyFrom(channel, 9600, input, channel, 0, 9600);
    }
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 480; i < 9600; ++i)
        {
            const float dry = history.getSample(channel, 9600 + i - latency);
            if (i < 512)
                ASSERT_NEAR(second.getSample(channel, i), dry, 1e-6f) << i;
            else
                ASSERT_EQ(second.getSample(channel, i), dry) << i;
        }
    EXPECT_NE(second.getSample(0, 10), history.getSample(0, 9600 + 10 - latency));
    EXPECT_GT(first.getMagnitude(0, 9600), 0.0f);
}

TEST_F(AudioChainTest, HostBypassFromAnotherThreadDecidesBeforeTheTimerRuns)
{
    ZorvekProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    std::thread([&] { setParameter(processor, "bypass", 1.0f); }).join();

    const auto input = noise(2, 4096);
    const auto output = processInBlocks(processor, input, 512);
    EXPECT_FALSE(processor.isFootswitchDecisive());
    expectDelayedCopy(output, input, processor.getLatencySamples(), 512);
}

TEST_F(AudioChainTest, SilenceGateEngagesAfterThreeQuartersOfASecondAndReleasesAtOnce)
{
    ZorvekProcessor processor;
    setParameter(processor, "footswitch", 1.0f);
    processor.prepareToPlay(48000.0, 480);
    juce::MidiBuffer midi;

    // 75 silent blocks of 480 samples reach the 36000-sample limit with the last one.
    const float whisper = 5e-8f;
    for (int block = 1; block <= 76; ++block)
    {
        juce::AudioBuffer<float> buffer(2, 480);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), whisper, 480);
        processor.processBlock(buffer, midi);
        const bool gated = block >= 75;
        EXPECT_EQ(buffer.getMagnitude(0, 480) == 0.0f, gated) << "block " << block;
    }

    auto loud = noise(2, 480);
    auto signal = loud;
    processor.processBlock(signal, midi);
    EXPECT_GT(signal.getMagnitude(16, 464), 0.0f);

    juce::AudioBuffer<float> quietAgain(2, 480);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(quietAgain.getWritePointer(channel), whisper, 480);
    processor.processBlock(quietAgain, midi);
    EXPECT_GT(quietAgain.getMagnitude(16, 464), 0.0f);
}

TEST_F(AudioChainTest, OversizeBlockMatchesTheSameSamplesInLegalSlices)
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
    EXPECT_EQ(whole->getMaxBlockSize(), 512);
    auto sliced = makeProcessor();
    const auto oversize = processInBlocks(*whole, input, 2000);
    const auto legal = processInBlocks(*sliced, input, 500);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(oversize.getSample(channel, i), legal.getSample(channel, i)) << i;
}

TEST_F(AudioChainTest, NonFiniteAndHugeInputIsSanitisedOnEveryPath)
{
    struct Row
    {
        const char* name;
        float input, dryOutput;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {"NaN", std::nanf(""), 0.0f},
        {"PlusInfinity", inf, 64.0f},
        {"MinusInfinity", -inf, -64.0f},
        {"Hundred", 100.0f, 64.0f},
        {"HugeNegative", -1e30f, -64.0f},
        {"Legal", 0.5f, 0.5f},
    };

    for (const bool bypassed : {false, true})
        for (const auto& row : rows)
        {
            ZorvekProcessor processor;
            setParameter(processor, "footswitch", bypassed ? 1.0f : 0.0f);
            processor.prepareToPlay(48000.0, 512);
            auto input = noise(2, 2048);
            for (const int i : {100, 101, 700, 1500})
                for (int channel = 0; channel < 2; ++channel)
                    input.setSample(channel, i, row.input);

            const auto output = processInBlocks(processor, input, 512);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_TRUE(std::isfinite(output.getSample(channel, i)))
                        << row.name << " " << i;
            if (bypassed)
            {
                EXPECT_EQ(output.getSample(0, 700 + processor.getLatencySamples()), row.dryOutput)
                    << row.name;
            }
        }
}

TEST_F(AudioChainTest, NonFiniteParameterValuesActAsDefaults)
{
    const auto input = noise(2, 4096, 3);
    ZorvekProcessor reference;
    reference.prepareToPlay(48000.0, 512);
    const auto expected = processInBlocks(reference, input, 512);

    ZorvekProcessor processor;
    processor.prepareToPlay(48000.0, 512);
    const float nan = std::nanf("");
    for (const char* id : test::allParameterIds)
        processor.apvts.getRawParameterValue(id)->store(nan);
    const auto output = processInBlocks(processor, input, 512);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ(output.getSample(channel, i), expected.getSample(channel, i)) << i;
}

TEST_F(AudioChainTest, InvalidPreparationFallsBackTo48kHzAndCapsTheBlockSize)
{
    struct Row
    {
        const char* name;
        double sampleRate;
        int blockSize;
        int expectedMaxBlock;
    };
    const Row rows[] = {
        {"NaNRate", std::nan(""), 256, 512},
        {"InfiniteRate", std::numeric_limits<double>::infinity(), 1024, 1024},
        {"ZeroRate", 0.0, 512, 512},
        {"NegativeRate", -44100.0, 512, 512},
        {"NegativeBlock", 48000.0, -7, 512},
        {"AbsurdBlock", 48000.0, 1 << 30, ZorvekProcessor::maxPreparedBlockSize},
    };
    for (const auto& row : rows)
    {
        ZorvekProcessor processor;
        setParameter(processor, "footswitch", 1.0f);
        processor.prepareToPlay(row.sampleRate, row.blockSize);
        EXPECT_EQ(processor.getMaxBlockSize(), row.expectedMaxBlock) << row.name;
        EXPECT_EQ(processor.getLatencySamples(), 16) << row.name;

        const auto input = noise(2, 2000);
        const auto output = processInBlocks(processor, input, 2000);
        expectDelayedCopy(output, input, 16, 480);
    }
}

TEST_F(AudioChainTest, ProcessingAllocatesNothingAfterPrepare)
{
    ZorvekProcessor processor;
    processor.prepareToPlay(44100.0, 512);
    auto input = noise(2, 4096);
    juce::MidiBuffer midi;
    // Host automation as the audio thread sees it.
    auto* footswitch = processor.apvts.getRawParameterValue("footswitch");
    auto* buffered = processor.apvts.getRawParameterValue("bufferedBypass");
    input.setSample(0, 5, std::nanf(""));

    juce::AudioBuffer<float> block(2, 1500);
    test::AllocationGuard guard;
    for (int round = 0; round < 6; ++round)
    {
        if (round == 2)
            buffered->store(1.0f);
        if (round == 3)
            footswitch->store(1.0f);
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, input, channel, 0, 1500);
        processor.processBlock(block, midi);
        juce::AudioBuffer<float> small(block.getArrayOfWritePointers(), 2, 0, 37);
        processor.processBlock(small, midi);
        processor.processBlockBypassed(small, midi);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.deallocations(), 0u);
}
} // namespace
} // namespace zorvek

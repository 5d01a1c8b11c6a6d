// The chain's own silence in the support log: the tremolo at zero and the silence gate make exact
// zeros that are no dropout, while zeros the chain did not make still count as holes.

#include "processor/AudioChain.h"
#include "processor/ZorvekProcessor.h"
#include "processor/diagnostics/AudioDiagnostics.h"
#include "processor/parameters/ParameterIds.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/processor/StandInModels.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <BinaryData.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

namespace zorvek
{
namespace
{
/** Both slots as a stand-in that doubles its input: no latency, no cost, zeros stay zeros. */
struct DoublingStandIns
{
    std::string document = test::shapeDocument(1, 1);
    float weight = 0.0f;
    std::array<EmbeddedModel, 2> entries{{{"Primary", document.c_str(), &weight, 1},
                                          {"BufferedBypass", document.c_str(), &weight, 1}}};
};

/** Knob positions, normalised as presets and hosts give them. */
struct KnobSetting
{
    std::string name;
    float rate;
    float wave;
    float depth;
};

/** The embedded factory presets, then every corner of the three knobs' ranges. */
std::vector<KnobSetting> factoryPresetsAndKnobExtremes()
{
    std::vector<KnobSetting> settings;
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const std::string name = BinaryData::namedResourceList[i];
        if (!name.ends_with("_preset"))
            continue;
        int size = 0;
        const char* data = BinaryData::getNamedResource(name.c_str(), size);
        const auto params = nlohmann::json::parse(data, data + size).at("params");
        settings.push_back({name,
                            params.at("rate").get<float>(),
                            params.at("wave").get<float>(),
                            params.at("depth").get<float>()});
    }
    for (int corner = 0; corner < 8; ++corner)
    {
        const auto at = [corner](int bit) { return (corner >> bit) & 1 ? 1.0f : 0.0f; };
        settings.push_back({"rate" + std::to_string((int)at(0)) + "wave"
                                + std::to_string((int)at(1)) + "depth" + std::to_string((int)at(2)),
                            at(0),
                            at(1),
                            at(2)});
    }
    return settings;
}

void applyKnobs(ZorvekProcessor& processor, const KnobSetting& setting)
{
    processor.apvts.getParameter(ParameterIds::rate)->setValueNotifyingHost(setting.rate);
    processor.apvts.getParameter(ParameterIds::wave)->setValueNotifyingHost(setting.wave);
    processor.apvts.getParameter(ParameterIds::depth)->setValueNotifyingHost(setting.depth);
}

/** A steady 220 Hz sine, the right channel a quarter period behind the left. */
class SteadySine
{
public:
    explicit SteadySine(double sampleRate)
        : step(2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate)
    {}

    void fill(juce::AudioBuffer<float>& block)
    {
        for (int i = 0; i < block.getNumSamples(); ++i, phase += step)
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                block.setSample(
                    channel,
                    i,
                    0.5f
                        * (float)std::sin(phase - channel * 0.5 * juce::MathConstants<double>::pi));
    }

private:
    double step;
    double phase = 0.0;
};

/** The log's WARN lines that report anything but late blocks: a test machine that is busy may
    make a block late, which says nothing about the signal. */
std::vector<std::string> warnLinesAboutTheSignal(const juce::File& log)
{
    static const std::regex counted(R"((changes|oversize|bad|clicks|holes) (\d+))");
    std::vector<std::string> found;
    for (const auto& line : juce::StringArray::fromLines(log.loadFileAsString()))
    {
        const std::string text = line.toStdString();
        if (text.find("] WARN  ") == std::string::npos)
            continue;
        for (std::sregex_iterator it(text.begin(), text.end(), counted), end; it != end; ++it)
            if ((*it)[2] != "0")
            {
                found.push_back(text);
                break;
            }
    }
    return found;
}

/** Plays the sine through processBlock for about the given seconds, each second in blocks of one
    size and followed by one diagnostics report, with a new block size every second (the first block
    of a period never counts as a size change). */
void playSeconds(ZorvekProcessor& processor, double sampleRate, int seconds)
{
    constexpr std::array blockSizes{32, 2048, 48, 1024, 100, 512, 333, 64, 480, 128, 1000, 256};
    SteadySine sine(sampleRate);
    juce::AudioBuffer<float> block(2, *std::max_element(blockSizes.begin(), blockSizes.end()));
    juce::MidiBuffer midi;
    for (int second = 0; second < seconds; ++second)
    {
        const int blockSize = blockSizes[(std::size_t)second % blockSizes.size()];
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, 0, blockSize);
        for (int done = 0; done < (int)sampleRate; done += blockSize)
        {
            sine.fill(view);
            processor.processBlock(view, midi);
        }
        processor.diagnostics.timerCallback();
    }
}

class FactorySettingsLog : public testing::TestWithParam<double>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    test::ScopedTemporaryHome home;
};

// Every factory preset and every knob extreme, a minute each on a steady sine, with blocks of 32
// to 2048 samples: the tremolo's silence at full depth makes no WARN line.
TEST_P(FactorySettingsLog, NoSettingWarnsOnASteadySine)
{
    const double sampleRate = GetParam();
    const DoublingStandIns standIns;
    for (const auto& setting : factoryPresetsAndKnobExtremes())
    {
        ZorvekProcessor processor;
        processor.setModelTable(standIns.entries);
        applyKnobs(processor, setting);
        processor.prepareToPlay(sampleRate, 2048);
        playSeconds(processor, sampleRate, 60);
        processor.releaseResources();
        const auto warnings = warnLinesAboutTheSignal(processor.diagnostics.getLogFile());
        EXPECT_TRUE(warnings.empty()) << setting.name << ": " << warnings.front();
        processor.diagnostics.getLogFile().deleteFile();
    }
}

INSTANTIATE_TEST_SUITE_P(SampleRates,
                         FactorySettingsLog,
                         testing::Values(44100.0, 48000.0, 96000.0),
                         [](const auto& row) { return std::to_string((int)row.param) + "Hz"; });

// The shipped models and the Helicopter Chop preset, as the user heard them.
TEST(MadeZerosThroughTheRealModels, HelicopterChopWritesNoWarnLine)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const test::ScopedTemporaryHome home;
    const auto presets = factoryPresetsAndKnobExtremes();
    const auto chop = std::find_if(presets.begin(), presets.end(), [](const KnobSetting& setting) {
        return setting.name == "helicopter_chop_preset";
    });
    ASSERT_NE(chop, presets.end());
    for (const double sampleRate : {48000.0, 44100.0})
    {
        ZorvekProcessor processor;
        applyKnobs(processor, *chop);
        processor.prepareToPlay(sampleRate, 2048);
        playSeconds(processor, sampleRate, 6);
        const auto warnings = warnLinesAboutTheSignal(processor.diagnostics.getLogFile());
        EXPECT_TRUE(warnings.empty()) << sampleRate << ": " << warnings.front();
        processor.diagnostics.getLogFile().deleteFile();
    }
}

/** Holes in the output as the diagnostics count them, with the given flags. */
std::int64_t outputHoles(const juce::AudioBuffer<float>& output, MadeZeros flags)
{
    const test::TemporaryFolder folder;
    AudioDiagnostics diagnostics("Zorvek", folder.get());
    diagnostics.recordProcessedBlock(output, 0.0, flags);
    const auto stats = diagnostics.peekInterval();
    return stats.holes[2] + stats.holes[3];
}

class ChainMadeZeros : public testing::Test
{
protected:
    void prepare(int blockSize)
    {
        chain.setModelTable(standIns.entries);
        chain.prepare({48000.0, blockSize, 2}, controls);
    }

    DoublingStandIns standIns;
    AudioChain chain;
    // Helicopter Chop's wave and depth: once the smoothed gain has decayed into the range a float
    // no longer holds (about 86 ms), the low half of the square is exact zeros.
    ChainControls controls{4.0f, 1.0f, 1.0f, lineLevelDbu, {}};
};

// The chain's zeros would be holes by the plain rule; flagged, they are none. Zeros put into the
// output afterwards, where the tremolo is loud, still count.
TEST_F(ChainMadeZeros, ZerosInjectedIntoTheOutputStillCount)
{
    // The first period: full gain for 125 ms, then the low half.
    prepare(16384);
    juce::AudioBuffer<float> block(2, 16384);
    SteadySine(48000.0).fill(block);
    chain.process(block, controls);
    const auto made = chain.getMadeZeros();
    ASSERT_EQ(made.size(), 16384u);
    const std::vector<MadeZeroFlags> flags(made.begin(), made.end());

    EXPECT_GT(outputHoles(block, {}), 0) << "the tremolo made no zero runs";
    EXPECT_EQ(outputHoles(block, flags), 0);

    for (int channel = 0; channel < 2; ++channel)
        block.clear(channel, 1000, 40);
    EXPECT_EQ(outputHoles(block, flags), 2);
}

// A long host block, sliced: the slice the silence gate clears lies between slices with output,
// and its zeros are the chain's own.
TEST_F(ChainMadeZeros, TheSilenceGatesClearedSlicesAreFlagged)
{
    prepare(512);
    controls.depth = 0.0f;
    juce::AudioBuffer<float> block(2, 1536);
    // Below the silence threshold but not zero: the stand-in's output is not zero either.
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(block.getWritePointer(channel), 1e-8f, 1536);
    // The 0.75 s limit is then reached in the next block's second slice.
    const int silentBlocks = 23;
    ASSERT_GT(36000 - silentBlocks * 1536, 512);
    ASSERT_LE(36000 - silentBlocks * 1536, 1024);
    for (int i = 0; i < silentBlocks; ++i)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(block.getWritePointer(channel), 1e-8f, 1536);
        chain.process(block, controls);
    }

    // 512 samples processed, 512 cleared, then signal again.
    for (int channel = 0; channel < 2; ++channel)
    {
        juce::FloatVectorOperations::fill(block.getWritePointer(channel), 1e-8f, 1024);
        juce::FloatVectorOperations::fill(block.getWritePointer(channel, 1024), 0.25f, 512);
    }
    chain.process(block, controls);
    const auto made = chain.getMadeZeros();
    ASSERT_EQ(made.size(), 1536u);
    const std::vector<MadeZeroFlags> flags(made.begin(), made.end());
    EXPECT_EQ(flags[600], allChannelsMadeZero);
    EXPECT_EQ(outputHoles(block, {}), 2);
    EXPECT_EQ(outputHoles(block, flags), 0);
}

// Marking the zeros leaves every output sample what the chain's arithmetic makes of it (here the
// doubled input times the tremolo's gain), and allocates nothing.
TEST_F(ChainMadeZeros, TheProcessorsOutputIsUnchangedAndAllocationFree)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    ZorvekProcessor processor;
    processor.setModelTable(standIns.entries);
    test::setParameter(processor, ParameterIds::rate, 2.0f);
    test::setParameter(processor, ParameterIds::wave, 1.0f);
    test::setParameter(processor, ParameterIds::depth, 1.0f);
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> input(2, 48000);
    SteadySine(48000.0).fill(input);

    juce::AudioBuffer<float> output(input);
    juce::MidiBuffer midi;
    {
        test::AllocationGuard guard;
        for (int offset = 0; offset < 48000; offset += 1000)
        {
            juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), 2, offset, 1000);
            processor.processBlock(view, midi);
        }
        EXPECT_EQ(guard.allocations(), 0u);
    }

    // The chain flushes denormal results to zero.
    const juce::ScopedNoDenormals noDenormals;
    TremoloOscillator tremolo;
    tremolo.prepare(48000.0);
    tremolo.setBlockValues(test::valueOf(processor, ParameterIds::rate), 1.0f, 1.0f);
    int zeros = 0;
    for (int i = 0; i < 48000; ++i)
    {
        const float gain = tremolo.nextGain();
        for (int channel = 0; channel < 2; ++channel)
        {
            ASSERT_EQ(output.getSample(channel, i), (2.0f * input.getSample(channel, i)) * gain)
                << i;
            zeros += output.getSample(channel, i) == 0.0f ? 1 : 0;
        }
    }
    EXPECT_GT(zeros, 1000);
}
} // namespace
} // namespace zorvek

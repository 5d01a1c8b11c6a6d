// Zorvek.clap against Zorvek.vst3 of the same variant, the VST3 hosted by JUCE's own VST3 hosting:
// the same input and the same parameter changes at the same samples give the same audio.

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/plugin/ParameterByName.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <numbers>

namespace zorvek::test
{
namespace
{
/** A change of one parameter at one sample of a block, in the parameter's own range. */
struct Change
{
    std::uint32_t frame;
    const char* parameterId;
    double plain;
};

class ClapMatchesVst3 : public ::testing::TestWithParam<BuiltVariant>
{
protected:
    void SetUp() override
    {
        if (!cpuRuns(GetParam()))
            GTEST_SKIP() << "CPU lacks AVX2/FMA";
    }

    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P(ClapMatchesVst3, SameAudioForTheSameInputAndParameterChanges)
{
    constexpr double sampleRate = 44100.0;
    constexpr std::uint32_t maxFrames = 256;

    // The VST3, through JUCE's hosting.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, GetParam().vst3);
    ASSERT_EQ(types.size(), 1);
    juce::String error;
    auto vst3 = format.createInstanceFromDescription(*types[0], sampleRate, maxFrames, error);
    ASSERT_NE(vst3, nullptr) << error;
    vst3->prepareToPlay(sampleRate, static_cast<int>(maxFrames));

    // The CLAP module.
    ClapModule module(GetParam().clap);
    ASSERT_TRUE(module.loaded());
    TestHost host;
    Instance clap(module, host);
    ASSERT_TRUE(clap.initialised);
    ASSERT_TRUE(clap.plugin->activate(clap.plugin, sampleRate, 1, maxFrames));

    // A plain value reaches the VST3 through the parameter's own text: the CLAP side writes it, the
    // hosted VST3 parameter (found by its name) reads it back as its normalised value.
    const auto applyToVst3 = [&](const Change& change) {
        const auto id = clap::parameterIdHash(change.parameterId);
        juce::String name;
        for (std::uint32_t i = 0; i < clap.params->count(clap.plugin); ++i)
        {
            clap_param_info info{};
            if (clap.params->get_info(clap.plugin, i, &info) && info.id == id)
                name = info.name;
        }
        ASSERT_TRUE(name.isNotEmpty()) << change.parameterId;
        char text[256] = {};
        ASSERT_TRUE(clap.params->value_to_text(clap.plugin, id, change.plain, text, sizeof(text)));
        auto* parameter = findParameter(*vst3, name);
        ASSERT_NE(parameter, nullptr) << change.parameterId;
        parameter->setValueNotifyingHost(parameter->getValueForText(juce::String::fromUTF8(text)));
    };

    Block block(2, 2, maxFrames, false);
    juce::AudioBuffer<float> vst3Buffer(2, static_cast<int>(maxFrames));
    juce::MidiBuffer midi;
    std::int64_t position = 0;
    float largestDifference = 0.0f;
    float largestOutput = 0.0f;
    for (int b = 0; b < 300; ++b)
    {
        const auto frames = b % 7 == 3 ? 97u : maxFrames;
        std::vector<Change> changes;
        if (b % 10 == 2)
            changes = {{5, "rate", 1.0 + b / 20.0},
                       {frames / 2, "depth", 0.3 + b / 1000.0},
                       {frames - 1, "wave", b / 300.0}};
        if (b == 150)
            changes.push_back({64, "calibrationLevel", 20.0});

        for (std::size_t c = 0; c < 2; ++c)
            for (std::uint32_t n = 0; n < frames; ++n)
            {
                const auto x = static_cast<double>(position + n) / sampleRate;
                const auto frequency = c == 0 ? 196.0 : 330.0;
                const auto sample =
                    static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * frequency * x));
                block.inputs[c][n] = sample;
                vst3Buffer.setSample(static_cast<int>(c), static_cast<int>(n), sample);
            }

        // CLAP: events inside the block.
        EventList in;
        EventList out;
        for (const auto& change : changes)
            in.addValue(clap::parameterIdHash(change.parameterId), change.plain, change.frame);
        auto p = block.process(frames, in, out);
        ASSERT_EQ(clap.plugin->process(clap.plugin, &p), CLAP_PROCESS_CONTINUE);

        // VST3: the block cut at the same samples, each change sent before its part.
        std::uint32_t done = 0;
        const auto run = [&](std::uint32_t end) {
            if (end <= done)
                return;
            juce::AudioBuffer<float> part(vst3Buffer.getArrayOfWritePointers(),
                                          2,
                                          static_cast<int>(done),
                                          static_cast<int>(end - done));
            vst3->processBlock(part, midi);
            done = end;
        };
        for (const auto& change : changes)
        {
            run(change.frame);
            applyToVst3(change);
        }
        run(frames);

        for (std::size_t c = 0; c < 2; ++c)
            for (std::uint32_t n = 0; n < frames; ++n)
            {
                const auto expected =
                    vst3Buffer.getSample(static_cast<int>(c), static_cast<int>(n));
                largestDifference =
                    std::max(largestDifference, std::abs(block.outputs[c][n] - expected));
                largestOutput = std::max(largestOutput, std::abs(expected));
            }
        position += frames;
    }
    EXPECT_LE(largestDifference, 1e-6f);
    EXPECT_GT(largestOutput, 0.01f) << "the comparison saw sound";

    clap.plugin->deactivate(clap.plugin);
    vst3->releaseResources();
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClapMatchesVst3);
INSTANTIATE_TEST_SUITE_P(Variants,
                         ClapMatchesVst3,
                         ::testing::ValuesIn(builtVariants(true, true)),
                         rowName);
} // namespace
} // namespace zorvek::test

// The CLAP module against the processor driven directly, the way JUCE's VST3 client drives it:
// the same input and the same parameter changes at the same samples give the same audio.

#include "ClapTestHost.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <numbers>

// The product code linked into this executable.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace zorvek::test
{
namespace
{
// One parameter change at a sample of the block. The CLAP side sends plain as it is, while
// processDirectly converts it to 0..1 through the parameter's own range.
struct Change
{
    std::uint32_t frame;
    const char* parameterId;
    double plain;
};

// A linear search over the processor's parameters that skips any that are not
// RangedAudioParameter. A nullptr result makes processDirectly drop that change without a word.
juce::RangedAudioParameter* findParameter(juce::AudioProcessor& processor, const char* parameterId)
{
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            if (ranged->getParameterID() == parameterId)
                return ranged;
    return nullptr;
}

/** Runs one block through the processor, cut at each change as the CLAP layer cuts it. */
void processDirectly(juce::AudioProcessor& processor,
                     std::vector<std::vector<float>>& channels,
                     std::uint32_t frames,
                     const std::vector<Change>& changes)
{
    // The AudioBuffer slices below refer to these pointers rather than copying, so processBlock
    // writes its output back into the caller's channels.
    std::vector<float*> pointers;
    for (auto& channel : channels)
        pointers.push_back(channel.data());
    juce::MidiBuffer midi;
    std::uint32_t position = 0;
    // Processes frames [position, end) as one sub-block. An end at or before position does
    // nothing, so a change at frame 0 or two changes at one frame never give an empty block.
    const auto run = [&](std::uint32_t end) {
        if (end <= position)
            return;
        juce::AudioBuffer<float> buffer(pointers.data(),
                                        static_cast<int>(pointers.size()),
                                        static_cast<int>(position),
                                        static_cast<int>(end - position));
        processor.processBlock(buffer, midi);
        position = end;
    };
    // Changes must come in ascending frame order: the audio before each change is run first, so
    // the new value holds from exactly its frame. Example: changes at 5, 128 and 255 of 256 frames
    // give slices 0–5, 5–128, 128–255 and 255–256.
    for (const auto& change : changes)
    {
        run(change.frame);
        if (auto* parameter = findParameter(processor, change.parameterId))
            parameter->setValueNotifyingHost(
                parameter->convertTo0to1(static_cast<float>(change.plain)));
    }
    // The rest of the block after the last change, or the whole block when there are no changes.
    run(frames);
}

TEST(ClapMatchesProcessor, SameAudioForTheSameInputAndParameterChanges)
{
#ifndef ZORVEK_CLAP_REFERENCE_MODULE
    GTEST_SKIP() << "no CLAP module of this executable's variant";
#else
    // The avx2 build is only run on a CPU that reports both AVX2 and FMA.
    if (std::string(ZORVEK_CLAP_REFERENCE_VARIANT) == "avx2"
        && !(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")))
        GTEST_SKIP() << "CPU lacks AVX2/FMA";

    // Declared first, so JUCE stays initialised until after the module, the instance and the
    // reference processor are destroyed.
    const juce::ScopedJuceInitialiser_GUI juce;
    ClapModule module(ZORVEK_CLAP_REFERENCE_MODULE);
    ASSERT_TRUE(module.loaded());
    TestHost host;
    Instance instance(module, host);
    ASSERT_TRUE(instance.initialised);

    constexpr double sampleRate = 44100.0;
    constexpr std::uint32_t maxFrames = 256;
    std::unique_ptr<juce::AudioProcessor> reference(createPluginFilter());
    reference->enableAllBuses();
    reference->setRateAndBufferSizeDetails(sampleRate, static_cast<int>(maxFrames));
    // The same rate and block limit as the CLAP activate call below, which allows 1 to 256 frames.
    reference->prepareToPlay(sampleRate, static_cast<int>(maxFrames));
    ASSERT_TRUE(instance.plugin->activate(instance.plugin, sampleRate, 1, maxFrames));

    Block block(2, 2, maxFrames, false);
    std::vector<std::vector<float>> direct(2, std::vector<float>(maxFrames));
    std::int64_t position = 0;
    float largestDifference = 0.0f;
    float largestOutput = 0.0f;
    for (int b = 0; b < 200; ++b)
    {
        // Blocks 3, 10, 17 and so on have 97 frames, so shorter blocks and odd split points are
        // covered.
        const auto frames = b % 7 == 3 ? 97u : maxFrames;
        std::vector<Change> changes;
        // Example for b = 12 with 256 frames: rate 1.6 at frame 5, depth 0.33 at 128, wave 0.06 at
        // 255.
        if (b % 10 == 2)
            changes = {{5, "rate", 1.0 + b / 20.0},
                       {frames / 2, "depth", 0.3 + b / 400.0},
                       {frames - 1, "wave", b / 200.0}};
        if (b == 120)
            changes.push_back({17, "bypass", 1.0});
        // Block 150 has 97 frames (150 % 7 == 3), so bypass turns off at frame 200 % 97 = 6.
        if (b == 150)
            changes.push_back({200 % frames, "bypass", 0.0});

        for (std::size_t c = 0; c < 2; ++c)
            for (std::uint32_t n = 0; n < frames; ++n)
            {
                // Time comes from the running position, so each sine continues across blocks
                // without a jump.
                const auto x = static_cast<double>(position + n) / sampleRate;
                const auto sample = static_cast<float>(
                    0.4 * std::sin(2.0 * std::numbers::pi * (c == 0 ? 196.0 : 330.0) * x));
                block.inputs[c][n] = sample;
                direct[c][n] = sample;
            }

        EventList in;
        EventList out;
        for (const auto& change : changes)
            in.addValue(clap::parameterIdHash(change.parameterId), change.plain, change.frame);
        auto p = block.process(frames, in, out);
        ASSERT_EQ(instance.plugin->process(instance.plugin, &p), CLAP_PROCESS_CONTINUE);
        processDirectly(*reference, direct, frames, changes);

        for (std::size_t c = 0; c < 2; ++c)
            for (std::uint32_t n = 0; n < frames; ++n)
            {
                largestDifference =
                    std::max(largestDifference, std::abs(block.outputs[c][n] - direct[c][n]));
                largestOutput = std::max(largestOutput, std::abs(direct[c][n]));
            }
        position += frames;
    }
    EXPECT_LE(largestDifference, 1e-6f);
    // Guards against both sides agreeing only because both are silent.
    EXPECT_GT(largestOutput, 0.01f) << "the comparison saw sound";

    instance.plugin->deactivate(instance.plugin);
    reference->releaseResources();
#endif
}
} // namespace
} // namespace zorvek::test

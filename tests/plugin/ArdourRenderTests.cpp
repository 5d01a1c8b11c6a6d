// Zorvek.vst3 as Ardour rendered it, against the same module rendered here through JUCE's VST3
// hosting. The Ardour stage (tests/host/ardour/run.sh) makes the renders, then runs this test with
// ZORVEK_ARDOUR_RENDERS (its output folder) and ZORVEK_ARDOUR_VARIANT set; without them there is
// nothing to compare, so the test is disabled in ordinary runs.

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ParameterByName.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zorvek::test
{
namespace
{
// Ardour's bounce runs the track in chunks of this many samples, then as many silent samples as
// the latency it compensates, whose output it keeps in place of the first ones.
constexpr int ardourBounceChunk = 8192;
constexpr int numChannels = 2;
// The same module, input and block sizes: anything above float rounding is a real difference.
constexpr float tolerance = 1.0e-6f;

using Planar = std::vector<std::vector<float>>;

/** What the session script wrote beside each render. */
struct RenderInfo
{
    double sampleRate = 0.0;
    int frames = 0;
    int latency = -1;
    std::map<std::string, float> parameters;
};

RenderInfo readInfo(const std::filesystem::path& file)
{
    RenderInfo info;
    std::ifstream in(file);
    EXPECT_TRUE(in.good()) << file;
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "rate")
            fields >> info.sampleRate;
        else if (key == "frames")
            fields >> info.frames;
        else if (key == "latency")
            fields >> info.latency;
        else if (key == "parameter")
        {
            const auto rest = line.substr(key.size() + 1);
            const auto equals = rest.rfind('=');
            info.parameters[rest.substr(0, equals)] = std::stof(rest.substr(equals + 1));
        }
    }
    return info;
}

/** A raw little-endian float32 file holding one channel after the other. */
Planar readPlanar(const std::filesystem::path& file, int frames)
{
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::filesystem::file_size(file), sizeof(float) * numChannels * frames) << file;
    Planar channels(numChannels, std::vector<float>(static_cast<std::size_t>(frames)));
    for (auto& channel : channels)
        in.read(reinterpret_cast<char*>(channel.data()),
                static_cast<std::streamsize>(sizeof(float) * channel.size()));
    return channels;
}

/** The largest difference between a[n] and b[n + offsetInB] over all of a. */
float largestDifference(const Planar& a, const Planar& b, int offsetInB = 0)
{
    float largest = 0.0f;
    for (std::size_t c = 0; c < a.size(); ++c)
        for (std::size_t n = 0; n < a[c].size(); ++n)
            largest = std::max(largest, std::abs(a[c][n] - b[c][n + std::size_t(offsetInB)]));
    return largest;
}

/** The input through the module, chunked as Ardour's bounce chunks it, followed by the latency's
    worth of silence; returns every output sample. */
Planar renderHere(juce::AudioPluginInstance& instance, const Planar& input, int latency)
{
    const int frames = static_cast<int>(input[0].size());
    Planar output(numChannels, std::vector<float>(std::size_t(frames + latency)));
    juce::AudioBuffer<float> buffer(numChannels, ardourBounceChunk);
    juce::MidiBuffer midi;
    for (int start = 0; start < frames + latency;)
    {
        const int chunk =
            start < frames ? std::min(ardourBounceChunk, frames - start) : frames + latency - start;
        buffer.setSize(numChannels, chunk, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < chunk; ++i)
                buffer.setSample(c,
                                 i,
                                 start + i < frames ? input[std::size_t(c)][std::size_t(start + i)]
                                                    : 0.0f);
        instance.processBlock(buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            std::copy_n(buffer.getReadPointer(c), chunk, output[std::size_t(c)].begin() + start);
        start += chunk;
    }
    return output;
}

TEST(ArdourRenderTest, DISABLED_MatchesThisHostsRenderWithTheLatencyArdourCompensates)
{
    const char* folderName = std::getenv("ZORVEK_ARDOUR_RENDERS");
    const char* variantName = std::getenv("ZORVEK_ARDOUR_VARIANT");
    ASSERT_NE(folderName, nullptr) << "ZORVEK_ARDOUR_RENDERS is not set";
    ASSERT_NE(variantName, nullptr) << "ZORVEK_ARDOUR_VARIANT is not set";
    const std::filesystem::path folder(folderName);
    const auto variants = builtVariants(false, true);
    const auto variant =
        std::find_if(variants.begin(), variants.end(), [&](const BuiltVariant& candidate) {
            return std::string(candidate.name) == variantName;
        });
    ASSERT_NE(variant, variants.end()) << "no VST3 of the variant " << variantName;

    // Saving and reopening kept what Ardour set and what it compensates.
    const auto created = readInfo(folder / "create.txt");
    const auto reopened = readInfo(folder / "reopen.txt");
    ASSERT_GT(created.frames, 0);
    EXPECT_EQ(reopened.parameters, created.parameters);
    EXPECT_EQ(reopened.latency, created.latency);
    EXPECT_EQ(created.parameters.size(), 6u);

    const auto known = readPlanar(folder / "known.f32", created.frames);
    const auto first = readPlanar(folder / "create.f32", created.frames);
    const auto second = readPlanar(folder / "reopen.f32", created.frames);
    EXPECT_LE(largestDifference(first, second), tolerance) << "render after reopening";

    const juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, variant->vst3);
    ASSERT_EQ(types.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription(
        *types[0], created.sampleRate, ardourBounceChunk, error);
    ASSERT_NE(instance, nullptr) << error;
    for (const auto& [name, value] : created.parameters)
    {
        auto* parameter = findParameter(*instance, name);
        ASSERT_NE(parameter, nullptr) << name;
        parameter->setValue(value);
    }
    instance->prepareToPlay(created.sampleRate, ardourBounceChunk);
    // The module announces its latency for this rate through the run loop.
    pumpMessagesUntil([&] { return instance->getLatencySamples() == created.latency; }, 2000);
    ASSERT_EQ(instance->getLatencySamples(), created.latency) << "the latency Ardour compensated";

    const auto here = renderHere(*instance, known, created.latency);
    instance->releaseResources();
    EXPECT_LE(largestDifference(first, here, created.latency), tolerance)
        << "Ardour's render against this host's, shifted by the reported latency";
    // Silence would match at any shift.
    EXPECT_GT(largestDifference(first, Planar(numChannels, std::vector<float>(first[0].size()))),
              0.05f);
}
} // namespace
} // namespace zorvek::test

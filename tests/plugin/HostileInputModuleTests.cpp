// The processor's hostile host states and calibration files, run again through the built modules as
// a host meets them: the VST3 through JUCE's hosting, the CLAP through its state extension. Each
// must return within a second, and either leave the state as it was with a note in the log or read
// as the well-formed block it amounts to; CLAP's state.load says which.

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/plugin/ParameterByName.h"
#include "tests/processor/CalibrationTestFolder.h"
#include "tests/processor/HostileInputs.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <tuple>

namespace zorvek::test
{
namespace
{
constexpr auto timeLimit = hangLimit(std::chrono::seconds(1));

/** The host's state of a hosted VST3: JUCE keeps the component's block in base64 inside XML. */
juce::MemoryBlock hostStateWithComponentBlock(const std::vector<char>& componentBlock)
{
    juce::XmlElement xml("VST3PluginState");
    const juce::MemoryBlock raw(componentBlock.data(), componentBlock.size());
    xml.createNewChildElement("IComponent")->addTextElement(raw.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    return block;
}

/** "<variant>_<row>" for rows run in every built variant. */
template <typename Row>
std::string variantAndRow(const ::testing::TestParamInfo<std::tuple<BuiltVariant, Row>>& info)
{
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

/** What the host spends on unwrapping such a state itself, no part of the plug-in's time. */
HangWatch::Duration hostUnwrapTime(const juce::MemoryBlock& hostState)
{
    const HangWatch watch;
    const auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(),
                                                            static_cast<int>(hostState.getSize()));
    juce::MemoryBlock componentBlock;
    if (xml != nullptr)
        if (const auto* component = xml->getChildByName("IComponent"))
            componentBlock.fromBase64Encoding(component->getAllSubText());
    return watch.cpu();
}

juce::MemoryBlock stateOf(juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation(block);
    return block;
}

class ModuleHosts
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> createVst3(const BuiltVariant& variant)
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, variant.vst3);
        if (types.size() != 1)
            return nullptr;
        juce::String error;
        return format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    }

    ScopedTemporaryHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
};

using StateRow = std::tuple<BuiltVariant, HostileState>;

/** Lines in the modules' diagnostics log (in the test's home) that note a host state refused for
    the reason. */
int refusalNotes(const char* reason)
{
    const auto log = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                         .getChildFile("Logs/Ostrelworks/Zorvek-diagnostics.log");
    juce::StringArray lines;
    log.readLines(lines);
    int count = 0;
    for (const auto& line : lines)
        count += line.contains("WARN  ignored host state of ")
                         && line.contains(" bytes: " + juce::String(reason))
                     ? 1
                     : 0;
    return count;
}

class HostileStateThroughModules : public ModuleHosts, public ::testing::TestWithParam<StateRow>
{};

TEST_P(HostileStateThroughModules, IsRefusedAndNotedOrReadSoundlyWithinASecond)
{
    const auto& [variant, row] = GetParam();
    if (!cpuRuns(variant))
        GTEST_SKIP() << "CPU lacks AVX2/FMA";
    const bool refused = row.readsAs.empty();

    {
        SCOPED_TRACE("VST3");
        auto instance = createVst3(variant);
        auto reference = createVst3(variant);
        ASSERT_NE(instance, nullptr);
        ASSERT_NE(reference, nullptr);
        for (auto* plugin : {instance.get(), reference.get()})
            for (const auto& [name, value] : {std::pair{"Rate", 0.8f},
                                              std::pair{"Depth", 0.9f},
                                              std::pair{"Calibration Source", 1.0f},
                                              std::pair{"Calibration Level", 0.75f}})
                findParameter(*plugin, name)->setValueNotifyingHost(value);
        if (!refused)
        {
            const auto readsAs = hostStateWithComponentBlock(row.readsAs);
            reference->setStateInformation(readsAs.getData(), static_cast<int>(readsAs.getSize()));
        }
        const auto expected = stateOf(refused ? *instance : *reference);
        const auto hostState = hostStateWithComponentBlock(row.bytes);
        const auto notesBefore = refusalNotes(row.reason);

        const auto hostOwnTime = hostUnwrapTime(hostState);
        const HangWatch watch;
        instance->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
        EXPECT_TRUE(watch.within(timeLimit + hostOwnTime));
        EXPECT_EQ(stateOf(*instance), expected);
        // JUCE's VST3 layer hands an empty block to no one.
        if (refused && !row.bytes.empty())
        {
            EXPECT_EQ(refusalNotes(row.reason), notesBefore + 1);
        }
    }
    {
        SCOPED_TRACE("CLAP");
        ClapModule module(variant.clap);
        ASSERT_TRUE(module.loaded());
        TestHost host;
        TestHost referenceHost;
        Instance instance(module, host);
        Instance reference(module, referenceHost);
        for (auto* plugin : {&instance, &reference})
        {
            plugin->set("rate", 6.0);
            plugin->set("depth", 0.9);
            plugin->set("calibrationSource", 1.0);
            plugin->set("calibrationLevel", 30.0);
        }
        if (!refused)
        {
            ASSERT_TRUE(reference.load({row.readsAs.begin(), row.readsAs.end()}, 4096));
        }
        const auto expected = refused ? instance.save() : reference.save();
        const auto notesBefore = refusalNotes(row.reason);

        const HangWatch watch;
        const bool loaded = instance.load({row.bytes.begin(), row.bytes.end()}, 4096);
        EXPECT_TRUE(watch.within(timeLimit));
        EXPECT_EQ(loaded, !refused);
        EXPECT_EQ(instance.save(), expected);
        if (refused)
        {
            EXPECT_EQ(refusalNotes(row.reason), notesBefore + 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostileStateThroughModules,
                         ::testing::Combine(::testing::ValuesIn(builtVariants(true, true)),
                                            ::testing::ValuesIn(hostileStates())),
                         variantAndRow<HostileState>);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileStateThroughModules);

using FileRow = std::tuple<BuiltVariant, HostileFile>;

class HostileCalibrationFileThroughModules : public ModuleHosts,
                                             public ::testing::TestWithParam<FileRow>
{
protected:
    juce::File calibrationFile() const
    {
        return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
            .getChildFile("Zorvek")
            .getChildFile("calibration.json");
    }
};

TEST_P(HostileCalibrationFileThroughModules, IsIgnoredAndCostsInstancesLessThanASecond)
{
    const auto& [variant, row] = GetParam();
    if (!cpuRuns(variant))
        GTEST_SKIP() << "CPU lacks AVX2/FMA";
    ClapModule module(variant.clap);
    ASSERT_TRUE(module.loaded());

    // What an instance is, and what it takes to make one, without any calibration file.
    const HangWatch cleanVst3Watch;
    auto clean = createVst3(variant);
    const auto cleanVst3Time = cleanVst3Watch.cpu();
    ASSERT_NE(clean, nullptr);
    TestHost cleanHost;
    const HangWatch cleanClapWatch;
    const Instance cleanClap(module, cleanHost);
    const auto cleanClapTime = cleanClapWatch.cpu();
    ASSERT_TRUE(makeHostileFile(row, calibrationFile()));

    const HangWatch vst3Watch;
    auto instance = createVst3(variant);
    EXPECT_TRUE(vst3Watch.within(cleanVst3Time + timeLimit));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(stateOf(*instance), stateOf(*clean));

    const HangWatch clapWatch;
    TestHost host;
    const Instance clap(module, host);
    EXPECT_TRUE(clapWatch.within(cleanClapTime + timeLimit));
    ASSERT_TRUE(clap.initialised);
    EXPECT_EQ(clap.save(), cleanClap.save());
    calibrationFile().deleteFile();
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostileCalibrationFileThroughModules,
                         ::testing::Combine(::testing::ValuesIn(builtVariants(true, true)),
                                            ::testing::ValuesIn(hostileJsonFiles())),
                         variantAndRow<HostileFile>);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileCalibrationFileThroughModules);
} // namespace
} // namespace zorvek::test

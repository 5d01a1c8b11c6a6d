// The processor's hostile host states, calibration files and update answers, run again through the
// built modules as a host meets them: the VST3 through JUCE's hosting, the CLAP through its state
// extension. Each must return within a second, and either leave the state as it was with a note in
// the log or read soundly (as the well-formed block it amounts to, as the good file for JSON that
// is valid); CLAP's state.load says which. A refused update answer leaves its reason in the log
// too.

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/plugin/HostedVst3.h"
#include "tests/plugin/ParameterByName.h"
#include "tests/support/HangLimit.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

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
        return createVst3Instance(format, variant);
    }

    ScopedTemporaryHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
};

using StateRow = std::tuple<BuiltVariant, HostileState>;

juce::File logFile()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Logs/Ostrelworks/Zorvek-diagnostics.log");
}

/** Lines in the modules' diagnostics log (in the test's home) that hold each of the texts. */
int logLinesWith(std::initializer_list<juce::String> texts)
{
    juce::StringArray lines;
    logFile().readLines(lines);
    int count = 0;
    for (const auto& line : lines)
        count += std::all_of(texts.begin(),
                             texts.end(),
                             [&line](const juce::String& text) { return line.contains(text); })
                     ? 1
                     : 0;
    return count;
}

/** Lines that note a host state refused for the reason. */
int refusalNotes(const char* reason)
{
    return logLinesWith({"WARN  ignored host state of ", " bytes: " + juce::String(reason)});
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
                         rowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileStateThroughModules);

using FileRow = std::tuple<BuiltVariant, HostileFile>;

/** How the log line that notes a refused calibration file starts. */
const juce::String calibrationRefusal = "WARN  ignored calibration file: ";

class CalibrationFileHosts : public ModuleHosts
{
protected:
    juce::File calibrationFile() const
    {
        return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
            .getChildFile("Zorvek")
            .getChildFile("calibration.json");
    }
};

class HostileCalibrationFileThroughModules : public CalibrationFileHosts,
                                             public ::testing::TestWithParam<FileRow>
{};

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
    const auto note = calibrationRefusal + row.reason;
    const auto notesBefore = logLinesWith({note});

    const HangWatch vst3Watch;
    auto instance = createVst3(variant);
    EXPECT_TRUE(vst3Watch.within(cleanVst3Time + timeLimit));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(stateOf(*instance), stateOf(*clean));
    // Finding the VST3's class may make an instance of its own, which reads the file too.
    const auto notesAfterVst3 = logLinesWith({note});
    EXPECT_GT(notesAfterVst3, notesBefore);

    const HangWatch clapWatch;
    TestHost host;
    const Instance clap(module, host);
    EXPECT_TRUE(clapWatch.within(cleanClapTime + timeLimit));
    ASSERT_TRUE(clap.initialised);
    EXPECT_EQ(clap.save(), cleanClap.save());
    EXPECT_EQ(logLinesWith({note}), notesAfterVst3 + 1);
    calibrationFile().deleteFile();
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostileCalibrationFileThroughModules,
                         ::testing::Combine(::testing::ValuesIn(builtVariants(true, true)),
                                            ::testing::ValuesIn(hostileFiles())),
                         rowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileCalibrationFileThroughModules);

/** What an instance of a variant saves with no calibration file, and with the good one. */
struct CalibrationReferences
{
    juce::MemoryBlock vst3Clean;
    juce::MemoryBlock vst3Good;
    std::vector<std::uint8_t> clapClean;
    std::vector<std::uint8_t> clapGood;
};

using JsonRow = std::tuple<BuiltVariant, HostileJson>;

class HostileCalibrationJsonThroughModules : public CalibrationFileHosts,
                                             public ::testing::TestWithParam<JsonRow>
{
protected:
    /** Made once per variant: the states depend on nothing but the calibration file. */
    const CalibrationReferences& references(const BuiltVariant& variant, const ClapModule& module)
    {
        static std::map<std::string, CalibrationReferences> made;
        auto& refs = made[variant.name];
        if (refs.clapClean.empty())
        {
            for (const bool good : {false, true})
            {
                calibrationFile().deleteFile();
                if (good)
                {
                    EXPECT_TRUE(writeWholeFile(calibrationFile(), goodCalibrationFile));
                }
                auto vst3 = createVst3(variant);
                TestHost host;
                const Instance clap(module, host);
                (good ? refs.vst3Good : refs.vst3Clean) = stateOf(*vst3);
                (good ? refs.clapGood : refs.clapClean) = clap.save();
            }
            calibrationFile().deleteFile();
        }
        return refs;
    }
};

TEST_P(HostileCalibrationJsonThroughModules, IsRefusedOrReadAsTheGoodFileWithinASecond)
{
    const auto& variant = std::get<0>(GetParam());
    const auto& row = std::get<1>(GetParam());
    if (!cpuRuns(variant))
        GTEST_SKIP() << "CPU lacks AVX2/FMA";
    ClapModule module(variant.clap);
    ASSERT_TRUE(module.loaded());
    ASSERT_TRUE(calibrationFile().getParentDirectory().createDirectory().wasOk());
    const auto& refs = references(variant, module);
    ASSERT_NE(refs.clapClean, refs.clapGood);
    const bool refused = *row.refusal != 0;

    ASSERT_TRUE(writeWholeFile(calibrationFile(), row.text));
    const auto notesBefore = logLinesWith({calibrationRefusal});
    const auto reasonsBefore = logLinesWith({calibrationRefusal + row.refusal});
    const HangWatch watch;
    auto instance = createVst3(variant);
    const auto notesAfterVst3 = logLinesWith({calibrationRefusal});
    TestHost host;
    const Instance clap(module, host);
    EXPECT_TRUE(watch.within(timeLimit + timeLimit));
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(stateOf(*instance), refused ? refs.vst3Clean : refs.vst3Good);
    EXPECT_EQ(clap.save(), refused ? refs.clapClean : refs.clapGood);

    // A refusal is noted with its reason by every instance that reads the file, the VST3's class
    // finder among them; a file read as the good one is not noted.
    const auto notes = logLinesWith({calibrationRefusal});
    EXPECT_EQ(notes - notesAfterVst3, refused ? 1 : 0);
    EXPECT_EQ(notesAfterVst3 > notesBefore, refused);
    EXPECT_EQ(logLinesWith({calibrationRefusal + row.refusal}) - reasonsBefore,
              notes - notesBefore);
    calibrationFile().deleteFile();
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostileCalibrationJsonThroughModules,
                         ::testing::Combine(::testing::ValuesIn(builtVariants(true, true)),
                                            ::testing::ValuesIn(hostileJsonAround(
                                                goodCalibrationFile, otherCalibrationFile))),
                         rowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileCalibrationJsonThroughModules);

/** The answers that crashed hosts or overflowed, and others JSON does not have, as a server gave
    them. */
std::vector<HostileJson> hostileAnswers()
{
    std::vector<HostileJson> rows;
    for (auto& row : hostileJsonAround(goodUpdateAnswer, otherUpdateAnswer))
        for (const char* name : {"singleQuotedNesting",
                                 "singleQuoteHidingANumber",
                                 "minusBeforeAString",
                                 "fourHundredDigits",
                                 "objectsNestedDeep",
                                 "loneHighSurrogate"})
            if (std::string(row.name) == name)
                rows.push_back(row);
    return rows;
}

class HostileAnswerThroughModules : public ModuleHosts, public ::testing::TestWithParam<JsonRow>
{
protected:
    /** Waits, pumping this process's messages too, until the log holds the note count times;
        true once it does. */
    bool waitForNote(const juce::String& note, int count)
    {
        return pumpMessagesUntil([&] { return logLinesWith({note}) >= count; }, 10000);
    }
};

// The answer reached the message thread half a second after construction, and took the host down.
TEST_P(HostileAnswerThroughModules, IsRefusedWithALogLineAndTheInstanceRunsOn)
{
    const auto& [variant, row] = GetParam();
    if (!cpuRuns(variant))
        GTEST_SKIP() << "CPU lacks AVX2/FMA";
    ClapModule module(variant.clap);
    ASSERT_TRUE(module.loaded());
    auto clean = createVst3(variant);
    TestHost cleanHost;
    const Instance cleanClap(module, cleanHost);

    LoopbackHttpServer server({LoopbackHttpServer::Mode::answer, "200 OK", {}, row.text});
    const ScopedEnvironmentSetting setting("ZORVEK_UPDATE_CHECK_URL",
                                           "http://127.0.0.1:" + juce::String(server.port()));
    const auto note = "WARN  ignored update answer: " + juce::String(row.refusal);
    {
        SCOPED_TRACE("VST3");
        auto instance = createVst3(variant);
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(waitForNote(note, 1));
        EXPECT_EQ(stateOf(*instance), stateOf(*clean));
    }
    {
        SCOPED_TRACE("CLAP");
        TestHost host;
        const Instance clap(module, host);
        ASSERT_TRUE(clap.initialised);
        EXPECT_TRUE(waitForNote(note, 2));
        EXPECT_EQ(clap.save(), cleanClap.save());
    }
    // Finding the VST3's class may make an instance of its own, which asks too.
    EXPECT_GE(server.requestLines().size(), 2);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostileAnswerThroughModules,
                         ::testing::Combine(::testing::ValuesIn(builtVariants(true, true)),
                                            ::testing::ValuesIn(hostileAnswers())),
                         rowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HostileAnswerThroughModules);
} // namespace
} // namespace zorvek::test

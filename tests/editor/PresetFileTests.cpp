// User preset files that are not what they claim (pipes, devices, huge, deeply nested or not UTF-8)
// and the listing that reads a file only when it changed.

#include "editor/PresetBrowser.h"
#include "processor/ZorvekProcessor.h"
#include "tests/processor/CalibrationTestFolder.h"
#include "tests/processor/HostileInputs.h"
#include "tests/support/HangLimit.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zorvek
{
namespace
{

class PresetFileTest : public ::testing::Test
{
protected:
    PresetFileTest() { presets.createDirectory(); }

    float value(const char* id) const { return processor.apvts.getParameter(id)->getValue(); }

    int logLinesContaining(const juce::String& text) const
    {
        juce::StringArray lines;
        processor.diagnostics.getLogFile().readLines(lines);
        int count = 0;
        for (const auto& line : lines)
            count += line.contains(text) ? 1 : 0;
        return count;
    }

    static std::vector<juce::String> namesOf(const std::vector<PresetInfo>& list)
    {
        std::vector<juce::String> names;
        for (const auto& preset : list)
            names.push_back(preset.name);
        return names;
    }

    test::ScopedTemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    ZorvekProcessor processor;
    juce::File presets = home.get().getChildFile("Presets");
    PresetBrowser browser{processor, presets};
};

class HostilePresetFileTest : public PresetFileTest,
                              public ::testing::WithParamInterface<test::HostileFile>
{};

TEST_P(HostilePresetFileTest, IsLeftOutOnceWithOneLogLineAndLoadsNothing)
{
    const auto& row = GetParam();
    ASSERT_TRUE(presets.getChildFile("Good.preset")
                    .replaceWithText(R"({"name":"Good","params":{"rate":0.1}})"));
    const auto hostile = presets.getChildFile("Hostile.preset");
    ASSERT_TRUE(test::makeHostileFile(row, hostile));
    const auto note =
        "WARN  ignored user preset file \"Hostile.preset\": " + juce::String(row.reason);

    const test::HangWatch watch;
    for (int opening = 0; opening < 3; ++opening)
        EXPECT_EQ(namesOf(browser.getUserPresets()), std::vector<juce::String>{"Good"});
    EXPECT_TRUE(watch.within(test::hangLimit(std::chrono::seconds(2))));
    EXPECT_EQ(logLinesContaining(note), 1);

    const auto rateBefore = value("rate");
    browser.loadPreset({"Hostile", false, hostile, {}});
    EXPECT_EQ(value("rate"), rateBefore);
    EXPECT_TRUE(browser.getCurrentPresetName().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostilePresetFileTest,
                         ::testing::ValuesIn(test::hostileJsonFiles()),
                         test::rowName);

TEST_F(PresetFileTest, ListingReadsAFileAgainOnlyWhenItsSizeOrTimeChanged)
{
    const auto file = presets.getChildFile("Take.preset");
    ASSERT_TRUE(file.replaceWithText(R"({"name":"First"})"));
    EXPECT_EQ(namesOf(browser.getUserPresets()), std::vector<juce::String>{"First"});

    // Same size and time: the listing keeps what it read.
    const auto modified = file.getLastModificationTime();
    ASSERT_TRUE(file.replaceWithText(R"({"name":"Other"})"));
    ASSERT_TRUE(file.setLastModificationTime(modified));
    EXPECT_EQ(namesOf(browser.getUserPresets()), std::vector<juce::String>{"First"});

    ASSERT_TRUE(file.setLastModificationTime(modified + juce::RelativeTime::seconds(2.0)));
    EXPECT_EQ(namesOf(browser.getUserPresets()), std::vector<juce::String>{"Other"});

    ASSERT_TRUE(file.replaceWithText(R"({"name":"Longer name"})"));
    ASSERT_TRUE(file.setLastModificationTime(modified));
    EXPECT_EQ(namesOf(browser.getUserPresets()), std::vector<juce::String>{"Longer name"});

    ASSERT_TRUE(file.deleteFile());
    EXPECT_TRUE(browser.getUserPresets().empty());
}
} // namespace
} // namespace zorvek

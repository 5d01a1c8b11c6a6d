// User preset files that are not what they claim (pipes, devices, huge files) or hold what is not
// strict JSON, and the listing that reads a file only when it changed.

#include "editor/PresetBrowser.h"
#include "editor/PresetFile.h"
#include "processor/ZorvekProcessor.h"
#include "tests/support/HangLimit.h"
#include "tests/support/HostileInputs.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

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

TEST_P(HostilePresetFileTest, IsLeftOutWithOneLogLineAndLoadsNothing)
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
    // A folder is not listed, so never read.
    EXPECT_EQ(logLinesContaining(note), row.kind == test::HostileFileKind::folder ? 0 : 1);

    const auto rateBefore = value("rate");
    browser.loadPreset({"Hostile", false, hostile, {}});
    EXPECT_EQ(value("rate"), rateBefore);
    EXPECT_TRUE(browser.getCurrentPresetName().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostilePresetFileTest,
                         ::testing::ValuesIn(test::hostileFiles()),
                         test::rowName);

class HostilePresetJsonTest : public PresetFileTest,
                              public ::testing::WithParamInterface<test::HostileJson>
{};

// Taken: the preset reads as the good one, by its own name. Refused: a file too large to read is
// left out; any other is listed by its file name, as a preset without a name is, but loads
// nothing; each reading that refuses it leaves a line in the log.
TEST_P(HostilePresetJsonTest, IsRefusedWithALogLineOrReadAsTheGoodPreset)
{
    const auto& row = GetParam();
    const auto file = presets.getChildFile("Trick.preset");
    ASSERT_TRUE(test::writeWholeFile(file, row.text));
    const bool refused = *row.refusal != 0;
    const bool tooLarge = refused && juce::String(row.refusal).startsWith("larger than");
    const auto note =
        "WARN  ignored user preset file \"Trick.preset\": " + juce::String(row.refusal);

    const auto listed = namesOf(browser.getUserPresets());
    EXPECT_EQ(listed,
              tooLarge  ? std::vector<juce::String>{}
              : refused ? std::vector<juce::String>{"Trick"}
                        : std::vector<juce::String>{"Hostile"});
    EXPECT_EQ(logLinesContaining(note), refused ? 1 : 0);

    const float before[] = {value("rate"), value("wave"), value("depth")};
    browser.loadPreset({"Trick", false, file, {}});
    if (refused)
    {
        EXPECT_EQ(value("rate"), before[0]);
        EXPECT_EQ(value("wave"), before[1]);
        EXPECT_EQ(value("depth"), before[2]);
        EXPECT_TRUE(browser.getCurrentPresetName().isEmpty());
        EXPECT_EQ(logLinesContaining(note), 2);
        return;
    }
    EXPECT_NEAR(value("rate"), 0.9f, 1e-3f);
    EXPECT_NEAR(value("wave"), 0.8f, 1e-3f);
    EXPECT_NEAR(value("depth"), 0.7f, 1e-3f);
    EXPECT_EQ(browser.getCurrentPresetName(), "Trick");
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         HostilePresetJsonTest,
                         ::testing::ValuesIn(test::hostileJsonAround(test::goodPresetFile,
                                                                     test::otherPresetFile)),
                         test::rowName);

// UTF-16 is not what a preset is read as, with a byte-order mark or without.
TEST_F(PresetFileTest, Utf16IsNotReadAsAPreset)
{
    std::string utf16 = "\xff\xfe";
    for (const char c : test::goodPresetFile)
        utf16 += std::string{c, '\0'};
    juce::String whyNot;
    EXPECT_FALSE(readPresetValues(utf16.data(), utf16.size(), &whyNot).has_value());
    EXPECT_TRUE(whyNot.startsWith(test::notJson)) << whyNot;
    EXPECT_FALSE(readPresetValues(utf16.data() + 2, utf16.size() - 2).has_value());
}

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

/*
 * Tests for the preset browser against a real processor. They cover factory presets in a fixed
 * order and loading them, saving user presets as sorted JSON, trimming and defaulting names, a
 * flat listing in natural order, broken files that change nothing, and the Default menu entry.
 * Members are destroyed in reverse order, so the temporary folder outlives the processor and
 * browser that use it.
 */
#include "editor/PresetBrowser.h"
#include "processor/ZorvekProcessor.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
using zorvek::PresetBrowser;

class PresetBrowserTest : public testing::Test
{
protected:
    zorvek::test::TemporaryFolder folder;
    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::ZorvekProcessor processor;
    // The Presets folder is not created here. The save test finds its file without creating the
    // folder first.
    PresetBrowser browser{processor, folder.get().getChildFile("Presets")};

    // getValue gives the normalised 0..1 value, so every number checked in these tests is a
    // position within a parameter's range.
    float value(const char* id) const { return processor.apvts.getParameter(id)->getValue(); }
    void setValue(const char* id, float v)
    {
        // The value passed in is normalised, in the same 0..1 scale that value reads back.
        processor.apvts.getParameter(id)->setValueNotifyingHost(v);
    }
};

TEST_F(PresetBrowserTest, FactoryPresetsAreListedByNameAndLoad)
{
    const auto factories = PresetBrowser::getFactoryPresets();
    ASSERT_EQ(factories.size(), 3u);
    EXPECT_EQ(factories[0].name, "Classic Amp Tremolo");
    EXPECT_EQ(factories[1].name, "Helicopter Chop");
    EXPECT_EQ(factories[2].name, "Slow Pulse");
    // A factory entry carries a resource name that is separate from the name it shows.
    EXPECT_EQ(factories[1].resourceName, "helicopter_chop_preset");

    browser.loadPreset(factories[1]);
    EXPECT_NEAR(value("rate"), 0.65f, 0.01f);
    EXPECT_FLOAT_EQ(value("wave"), 1.0f);
    EXPECT_FLOAT_EQ(value("depth"), 1.0f);
    EXPECT_EQ(browser.getCurrentPresetName(), "Helicopter Chop");
}

TEST_F(PresetBrowserTest, SaveWritesSortedPrettyJsonAndReloads)
{
    setValue("rate", 0.42f);
    setValue("wave", 0.0f);
    setValue("depth", 1.0f);
    // Spaces around the name are trimmed. The file name, the stored "name" field and the current
    // preset name all read "My Sound".
    browser.savePreset("  My Sound  ");
    const auto file = folder.get().getChildFile("Presets/My Sound.preset");
    ASSERT_TRUE(file.existsAsFile());
    // Keys are written in alphabetical order (depth, rate, wave) with two-space indents, and whole
    // numbers keep ".0". Rate's digits are left unchecked because 0.42 need not print exactly.
    EXPECT_TRUE(file.loadFileAsString().startsWith(
        "{\n  \"name\": \"My Sound\",\n  \"params\": {\n    \"depth\": 1.0,\n    \"rate\": "));
    EXPECT_TRUE(file.loadFileAsString().endsWith("\"wave\": 0.0\n  }\n}"));
    EXPECT_EQ(browser.getCurrentPresetName(), "My Sound");

    setValue("rate", 0.9f);
    const auto users = browser.getUserPresets();
    ASSERT_EQ(users.size(), 1u);
    browser.loadPreset(users[0]);
    // Rate was moved to 0.9 after saving, so seeing 0.42 again shows the load took effect.
    EXPECT_NEAR(value("rate"), 0.42f, 0.01f);
}

TEST_F(PresetBrowserTest, BlankNamesAndIllegalCharacters)
{
    browser.savePreset("   ");
    // A name that is blank after trimming is saved as "Untitled Preset".
    EXPECT_TRUE(folder.get().getChildFile("Presets/Untitled Preset.preset").existsAsFile());
    browser.savePreset("a/b:c");
    const auto users = browser.getUserPresets();
    ASSERT_EQ(users.size(), 2u);
    // Natural order is case-sensitive: capitals sort first.
    EXPECT_EQ(users[0].name, "Untitled Preset");
    // The shown name keeps the slash and colon, yet the file lands directly in Presets, so the
    // slash does not become a sub-folder.
    EXPECT_EQ(users[1].name, "a/b:c");
    EXPECT_EQ(users[1].file.getParentDirectory(), folder.get().getChildFile("Presets"));
}

TEST_F(PresetBrowserTest, UserListIsFlatNaturalAndFallsBackToTheFileName)
{
    auto presets = folder.get().getChildFile("Presets");
    presets.createDirectory();
    presets.getChildFile("Take 10.preset")
        .replaceWithText(R"({"name":"Take 10","params":{"rate":0.1}})");
    presets.getChildFile("Take 2.preset")
        .replaceWithText(R"({"name":"Take 2","params":{"rate":0.2}})");
    presets.getChildFile("nameless.preset")
        .replaceWithText(R"({"params":{"rate":2.0,"depth":-1}})");
    presets.getChildFile("folder.preset").createDirectory();
    presets.getChildFile("sub").createDirectory();
    presets.getChildFile("sub/deep.preset").replaceWithText(R"({"name":"Deep","params":{}})");

    const auto users = browser.getUserPresets();
    ASSERT_EQ(users.size(), 3u);
    // "Take 2" lists before "Take 10", so numbers inside names compare by value, not character by
    // character.
    EXPECT_EQ(users[0].name, "Take 2");
    EXPECT_EQ(users[1].name, "Take 10");
    // The file without a name field is listed by its file name. The directory called folder.preset
    // and the file inside sub are not listed, so only plain files at the top level count.
    EXPECT_EQ(users[2].name, "nameless");

    setValue("wave", 1.0f);
    browser.loadPreset(users[2]);
    // Out-of-range values are clamped: rate 2.0 gives 1.0 and depth -1 gives 0.0. Wave, missing
    // from the file, returns to its default instead of keeping the 1.0 set before.
    EXPECT_FLOAT_EQ(value("rate"), 1.0f);
    EXPECT_FLOAT_EQ(value("depth"), 0.0f);
    EXPECT_FLOAT_EQ(value("wave"), processor.apvts.getParameter("wave")->getDefaultValue());
    EXPECT_EQ(browser.getCurrentPresetName(), "nameless");
}

TEST_F(PresetBrowserTest, BrokenPresetsChangeNothing)
{
    auto presets = folder.get().getChildFile("Presets");
    presets.createDirectory();
    const std::pair<const char*, const char*> broken[] = {
        {"garbage", "not json"},
        {"array", "[1,2]"},
        {"noparams", R"({"name":"x"})"},
        {"badparams", R"({"params":[1]})"},
        {"badvalue", R"({"params":{"rate":"fast"}})"},
        {"booleanvalue", R"({"params":{"rate":true}})"},
        {"nullvalue", R"({"params":{"wave":null}})"},
        {"nullparams", R"({"params":null})"}};
    setValue("rate", 0.3f);
    for (const auto& [name, text] : broken)
    {
        auto file = presets.getChildFile(juce::String(name) + ".preset");
        file.replaceWithText(text);
        // Each broken file is loaded through a PresetInfo built by hand. Rate must still read 0.3
        // afterwards, so no broken file applies any value, not even in part.
        browser.loadPreset({name, false, file, {}});
        EXPECT_FLOAT_EQ(value("rate"), 0.3f) << name;
    }
    // None of the failed loads sets a current preset name.
    EXPECT_TRUE(browser.getCurrentPresetName().isEmpty());
    // A "name" that is not a string gives an empty result.
    EXPECT_EQ(PresetBrowser::readPresetName("{\"name\":3}", 10), "");
}

TEST_F(PresetBrowserTest, DefaultResetsTheKnobsAndTheName)
{
    browser.loadPreset(PresetBrowser::getFactoryPresets()[0]);
    // Menu result 4500 is handled as Default.
    browser.handleMenuResult(4500, nullptr);
    for (const char* id : {"rate", "wave", "depth"})
        EXPECT_FLOAT_EQ(value(id), processor.apvts.getParameter(id)->getDefaultValue()) << id;
    // Default also clears the name that the factory load had set.
    EXPECT_TRUE(browser.getCurrentPresetName().isEmpty());
}
} // namespace

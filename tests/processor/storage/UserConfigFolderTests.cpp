/*
 * Tests where the plug-in keeps its files under each setting of XDG_CONFIG_HOME. The cases cover
 * the configuration folder itself, the calibration and first-run files under Zorvek, the
 * diagnostics log, and the folder where AudioDiagnostics looks for its capture switch. The fixture
 * points HOME at a temporary folder and removes XDG_CONFIG_HOME. A row that gives a value sets the
 * variable again, so the fallback is always HOME/.config.
 */
#include "processor/ZorvekProcessor.h"
#include "processor/calibration/CalibrationFile.h"
#include "processor/diagnostics/AudioDiagnostics.h"
#include "processor/storage/UserConfigFolder.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace
{
using zorvek::test::ScopedEnvironmentSetting;
using zorvek::test::TemporaryFolder;

/** Removes an environment variable while it lives and restores it afterwards. */
class ScopedUnsetting
{
public:
    // Copies the old value before unsetenv, because the pointer getenv returned may not stay valid
    // after the environment changes.
    explicit ScopedUnsetting(const char* variableName)
        : name(variableName)
    {
        if (const char* old = std::getenv(name))
            previous = juce::String::fromUTF8(old);
        ::unsetenv(name);
    }
    // Sets the variable again only if it had a value, so a variable that was unset before stays
    // unset. Only the name pointer is kept, so the name must outlive the object.
    ~ScopedUnsetting()
    {
        if (previous)
            ::setenv(name, previous->toRawUTF8(), 1);
    }
    ScopedUnsetting(const ScopedUnsetting&) = delete;
    ScopedUnsetting& operator=(const ScopedUnsetting&) = delete;

private:
    const char* name;
    std::optional<juce::String> previous;
};

// usesSetFolder says whether the expected folder is the row's configured folder or HOME/.config.
struct FolderCase
{
    const char* name;
    /** XDG_CONFIG_HOME, "<set>" for an absolute folder of the test's, or nullptr for unset. */
    const char* configHome;
    bool usesSetFolder;
};

// Members are built in declaration order: the two folders first, then HOME is set and
// XDG_CONFIG_HOME removed. They are destroyed in reverse, so the environment is restored before
// the folders go.
class UserConfigFolderTest : public testing::TestWithParam<FolderCase>
{
protected:
    TemporaryFolder home;
    TemporaryFolder configured;
    ScopedEnvironmentSetting homeSetting{"HOME", home.get().getFullPathName()};
    ScopedUnsetting unsetting{"XDG_CONFIG_HOME"};
};

// As the XDG Base Directory rules say: an absolute path is used; unset, empty or relative is not.
TEST_P(UserConfigFolderTest, EveryFileFollowsXdgConfigHome)
{
    const auto& row = GetParam();
    std::optional<ScopedEnvironmentSetting> setting;
    // A nullptr row leaves the fixture's unsetting in place; any other value, even an empty one,
    // is set.
    if (row.configHome != nullptr)
        setting.emplace("XDG_CONFIG_HOME",
                        juce::String(row.configHome) == "<set>" ? configured.get().getFullPathName()
                                                                : juce::String(row.configHome));
    const auto expected = row.usesSetFolder ? configured.get() : home.get().getChildFile(".config");

    EXPECT_EQ(zorvek::userConfigFolder(), expected);
    EXPECT_EQ(zorvek::getDefaultCalibrationFile(),
              expected.getChildFile("Zorvek/calibration.json"));

    const juce::ScopedJuceInitialiser_GUI gui;
    const zorvek::ZorvekProcessor processor;
    EXPECT_EQ(processor.getCalibrationFile(), expected.getChildFile("Zorvek/calibration.json"));
    EXPECT_EQ(processor.getFirstRunFile(), expected.getChildFile("Zorvek/first_run.json"));
    EXPECT_EQ(processor.diagnostics.getLogFile(),
              expected.getChildFile("Logs/Ostrelworks/Zorvek-diagnostics.log"));

    // The capture switch is looked for there, and the capture files are written there.
    zorvek::AudioDiagnostics diagnostics("Zorvek");
    ASSERT_TRUE(expected.getChildFile("Logs/Ostrelworks/capture.enable").create().wasOk());
    // notePrepare must find the capture.enable file created just above, so isCaptureArmed shows
    // the switch is looked for in the expected folder.
    diagnostics.notePrepare(48000.0, 512, 1, 1, 16, "Unknown");
    EXPECT_TRUE(diagnostics.isCaptureArmed());
    EXPECT_EQ(diagnostics.getLogFolder(), expected.getChildFile("Logs/Ostrelworks"));
}

// Only the absolute row is used; a value starting with ~ is not absolute, so it falls back like
// the relative one.
INSTANTIATE_TEST_SUITE_P(Settings,
                         UserConfigFolderTest,
                         testing::Values(FolderCase{"absolute", "<set>", true},
                                         FolderCase{"unset", nullptr, false},
                                         FolderCase{"empty", "", false},
                                         FolderCase{"relative", "relative/config", false},
                                         FolderCase{"tilde", "~/.config-elsewhere", false}),
                         zorvek::test::rowName);
} // namespace

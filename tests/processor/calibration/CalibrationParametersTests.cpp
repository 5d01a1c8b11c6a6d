/*
 * Tests how calibration settings read from a file reach the plugin parameters, and how they are
 * captured back. CalibrationOnlyProcessor hosts only the two calibration parameters on a parameter
 * tree. The table writes a file, reads it, applies it only if it read, and checks the raw
 * parameter values. The last test captures settings from one host and writes them to the default
 * file under a temporary home. It then reads that file and applies it to a second host.
 */
#include "processor/calibration/CalibrationParameters.h"
#include "tests/support/ParameterTreeHost.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The two calibration parameters exactly as the product declares them, without the rest.
class CalibrationOnlyProcessor : public zorvek::test::ParameterTreeHost
{
public:
    CalibrationOnlyProcessor()
        : ParameterTreeHost(createLayout())
    {}

    // The level runs from -20 to 40 in 0.1 steps, defaulting to 12.2. A file that fails to read
    // therefore shows up as a level still at 12.2.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add(
            std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{"calibrationSource", 1},
                                                         "Calibration Source",
                                                         juce::StringArray{"Line", "DI"},
                                                         0));
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{"calibrationLevel", 1},
            "Calibration Level",
            juce::NormalisableRange<float>(-20.0f, 40.0f, 0.1f),
            12.2f));
        return layout;
    }

    int sourceIndex() const
    {
        // A choice parameter's raw value is its index as a float, so the cast gives 0 for Line and
        // 1 for DI.
        return static_cast<int>(*parameters.getRawParameterValue("calibrationSource"));
    }
    float levelDbu() const { return *parameters.getRawParameterValue("calibrationLevel"); }
};

struct ApplyCase
{
    const char* name;
    const char* fileContent;
    int sourceIndex;
    float levelDbu;
};

void PrintTo(const ApplyCase& row, std::ostream* os)
{
    *os << row.name;
}

class CalibrationFileToParameters : public testing::TestWithParam<ApplyCase>
{
protected:
    // Declared before the folder and any processor, so the JUCE runtime outlives them.
    juce::ScopedJuceInitialiser_GUI juce;
    zorvek::test::TemporaryFolder folder;
};

// What the processor's constructor does with the file: read it, and apply it only when it reads.
TEST_P(CalibrationFileToParameters, SetsTheParameters)
{
    const auto& c = GetParam();
    const auto file = folder.get().getChildFile("calibration.json");
    ASSERT_TRUE(file.replaceWithText(c.fileContent));

    CalibrationOnlyProcessor processor;
    if (const auto settings = zorvek::readCalibrationFile(file))
        zorvek::applyCalibrationSettings(*settings, processor.parameters);

    EXPECT_EQ(processor.sourceIndex(), c.sourceIndex);
    // The level is stored as a float, so it is compared within 1e-4.
    EXPECT_NEAR(processor.levelDbu(), c.levelDbu, 1e-4f);
}

// A file that does not read (not JSON, an array, a non-finite level) leaves the defaults Line and
// 12.2. A file that reads but lacks keys gives Line at 0, so an empty object differs from no file.
INSTANTIATE_TEST_SUITE_P(
    Files,
    CalibrationFileToParameters,
    testing::Values(
        ApplyCase{"di", R"({"source": 1, "level": 3.5})", 1, 3.5f},
        ApplyCase{"emptyObjectIsLineAtZero", "{}", 0, 0.0f},
        ApplyCase{"levelClampedHigh", R"({"source": 2, "level": 55})", 1, 40.0f},
        ApplyCase{"levelClampedLow", R"({"source": -1, "level": -30})", 0, -20.0f},
        ApplyCase{"garbageKeepsDefaults", "not json", 0, 12.2f},
        ApplyCase{"arrayKeepsDefaults", "[1]", 0, 12.2f},
        ApplyCase{"nonFiniteLevelKeepsDefaults", R"({"source": 1, "level": -1e999})", 0, 12.2f}),
    zorvek::test::rowName);

TEST(CalibrationParameters, SaveAndLoadRoundTripThroughTheUsersFolder)
{
    juce::ScopedJuceInitialiser_GUI juce;
    zorvek::test::ScopedTemporaryHome home;

    CalibrationOnlyProcessor saving;
    // DI at 12.2 is applied first so the capture has something to read back. The device name is
    // passed in because neither parameter holds it.
    zorvek::applyCalibrationSettings({1, 12.2, {}}, saving.parameters);
    const auto written =
        zorvek::captureCalibrationSettings(saving.parameters, "Focusrite Scarlett 2i2 (3rd Gen)");
    EXPECT_EQ(written.source, 1);
    ASSERT_TRUE(zorvek::writeCalibrationFile(zorvek::getDefaultCalibrationFile(), written));

    const auto text = zorvek::getDefaultCalibrationFile().loadFileAsString();
    // Only the prefix "12." is checked, since the float 12.2 widened to double may print with
    // extra digits.
    EXPECT_TRUE(text.startsWith(R"({"source": 1, "level": 12.)")) << text;
    EXPECT_TRUE(text.endsWith(R"json(, "device": "Focusrite Scarlett 2i2 (3rd Gen)"})json"))
        << text;

    CalibrationOnlyProcessor loading;
    const auto read = zorvek::readCalibrationFile(zorvek::getDefaultCalibrationFile());
    ASSERT_TRUE(read.has_value());
    zorvek::applyCalibrationSettings(*read, loading.parameters);
    EXPECT_EQ(loading.sourceIndex(), 1);
    EXPECT_FLOAT_EQ(loading.levelDbu(), 12.2f);
    EXPECT_EQ(read->deviceName, "Focusrite Scarlett 2i2 (3rd Gen)");
}
} // namespace

/*
 * Checks how ZorvekProcessor loads and saves its calibration: the shipped tables and defaults,
 * applying a calibration file at construction, ignoring a malformed one, and writing a file the
 * next instance reads back. Each test runs with HOME pointed at a new temporary folder, so the
 * file lives under .config/Zorvek inside that folder and starts out absent.
 */
#include "processor/ZorvekProcessor.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
using zorvek::ZorvekProcessor;

float rawValue(const ZorvekProcessor& processor, const char* id)
{
    // getRawParameterValue holds the plain, un-normalised value, so levels compare directly in
    // dBu.
    return processor.apvts.getRawParameterValue(id)->load();
}

// Each test gets its own user folder, so the calibration file of the machine's user never leaks in.
class ProcessorCalibration : public testing::Test
{
protected:
    // Members are built in declaration order: JUCE first, then HOME is redirected, then folder is
    // computed under the new HOME.
    juce::ScopedJuceInitialiser_GUI juce;
    zorvek::test::ScopedTemporaryHome home;
    const juce::File folder = home.get().getChildFile(".config/Zorvek");
};

TEST_F(ProcessorCalibration, LoadsTheShippedTableAndStartsAtDefaultsWithoutAFile)
{
    ZorvekProcessor processor;
    EXPECT_EQ(processor.interfaceCalibrations.size(), 54u);
    EXPECT_EQ(processor.preampCalibrations.size(), 39u);
    EXPECT_DOUBLE_EQ(processor.interfaceDefaultDbu, 13.0);
    EXPECT_DOUBLE_EQ(processor.preampDefaultDbu, 23.2);

    EXPECT_EQ(rawValue(processor, "calibrationSource"), 0.0f);
    EXPECT_FLOAT_EQ(rawValue(processor, "calibrationLevel"), 12.2f);
    EXPECT_TRUE(processor.lastCalibratedDeviceName.get().isEmpty());

    EXPECT_EQ(processor.getCalibrationFile(), folder.getChildFile("calibration.json"));
    EXPECT_EQ(processor.getFirstRunFile(), folder.getChildFile("first_run.json"));
    // Without a file, construction must not create the folder, so defaults are never written out
    // on their own.
    EXPECT_FALSE(folder.exists()) << "construction writes nothing";
}

TEST_F(ProcessorCalibration, ConstructionAppliesTheCalibrationFile)
{
    ASSERT_TRUE(folder.createDirectory().wasOk());
    // Source 2 and level 55 are out of range; they come back clamped to 1 and 40.
    ASSERT_TRUE(folder.getChildFile("calibration.json")
                    .replaceWithText(R"({"source": 2, "level": 55, "device": "UR22C"})"));

    ZorvekProcessor processor;
    EXPECT_EQ(rawValue(processor, "calibrationSource"), 1.0f);
    EXPECT_FLOAT_EQ(rawValue(processor, "calibrationLevel"), 40.0f);
    EXPECT_EQ(processor.lastCalibratedDeviceName.get(), "UR22C");
}

TEST_F(ProcessorCalibration, AMalformedFileLeavesTheDefaults)
{
    ASSERT_TRUE(folder.createDirectory().wasOk());
    // A JSON array in place of an object is rejected as a whole, leaving all three defaults in
    // place.
    ASSERT_TRUE(folder.getChildFile("calibration.json").replaceWithText(R"([{"source": 1}])"));

    ZorvekProcessor processor;
    EXPECT_EQ(rawValue(processor, "calibrationSource"), 0.0f);
    EXPECT_FLOAT_EQ(rawValue(processor, "calibrationLevel"), 12.2f);
    EXPECT_TRUE(processor.lastCalibratedDeviceName.get().isEmpty());
}

TEST_F(ProcessorCalibration, SavedCalibrationReachesTheNextInstance)
{
    {
        ZorvekProcessor saving;
        // The values are in plain units; convertTo0to1 maps them to the normalised form that
        // setValueNotifyingHost takes.
        for (auto [id, value] : {std::pair{"calibrationSource", 1.0f}, {"calibrationLevel", 12.2f}})
        {
            auto* parameter = saving.apvts.getParameter(id);
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        }
        saving.lastCalibratedDeviceName = "Focusrite Scarlett 2i2 (3rd Gen)";
        saving.saveCalibration();
    }

    const auto text = folder.getChildFile("calibration.json").loadFileAsString();
    // The file must be a single line with source first and then level; only "12." is checked
    // because the remaining digits depend on float formatting.
    EXPECT_TRUE(text.startsWith(R"({"source": 1, "level": 12.)")) << text;
    EXPECT_FALSE(text.containsAnyOf("\r\n"));

    ZorvekProcessor loading;
    EXPECT_EQ(rawValue(loading, "calibrationSource"), 1.0f);
    EXPECT_FLOAT_EQ(rawValue(loading, "calibrationLevel"), 12.2f);
    EXPECT_EQ(loading.lastCalibratedDeviceName.get(), "Focusrite Scarlett 2i2 (3rd Gen)");
}
} // namespace

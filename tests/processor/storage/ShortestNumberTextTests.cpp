/*
 * Tests shortestNumberText and the number format of the calibration file. Each value must become
 * the shortest decimal text that reads back to it, whole numbers keep a ".0", and values that are
 * not finite become null. When a double is exactly a float, shortness is judged against the float,
 * so a dragged level of 0.10000038f is written as 0.10000038. The last test sweeps the calibration
 * level parameter over normalised values in one processor. It then checks the saved text and the
 * value reloaded into a second processor.
 */
#include "processor/ZorvekProcessor.h"
#include "processor/calibration/CalibrationFile.h"
#include "processor/calibration/CalibrationParameters.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/storage/ShortestNumberText.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// name labels the row, value is the input, and text is the exact output expected.
struct NumberRow
{
    const char* name;
    double value;
    const char* text;
};

class ShortestNumberTextTest : public testing::TestWithParam<NumberRow>
{};

// Each text is the shortest that reads back as the value: as the float it holds, when it holds one.
TEST_P(ShortestNumberTextTest, ReadsBackAsTheSameValue)
{
    const auto& row = GetParam();
    const auto text = zorvek::shortestNumberText(row.value);
    EXPECT_EQ(text, row.text);
    if (std::isfinite(row.value))
    {
        const double read = text.getDoubleValue();
        // A value that a float holds exactly is compared after narrowing, since its text is only
        // short enough to identify the float. Any other value must read back as the very same
        // double.
        if (static_cast<double>(static_cast<float>(row.value)) == row.value)
            EXPECT_EQ(static_cast<float>(read), static_cast<float>(row.value));
        else
            EXPECT_EQ(read, row.value);
    }
}

// The rows cover float-held values; whole values and negative zero, which keep ".0"; a tiny value
// spelled out without an exponent; doubles that no float holds; and the two non-finite values,
// which become null.
INSTANTIATE_TEST_SUITE_P(
    Values,
    ShortestNumberTextTest,
    testing::Values(NumberRow{"draggedLevel", static_cast<double>(0.10000038f), "0.10000038"},
                    NumberRow{"floatOfTwelvePointTwo", static_cast<double>(12.2f), "12.2"},
                    NumberRow{"wholeNumber", 5.0, "5.0"},
                    NumberRow{"negativeWhole", -20.0, "-20.0"},
                    NumberRow{"negativeZero", -0.0, "-0.0"},
                    NumberRow{"tinyFloat", static_cast<double>(3.8146973e-07f), "0.00000038146973"},
                    NumberRow{"notAFloat", 0.1, "0.1"},
                    NumberRow{"notAFloatLong", 12.218000000000001, "12.218000000000002"},
                    NumberRow{"infinite", std::numeric_limits<double>::infinity(), "null"},
                    NumberRow{"notANumber", std::numeric_limits<double>::quiet_NaN(), "null"}),
    zorvek::test::rowName);

// What a drag left in the file, and what the next instance reads from it.
TEST(CalibrationFileNumbers, ADraggedLevelIsWrittenShortAndReadsBackTheSame)
{
    const zorvek::test::TemporaryFolder folder;
    const auto file = folder.get().getChildFile("calibration.json");
    const float dragged = 0.10000038f;
    ASSERT_TRUE(zorvek::writeCalibrationFile(file, {1, static_cast<double>(dragged), "x"}));
    // The raw JSON fixes the layout: source, level and device in that order, with one space after
    // each colon and comma.
    EXPECT_EQ(file.loadFileAsString(), R"({"source": 1, "level": 0.10000038, "device": "x"})");
    const auto read = zorvek::readCalibrationFile(file);
    ASSERT_TRUE(read.has_value());
    // Compared as a float, since the level was a float before it was widened to double.
    EXPECT_EQ(static_cast<float>(read->levelDbu), dragged);
}

// Every level the parameter can hold, reached from any normalised value a slider or host sets, is
// saved as the tenth of a dB it shows and reads back as the same parameter value.
TEST(CalibrationFileNumbers, EveryLevelIsSavedAsItsTenthOfADecibel)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    zorvek::ZorvekProcessor saving;
    zorvek::ZorvekProcessor loading;
    auto* saved = saving.apvts.getParameter(zorvek::ParameterIds::calibrationLevel);
    auto* loaded = loading.apvts.getParameter(zorvek::ParameterIds::calibrationLevel);
    juce::Random random(36);
    // Even steps walk the normalised range in 1200 equal steps from 0 to 1. Odd steps take random
    // values, so settings off that grid are covered as well.
    for (int i = 0; i <= 1200; ++i)
    {
        const float normalised = i % 2 == 0 ? (float)i / 1200.0f : random.nextFloat();
        saved->setValueNotifyingHost(normalised);
        const auto settings = zorvek::captureCalibrationSettings(saving.apvts, {});
        const auto text = zorvek::formatCalibrationFile(settings);
        // Takes the text between "level": and the next comma, which is the level's number as
        // written.
        const auto written = text.fromFirstOccurrenceOf("\"level\": ", false, false)
                                 .upToFirstOccurrenceOf(",", false, false);
        // A number written with no point gives an empty tail and also passes.
        EXPECT_LE(written.fromFirstOccurrenceOf(".", false, false).length(), 1) << text;
        EXPECT_EQ(written.getDoubleValue(), settings.levelDbu) << text;

        zorvek::applyCalibrationSettings(settings, loading.apvts);
        // Compared in plain units after converting from normalised, so the check is on the level
        // shown, not on the slider position.
        EXPECT_EQ(loaded->convertFrom0to1(loaded->getValue()),
                  saved->convertFrom0to1(saved->getValue()))
            << text;
    }
}
} // namespace

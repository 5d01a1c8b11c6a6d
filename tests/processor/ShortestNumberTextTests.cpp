/*
 * Pins zorvek::shortestNumberText to a table of values and expected texts. Whole numbers keep
 * ".0", negative zero keeps its sign, and infinity and NaN give "null". Each finite text must also
 * read back as its value: as a float when the double holds a float exactly, otherwise as the
 * double itself. The last test writes a calibration file and checks both the exact text on disk
 * and the level read back.
 */
#include "processor/calibration/CalibrationFile.h"
#include "processor/storage/ShortestNumberText.h"
#include "tests/processor/CalibrationTestFolder.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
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
    // Non-finite values are written as "null", which has no number to read back.
    if (std::isfinite(row.value))
    {
        const double read = text.getDoubleValue();
        // A widened float is compared as a float. 12.2f widens to 12.19999980926513671875, and
        // "12.2" reads back as a different double, but both round to the same float.
        if (static_cast<double>(static_cast<float>(row.value)) == row.value)
            EXPECT_EQ(static_cast<float>(read), static_cast<float>(row.value));
        else
            EXPECT_EQ(read, row.value);
    }
}

// The expected text only has to read back as the row's double, so it need not match the literal in
// the row, as notAFloatLong shows.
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
    // The three fields become source, level and device in the JSON checked below.
    ASSERT_TRUE(zorvek::writeCalibrationFile(file, {1, static_cast<double>(dragged), "x"}));
    // The level is written as the shortest text of the float, not as the longer digits of the
    // widened double.
    EXPECT_EQ(file.loadFileAsString(), R"({"source": 1, "level": 0.10000038, "device": "x"})");
    const auto read = zorvek::readCalibrationFile(file);
    ASSERT_TRUE(read.has_value());
    // Compared as a float, because the double read from "0.10000038" is not the widened float but
    // rounds back to it.
    EXPECT_EQ(static_cast<float>(read->levelDbu), dragged);
}
} // namespace

/*
 * Checks each plugin parameter against one row of a table. A freshly built processor looks up the
 * parameter by the row's ID, and its name, unit label, normalisable range, default and flags must
 * equal the row. One test instance runs per row, named after the row's ID.
 */
#include "processor/ZorvekProcessor.h"
#include "processor/parameters/ParameterIds.h"

#include <gtest/gtest.h>

namespace zorvek
{
namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    float minimum, maximum, interval, skew, defaultValue;
    const char* label;
};

// Makes gtest print only the ID when a row appears in a failure message, rather than the struct's
// raw bytes.
void PrintTo(const ParameterRow& row, std::ostream* os)
{
    *os << row.id;
}

class ParameterLayoutTest : public ::testing::TestWithParam<ParameterRow>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P(ParameterLayoutTest, MatchesItsDefinition)
{
    const auto row = GetParam();
    ZorvekProcessor processor;
    auto* parameter = processor.apvts.getParameter(row.id);
    ASSERT_NE(parameter, nullptr);

    // The 100-character limit is longer than any row's name, so the full name is compared.
    EXPECT_EQ(parameter->getName(100), row.name);
    EXPECT_EQ(parameter->getLabel(), row.label);
    const auto& range = parameter->getNormalisableRange();
    EXPECT_FLOAT_EQ(range.start, row.minimum);
    EXPECT_FLOAT_EQ(range.end, row.maximum);
    EXPECT_FLOAT_EQ(range.interval, row.interval);
    EXPECT_FLOAT_EQ(range.skew, row.skew);
    EXPECT_FALSE(range.symmetricSkew);
    // The default is stored normalised, so it is mapped back through the range and must give the
    // plain value. For example, rate's default must come back as 2.875 within 0.5 to 10.
    EXPECT_FLOAT_EQ(range.convertFrom0to1(parameter->getDefaultValue()), row.defaultValue);
    // The atomic value read by audio code must already hold the default before anything is
    // processed.
    EXPECT_FLOAT_EQ(processor.apvts.getRawParameterValue(row.id)->load(), row.defaultValue);
    EXPECT_TRUE(parameter->isAutomatable());
    EXPECT_FALSE(parameter->isMetaParameter());
    EXPECT_EQ(parameter->getVersionHint(), 1);
}

// Switch rows use interval 1 over 0 to 1, so only 0 and 1 are reachable, with no label and default
// 0.
INSTANTIATE_TEST_SUITE_P(
    AllParameters,
    ParameterLayoutTest,
    ::testing::Values(
        ParameterRow{"rate", "Rate", 0.5f, 10.0f, 0.005f, 0.5f, 2.875f, "Hz"},
        ParameterRow{"wave", "Wave", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, "%"},
        ParameterRow{"depth", "Depth", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, "%"},
        ParameterRow{"footswitch", "Footswitch", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, ""},
        ParameterRow{"bypass", "Bypass", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, ""},
        ParameterRow{"bufferedBypass", "Buffered Bypass", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, ""},
        ParameterRow{"calibrationSource", "Calibration Source", 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, ""},
        ParameterRow{
            "calibrationLevel", "Calibration Level", -20.0f, 40.0f, 0.1f, 1.0f, 12.2f, "dBu"}),
    [](const auto& testInfo) { return std::string(testInfo.param.id); });
} // namespace
} // namespace zorvek

/*
 * Checks that ParameterReader::sanitise returns the default for NaN and for either infinity, and
 * clamps finite values to the range: for example, 50 becomes the upper bound 10, -3 becomes the
 * lower bound 0.5, and 4 stays 4.
 */
#include "processor/parameters/ParameterReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zorvek
{
namespace
{
TEST(ParameterReaderTest, NonFiniteFallsBackToDefaultAndEverythingIsClamped)
{
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(ParameterReader::sanitise(std::nanf(""), 2.875f, 0.5f, 10.0f), 2.875f);
    EXPECT_EQ(ParameterReader::sanitise(inf, 2.875f, 0.5f, 10.0f), 2.875f);
    EXPECT_EQ(ParameterReader::sanitise(-inf, 0.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(ParameterReader::sanitise(50.0f, 2.875f, 0.5f, 10.0f), 10.0f);
    EXPECT_EQ(ParameterReader::sanitise(-3.0f, 2.875f, 0.5f, 10.0f), 0.5f);
    EXPECT_EQ(ParameterReader::sanitise(4.0f, 2.875f, 0.5f, 10.0f), 4.0f);
}
} // namespace
} // namespace zorvek

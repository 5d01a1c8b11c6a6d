/*
 * Checks that calibrationTargetDbu returns a fixed 4 dBu for a source of 0 or 0.4, and returns the
 * level unchanged at 1.
 */
#include "processor/calibration/CalibrationSource.h"

#include <gtest/gtest.h>

namespace zorvek
{
namespace
{
TEST(CalibrationSource, TargetFollowsTheSource)
{
    EXPECT_EQ(calibrationTargetDbu(0.0f, 22.5f), 4.0f) << "Line ignores the level";
    EXPECT_EQ(calibrationTargetDbu(0.4f, -20.0f), 4.0f);
    EXPECT_EQ(calibrationTargetDbu(1.0f, 22.5f), 22.5f) << "DI follows the level";
    EXPECT_EQ(calibrationTargetDbu(1.0f, -20.0f), -20.0f);
}
} // namespace
} // namespace zorvek

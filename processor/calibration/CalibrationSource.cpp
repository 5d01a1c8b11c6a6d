/*
 * Maps raw calibration parameters to a target level: any source rounding to other than Line, such
 * as 0.6, selects DI and its level.
 */
#include "processor/calibration/CalibrationSource.h"

#include <cmath>

namespace zorvek
{
bool isDiSource(float calibrationSourceRaw) noexcept
{
    return std::lround(calibrationSourceRaw) != lineSourceChoice;
}

float calibrationTargetDbu(float calibrationSourceRaw, float calibrationLevelRaw) noexcept
{
    return isDiSource(calibrationSourceRaw) ? calibrationLevelRaw : lineLevelDbu;
}
} // namespace zorvek

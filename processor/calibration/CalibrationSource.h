#pragma once

namespace zorvek
{
/** The choice indices of "calibrationSource", in the parameter's order. */
inline constexpr int lineSourceChoice = 0;
inline constexpr int diSourceChoice = 1;

/** Calibration level assumed for the "Line" source, in dBu. */
inline constexpr float lineLevelDbu = 4.0f;

/** True when a raw "calibrationSource" value (its choice index) selects "DI": rounded to the
    nearest integer, it is not the "Line" choice. [any thread] */
bool isDiSource(float calibrationSourceRaw) noexcept;

/** The calibration target in dBu: the raw "calibrationLevel" value for the "DI" source, else the
    line level. [any thread] */
float calibrationTargetDbu(float calibrationSourceRaw, float calibrationLevelRaw) noexcept;
} // namespace zorvek

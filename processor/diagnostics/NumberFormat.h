#pragma once

#include <juce_core/juce_core.h>

namespace zorvek
{
/** Number texts of the diagnostics log and capture notes. They always use "." as the decimal
    point, whatever locale the host has set. [any thread] */

/** General notation with at most six significant digits and no trailing zeros, as "%g" writes in
    the C locale: 48000, 0.5, 97.561, 1.23457e+06. */
juce::String formatGeneral(double value);

/** Fixed notation with exactly one decimal: -12.3. */
juce::String formatFixed1(double value);
} // namespace zorvek

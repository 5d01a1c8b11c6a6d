#pragma once

#include <juce_core/juce_core.h>

namespace zorvek
{
/** The shortest decimal text, in fixed notation, that reads back as the same value: as the same
    float when the value is one widened to double (so a float parameter's 0.10000038 rather than
    0.1000003814697266), else as the same double. A whole number ends in ".0", as juce::JSON writes
    a double; a number JSON cannot hold (infinite, not a number) is written as null. [any thread] */
juce::String shortestNumberText(double value);
} // namespace zorvek

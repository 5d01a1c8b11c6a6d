#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace zorvek
{
/** The number that outside text starts with, read as juce::String::getDoubleValue reads it (blanks
    and a sign first; "nan" and "inf" too) but without JUCE's reader, which gathers an exponent's
    digits in an int that a long exponent overflows. Nothing when the text starts with no number
    or with one beyond a double's range. [any thread] */
std::optional<double> readNumber(const juce::String& text);

/** A loosely typed value as a number, the way juce::var converts it, with text read by readNumber
    (text that holds no number reads as 0). [any thread] */
double numberOf(const juce::var& value);
} // namespace zorvek

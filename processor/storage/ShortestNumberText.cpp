/*
 * Turns a double into the shortest fixed-notation decimal that reads back as the same value. It
 * uses float precision when the double is an exact widened float, and appends ".0" to a whole
 * number so the text still reads as a double.
 */
#include "processor/storage/ShortestNumberText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace zorvek
{
namespace
{
// The range test comes first, since narrowing a double beyond float's range is undefined
// behaviour.
bool holdsAFloat(double value)
{
    return std::abs(value) <= std::numeric_limits<float>::max()
           && static_cast<double>(static_cast<float>(value)) == value;
}
} // namespace

juce::String shortestNumberText(double value)
{
    if (!std::isfinite(value))
        return "null";

    // Fixed notation of the largest double: 309 digits, a sign and a point.
    std::array<char, 330> text{};
    const auto written =
        holdsAFloat(value)
            ? std::to_chars(text.data(),
                            text.data() + text.size(),
                            static_cast<float>(value),
                            std::chars_format::fixed)
            : std::to_chars(
                text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    std::string_view digits(text.data(), static_cast<std::size_t>(written.ptr - text.data()));
    juce::String result(digits.data(), digits.size());
    // For example, 3.0 prints as "3" and becomes "3.0".
    if (digits.find('.') == std::string_view::npos)
        result << ".0";
    return result;
}
} // namespace zorvek

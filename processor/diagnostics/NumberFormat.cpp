#include "processor/diagnostics/NumberFormat.h"

#include <charconv>

namespace zorvek
{
namespace
{
// std::to_chars never consults the locale. The largest double in fixed notation has 309 digits
// before the point.
juce::String toText(double value, std::chars_format format, int precision)
{
    char text[400];
    const auto result = std::to_chars(text, text + sizeof(text), value, format, precision);
    if (result.ec != std::errc())
        return {};
    return juce::String(text, static_cast<std::size_t>(result.ptr - text));
}
} // namespace

juce::String formatGeneral(double value)
{
    return toText(value, std::chars_format::general, 6);
}

juce::String formatFixed1(double value)
{
    return toText(value, std::chars_format::fixed, 1);
}
} // namespace zorvek

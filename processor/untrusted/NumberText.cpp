/*
 * Reads a leading number with std::from_chars after trimming blanks and skipping one '+', which
 * from_chars does not accept; a var that holds text goes through that reader.
 */
#include "processor/untrusted/NumberText.h"

#include <charconv>

namespace zorvek
{
std::optional<double> readNumber(const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const char* begin = utf8.data();
    const char* const end = begin + utf8.size();
    if (begin != end && *begin == '+')
        ++begin;

    double value = 0.0;
    // Text beyond a double's range makes from_chars report an error, so it gives nothing.
    if (std::from_chars(begin, end, value).ec != std::errc())
        return std::nullopt;
    return value;
}

double numberOf(const juce::var& value)
{
    if (value.isString())
        return readNumber(value.toString()).value_or(0.0);
    return static_cast<double>(value);
}
} // namespace zorvek

#include "processor/untrusted/OutsideJson.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zorvek
{
namespace
{
using Json = nlohmann::json;

// nlohmann's id for a number whose text is beyond a double's range.
constexpr int numberOverflowId = 406;

juce::var integerVar(std::int64_t value)
{
    if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
        return static_cast<int>(value);
    return static_cast<juce::int64>(value);
}

/** nlohmann's description of a syntax error without the text it quotes: its message reads
    "[json.exception.parse_error.101] parse error at line 1, column 2: <what>; last read: '<text>'".
 */
juce::String describeSyntaxError(std::size_t position, const nlohmann::detail::exception& error)
{
    std::string what = error.what();
    if (const auto at = what.find("parse error"); at != std::string::npos)
        if (const auto colon = what.find(": ", at); colon != std::string::npos)
            what.erase(0, colon + 2);
    if (const auto quoted = what.find("; last read"); quoted != std::string::npos)
        what.erase(quoted);
    return "not JSON (byte " + juce::String(static_cast<juce::int64>(position)) + ": "
           + juce::String::fromUTF8(what.data(), static_cast<int>(what.size())) + ")";
}

/** Builds the juce::var from nlohmann's parse events. Every container it opens is on its own
    stack, so the depth it reaches is the depth it checks. */
class VarBuilder
{
public:
    explicit VarBuilder(const JsonLimits& limitsToUse)
        : limits(limitsToUse)
    {}

    bool null() { return add(juce::var()); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(Json::number_integer_t value) { return add(integerVar(value)); }

    bool number_unsigned(Json::number_unsigned_t value)
    {
        if (value <= static_cast<Json::number_unsigned_t>(std::numeric_limits<std::int64_t>::max()))
            return add(integerVar(static_cast<std::int64_t>(value)));
        return add(static_cast<double>(value));
    }

    bool number_float(Json::number_float_t value, const Json::string_t&)
    {
        if (!std::isfinite(value))
            return refuse("holds a number beyond a double's range");
        return add(value);
    }

    bool string(Json::string_t& text)
    {
        if (!acceptable(text))
            return false;
        return add(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    }

    bool binary(Json::binary_t&) { return refuse("holds binary data"); }

    bool start_object(std::size_t)
    {
        if (!roomForOneMoreLevel())
            return false;
        const juce::var object(new juce::DynamicObject());
        if (!add(object))
            return false;
        open.push_back(object);
        return true;
    }

    bool key(Json::string_t& name)
    {
        if (!acceptable(name))
            return false;
        if (name.empty())
            return refuse("holds an empty member name");
        pendingName =
            juce::Identifier(juce::String::fromUTF8(name.data(), static_cast<int>(name.size())));
        return true;
    }

    bool end_object()
    {
        open.pop_back();
        return true;
    }

    bool start_array(std::size_t)
    {
        if (!roomForOneMoreLevel())
            return false;
        const juce::var array{juce::Array<juce::var>()};
        if (!add(array))
            return false;
        open.push_back(array);
        return true;
    }

    bool end_array()
    {
        open.pop_back();
        return true;
    }

    bool
    parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error)
    {
        if (error.id == numberOverflowId)
            return refuse("holds a number beyond a double's range");
        return refuse(describeSyntaxError(position, error));
    }

    juce::var root;
    juce::String whyNot;

private:
    bool refuse(const juce::String& reason)
    {
        // The first reason stands: the parser reports its own error after a refusal here.
        if (whyNot.isEmpty())
            whyNot = reason;
        return false;
    }

    bool roomForOneMoreLevel()
    {
        if (open.size() < static_cast<std::size_t>(limits.maxDepth))
            return true;
        return refuse("nested deeper than " + juce::String(limits.maxDepth) + " levels");
    }

    // juce::String ends at a zero character, so text that holds one would arrive cut short.
    bool acceptable(const std::string& text)
    {
        if (text.size() > limits.maxStringBytes)
            return refuse("holds a string longer than "
                          + juce::String(static_cast<juce::int64>(limits.maxStringBytes))
                          + " bytes");
        if (text.find('\0') != std::string::npos)
            return refuse("holds a zero character");
        return true;
    }

    bool add(const juce::var& value)
    {
        if (open.empty())
            root = value;
        else if (auto* array = open.back().getArray())
            array->add(value);
        else
            open.back().getDynamicObject()->setProperty(pendingName, value);
        return true;
    }

    const JsonLimits& limits;
    /** The containers being filled, outermost first; each shares its content with its place in
        the value. */
    std::vector<juce::var> open;
    juce::Identifier pendingName;
};
} // namespace

std::optional<juce::var> readOutsideJson(const char* data,
                                         std::size_t numBytes,
                                         const JsonLimits& limits,
                                         juce::String& whyNot)
{
    if (numBytes > limits.maxBytes)
    {
        whyNot =
            "larger than " + juce::String(static_cast<juce::int64>(limits.maxBytes)) + " bytes";
        return std::nullopt;
    }

    VarBuilder builder(limits);
    try
    {
        const char* const begin = data != nullptr ? data : "";
        if (Json::sax_parse(begin, begin + (data != nullptr ? numBytes : 0), &builder))
            return std::move(builder.root);
    }
    catch (const std::exception&)
    {
        // Only running out of memory throws here.
        builder.whyNot = "cannot be read";
    }
    whyNot = builder.whyNot.isNotEmpty() ? builder.whyNot : juce::String("not JSON");
    return std::nullopt;
}
} // namespace zorvek

/*
 * Converts JSON values to ints with range checks. Each number is tested in the form the JSON
 * library holds it, floating, unsigned or signed, before the final get<int>. Other types skip the
 * tests and get the library's own conversion and errors.
 */
#include "model_engine/factory/JsonNumbers.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace neural
{
int json_to_int(const nlohmann::json& value, const std::string& what)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();
    bool inRange = true;
    if (value.is_number_float())
    {
        const double number = value.get<double>();
        // The test truncates like the conversion does, so 2147483647.9 passes and becomes the int
        // maximum, while NaN and infinities fail.
        inRange =
            std::isfinite(number) && std::trunc(number) >= lowest && std::trunc(number) <= highest;
    }
    else if (value.is_number_unsigned())
        inRange = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(highest);
    else if (value.is_number_integer())
    {
        const auto number = value.get<std::int64_t>();
        inRange = number >= lowest && number <= highest;
    }
    if (!inRange)
        throw std::runtime_error(what + " is out of range");
    return value.get<int>();
}

int json_member_to_int(const nlohmann::json& object,
                       const char* key,
                       int fallback,
                       const std::string& what)
{
    // For a non-object, value() raises the library's error, matching json_member_to_int's
    // documented behaviour.
    if (!object.is_object())
        return object.value(key, fallback);
    const auto member = object.find(key);
    // A present member is range-checked; a null member goes through json_to_int as well rather
    // than falling back.
    return member == object.end() ? fallback : json_to_int(*member, what);
}

std::vector<int> json_to_int_list(const nlohmann::json& value, const std::string& what)
{
    if (!value.is_array())
        throw nlohmann::json::type_error::create(
            302, std::string("type must be array, but is ") + value.type_name(), &value);
    std::vector<int> numbers;
    // Reserving once avoids regrowth while pushing one int per entry.
    numbers.reserve(value.size());
    for (const auto& entry : value)
        numbers.push_back(json_to_int(entry, what));
    return numbers;
}
} // namespace neural

#include "factory/JsonNumbers.h"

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
} // namespace neural

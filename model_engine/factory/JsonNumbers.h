#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace neural
{
/** A JSON number as an int, the way the JSON library converts it (floating values truncated,
    booleans 0 or 1, other types its type error 302), but refusing values outside the int range,
    whose conversion would be undefined: std::runtime_error what + " is out of range". [any thread]
 */
int json_to_int(const nlohmann::json& value, const std::string& what);
} // namespace neural

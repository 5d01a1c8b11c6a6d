#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace neural
{
/** A JSON number as an int, the way the JSON library converts it (floating values truncated,
    booleans 0 or 1, other types its type error 302), but refusing values outside the int range,
    whose conversion would be undefined: std::runtime_error what + " is out of range". Every integer
    of a model document is read through here. [any thread] */
int json_to_int(const nlohmann::json& value, const std::string& what);

/** The member key of object through json_to_int, or fallback when it is absent. A value that is not
    an object raises the JSON library's type error 306, as value() does. [any thread] */
int json_member_to_int(const nlohmann::json& object,
                       const char* key,
                       int fallback,
                       const std::string& what);

/** A JSON array of integers, each through json_to_int; a value that is not an array raises the
    JSON library's type error 302 ("type must be array, but is " + type name). [any thread] */
std::vector<int> json_to_int_list(const nlohmann::json& value, const std::string& what);
} // namespace neural

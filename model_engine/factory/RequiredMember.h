#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace neural
{
/** The member key of a document part that must have it. An object without it throws
    std::runtime_error "<owner> is missing \"<key>\"" (owner such as "Model document" or
    "LSTM: config"); any other type goes on to the const operator[], which raises the JSON
    library's type error (it makes no presence test of its own). [any thread] */
const nlohmann::json&
required_member(const nlohmann::json& object, std::string_view owner, const char* key);
} // namespace neural

#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace neural
{
/** The member key of an architecture's "config". An object without it throws std::runtime_error
    "<architecture>: config is missing \"<key>\""; any other type goes to the const operator[],
   which raises the JSON library's type error (it does no presence test of its own). [message
   thread] */
inline const nlohmann::json&
required_member(const nlohmann::json& config, const char* architecture, const char* key)
{
    if (config.is_object() && !config.contains(key))
        throw std::runtime_error(std::string(architecture) + ": config is missing \"" + key + "\"");
    return config[key];
}
} // namespace neural

/*
 * Reads optional members of a layer array's JSON, each falling back to a default when the member
 * is absent. read_film_params returns default FiLMParams when the key is missing or false;
 * otherwise active and shift default to true and groups to 1. The secondary_activation pair lets
 * callers test for presence before reading.
 */
#include "model_engine/wavenet/WaveNetJsonReaders.h"

#include "model_engine/factory/JsonNumbers.h"

namespace neural::wavenet
{
bool read_active(const nlohmann::json& object, bool default_value)
{
    return object.value("active", default_value);
}

int read_groups(const nlohmann::json& object)
{
    return json_member_to_int(object, "groups", 1, "\"groups\"");
}

int read_groups_input_mixin(const nlohmann::json& object)
{
    return json_member_to_int(object, "groups_input_mixin", 1, "\"groups_input_mixin\"");
}

FiLMParams read_film_params(const nlohmann::json& element, const std::string& key)
{
    if (!element.is_object() || !element.contains(key))
        return {};
    const auto& member = element[key];
    if (member.is_boolean() && !member.get<bool>())
        return {};
    FiLMParams params;
    params.active = read_active(member, true);
    params.shift = member.value("shift", true);
    params.groups = read_groups(member);
    return params;
}

bool lookup_secondary_activation(const nlohmann::json& element)
{
    // Reports presence only; callers check whether the value is an array.
    return element.is_object() && element.contains("secondary_activation");
}

const nlohmann::json& get_secondary_activation(const nlohmann::json& element)
{
    return element.at("secondary_activation");
}
} // namespace neural::wavenet

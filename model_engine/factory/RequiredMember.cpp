/*
 * Fetches a required JSON member, so that an absent key yields an error naming its owner instead
 * of reaching the const operator[].
 */
#include "model_engine/factory/RequiredMember.h"

#include <stdexcept>
#include <string>

namespace neural
{
const nlohmann::json&
required_member(const nlohmann::json& object, std::string_view owner, const char* key)
{
    if (object.is_object() && !object.contains(key))
        throw std::runtime_error(std::string(owner) + " is missing \"" + key + "\"");
    return object[key];
}
} // namespace neural

#pragma once

#include "model_engine/wavenet/LayerArrayParams.h"

#include <nlohmann/json.hpp>
#include <string>

namespace neural::wavenet
{
/** The member "active" as a boolean, default_value when absent. Throws the JSON library's type
    errors for a non-object or a non-boolean member. */
bool read_active(const nlohmann::json& object, bool default_value);

/** The member "groups" as an integer, 1 when absent. */
int read_groups(const nlohmann::json& object);

/** The member "groups_input_mixin" as an integer, 1 when absent. */
int read_groups_input_mixin(const nlohmann::json& object);

/** A FiLM position of a layer-array object: inactive when the element is no object, the key is
    absent or false; otherwise the member must be an object {"active" (true), "shift" (true),
    "groups" (1)}. */
FiLMParams read_film_params(const nlohmann::json& element, const std::string& key);

/** True when the layer-array object has a member "secondary_activation". */
bool lookup_secondary_activation(const nlohmann::json& element);

/** The member "secondary_activation" of a layer-array object that has one. */
const nlohmann::json& get_secondary_activation(const nlohmann::json& element);
} // namespace neural::wavenet

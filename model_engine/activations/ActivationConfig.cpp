/*
 * Maps model-file activation names to ActivationType and parses an activation given either as a
 * bare name or as an object with a type and optional parameters. One table drives both directions.
 * A lazily built map serves parsing, and a linear scan turns a type back into its name.
 */
#include "model_engine/activations/ActivationConfig.h"

#include "model_engine/factory/RequiredMember.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

namespace neural::activations
{
namespace
{
struct TypeName
{
    const char* name;
    ActivationType type;
};

// The model-file words; a type's first entry is its own name.
constexpr TypeName type_names[] = {{"Tanh", ActivationType::Tanh},
                                   {"Hardtanh", ActivationType::Hardtanh},
                                   {"Fasttanh", ActivationType::Fasttanh},
                                   {"ReLU", ActivationType::ReLU},
                                   {"LeakyReLU", ActivationType::LeakyReLU},
                                   {"PReLU", ActivationType::PReLU},
                                   {"Sigmoid", ActivationType::Sigmoid},
                                   {"SiLU", ActivationType::SiLU},
                                   {"Hardswish", ActivationType::Hardswish},
                                   {"LeakyHardtanh", ActivationType::LeakyHardtanh},
                                   {"LeakyHardTanh", ActivationType::LeakyHardtanh},
                                   {"Softsign", ActivationType::Softsign}};

// Built once, on the first call; both spellings of LeakyHardtanh map to the same type, and emplace
// keeps the first entry of any repeated name.
const std::unordered_map<std::string, ActivationType>& activation_type_names()
{
    static const auto names = [] {
        std::unordered_map<std::string, ActivationType> map;
        for (const auto& entry : type_names)
            map.emplace(entry.name, entry.type);
        return map;
    }();
    return names;
}

ActivationType lookUp(const std::string& name)
{
    const auto& names = activation_type_names();
    const auto found = names.find(name);
    // The lookup is exact and case-sensitive, so "tanh" is rejected.
    if (found == names.end())
        throw std::runtime_error("Unknown activation type: " + name);
    return found->second;
}
} // namespace

const char* activation_type_name(ActivationType type) noexcept
{
    // Returns the first entry for the type, so LeakyHardtanh gives "LeakyHardtanh", never
    // "LeakyHardTanh".
    for (const auto& entry : type_names)
        if (entry.type == type)
            return entry.name;
    return nullptr;
}

ActivationConfig parse_activation_config(const nlohmann::json& j)
{
    ActivationConfig config;
    // A bare string selects a type and leaves every parameter absent.
    if (j.is_string())
    {
        config.type = lookUp(j.get<std::string>());
        return config;
    }
    if (!j.is_object())
        throw std::runtime_error("Invalid activation config: expected string or object");

    config.type = lookUp(required_member(j, "Activation object", "type").get<std::string>());

    // Only the parameters of the chosen type are read; any others in the object are ignored.
    switch (config.type)
    {
    case ActivationType::LeakyReLU:
        // j.value fills in defaults, so LeakyReLU and LeakyHardtanh objects always come back with
        // parameters set. Example: {"type": "LeakyReLU"} gives negative_slope 0.01.
        config.negative_slope = j.value("negative_slope", 0.01f);
        break;
    case ActivationType::LeakyHardtanh:
        config.min_val = j.value("min_val", -1.0f);
        config.max_val = j.value("max_val", 1.0f);
        config.min_slope = j.value("min_slope", 0.01f);
        config.max_slope = j.value("max_slope", 0.01f);
        break;
    case ActivationType::PReLU:
        // A single negative_slope wins when both members appear; with neither, both stay absent.
        if (j.contains("negative_slope"))
            config.negative_slope = j["negative_slope"].get<float>();
        else if (j.contains("negative_slopes"))
            config.negative_slopes = j["negative_slopes"].get<std::vector<float>>();
        break;
    default:
        break;
    }
    return config;
}
} // namespace neural::activations

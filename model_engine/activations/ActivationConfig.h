#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace neural::activations
{
/** The activation kinds; values as stored, names as written in model documents. */
enum class ActivationType : int
{
    Tanh = 0,
    Hardtanh = 1,
    Fasttanh = 2,
    ReLU = 3,
    LeakyReLU = 4,
    PReLU = 5,
    Sigmoid = 6,
    SiLU = 7,
    Hardswish = 8,
    LeakyHardtanh = 9,
    Softsign = 10
};

/** A parsed activation selection; every parameter absent unless the document gave it. */
struct ActivationConfig
{
    ActivationType type = ActivationType::Tanh;
    std::optional<float> negative_slope;
    std::optional<std::vector<float>> negative_slopes;
    std::optional<float> min_val;
    std::optional<float> max_val;
    std::optional<float> min_slope;
    std::optional<float> max_slope;
};

/** The type's model-file word ("Tanh", "LeakyHardtanh"), or nullptr for a value outside the
    enumeration. [any thread] */
const char* activation_type_name(ActivationType type) noexcept;

/** Reads a name ("Tanh") or an object ({"type": "LeakyReLU", "negative_slope": 0.1}). Throws
    std::runtime_error "Unknown activation type: " + name, "Invalid activation config: expected
    string or object", "Activation object is missing \"type\"", and the JSON library's type errors
    302 for members of the wrong type. [any thread] */
ActivationConfig parse_activation_config(const nlohmann::json& j);
} // namespace neural::activations

namespace neural
{
using activations::ActivationConfig;
using activations::ActivationType;
using activations::parse_activation_config;
} // namespace neural

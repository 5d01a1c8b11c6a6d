/*
 * Turns a model document's activation entry into an Activation value that the reference layers
 * evaluate element by element. Parse looks the name up in a fixed table, then reads the kind's
 * parameters from an object entry, leaving the struct's defaults for anything the entry does not
 * give.
 */
#include "tests/differential/ReferenceActivation.h"

#include <map>
#include <stdexcept>
#include <string>

namespace differential::reference
{
Activation Activation::Parse(const nlohmann::json& value)
{
    static const std::map<std::string, Kind> kinds = {{"Tanh", Kind::Tanh},
                                                      {"Hardtanh", Kind::Hardtanh},
                                                      {"Fasttanh", Kind::Fasttanh},
                                                      {"ReLU", Kind::ReLU},
                                                      {"LeakyReLU", Kind::LeakyReLU},
                                                      {"PReLU", Kind::PReLU},
                                                      {"Sigmoid", Kind::Sigmoid},
                                                      {"SiLU", Kind::SiLU},
                                                      {"Hardswish", Kind::Hardswish},
                                                      {"LeakyHardtanh", Kind::LeakyHardtanh},
                                                      {"LeakyHardTanh", Kind::LeakyHardtanh},
                                                      {"Softsign", Kind::Softsign}};
    // A bare string names the kind; otherwise the object's "type" does, and at() throws when the
    // key is absent or the value is not an object.
    const auto name =
        value.is_string() ? value.get<std::string>() : value.at("type").get<std::string>();
    const auto found = kinds.find(name);
    if (found == kinds.end())
        throw std::runtime_error("reference: unknown activation " + name);

    Activation activation;
    activation.kind = found->second;
    // A bare name carries no parameters, so every field keeps its default; "LeakyReLU" alone gives
    // a slope of 0.01.
    if (!value.is_object())
        return activation;
    switch (activation.kind)
    {
    case Kind::LeakyReLU:
        // value() falls back to 0.01 when the key is missing, the same as the field's default.
        activation.negative_slope = value.value("negative_slope", 0.01f);
        break;
    // With neither key the default single slope of 0.01 stays, serving every row.
    case Kind::PReLU:
        // One "negative_slope" wins over a list.
        if (value.contains("negative_slope"))
            activation.negative_slopes = {value.at("negative_slope").get<float>()};
        else if (value.contains("negative_slopes"))
            activation.negative_slopes = value.at("negative_slopes").get<std::vector<float>>();
        break;
    case Kind::LeakyHardtanh:
        // Each bound and slope is read on its own, so an object giving only max_val keeps min_val
        // at -1 and both slopes at 0.01.
        activation.min_val = value.value("min_val", -1.0f);
        activation.max_val = value.value("max_val", 1.0f);
        activation.min_slope = value.value("min_slope", 0.01f);
        activation.max_slope = value.value("max_slope", 0.01f);
        break;
    // The other kinds take no parameters; extra keys in their objects are ignored.
    default:
        break;
    }
    return activation;
}
} // namespace differential::reference

#include "factory/ModelFactory.h"

#include "factory/Registry.h"
#include "factory/VersionCheck.h"

#include <stdexcept>

namespace neural
{
namespace
{
// The const operator[] has no presence test; a missing key would be undefined behaviour. A document
// that is not an object still reaches operator[] so the JSON library's own type error surfaces.
const nlohmann::json& requiredMember(const nlohmann::json& document, const char* key)
{
    if (document.is_object() && !document.contains(key))
        throw std::runtime_error(std::string("Model document is missing \"") + key + "\".");
    return document[key];
}
} // namespace

std::unique_ptr<DSP> build_model(ModelData& data)
{
    check_model_version(data.version);

    std::optional<double> loudness;
    std::optional<double> inputLevel;
    std::optional<double> outputLevel;
    if (!data.metadata.is_null())
    {
        loudness = read_metadata_number(data, "loudness");
        inputLevel = read_metadata_number(data, "input_level_dbu");
        outputLevel = read_metadata_number(data, "output_level_dbu");
    }

    const auto& registry = config_parser_registry();
    const auto parser = registry.find(data.architecture);
    if (parser == registry.end())
        throw std::runtime_error("No config parser registered for architecture: "
                                 + data.architecture);

    auto config = parser->second(data.config, data.expected_sample_rate);
    if (config == nullptr)
        throw std::runtime_error("Config parser returned no configuration for architecture: "
                                 + data.architecture);
    auto model = config->Create(std::move(data.weights), data.expected_sample_rate);
    if (model == nullptr)
        throw std::runtime_error("Architecture created no model: " + data.architecture);

    if (loudness)
    {
        model->loudness = *loudness;
        model->has_loudness = true;
    }
    if (inputLevel)
    {
        model->input_level_dbu = static_cast<float>(*inputLevel);
        model->has_input_level = true;
    }
    if (outputLevel)
    {
        model->output_level_dbu = static_cast<float>(*outputLevel);
        model->has_output_level = true;
    }
    return model;
}

std::unique_ptr<DSP> build_model_from_json(const nlohmann::json& document)
{
    const auto version = requiredMember(document, "version").get<std::string>();
    check_model_version(version);
    nlohmann::json config = requiredMember(document, "config");

    if (!document.contains("weights"))
        throw std::runtime_error("Corrupted model file is missing weights.");
    auto weights = document["weights"].get<std::vector<float>>();

    ModelData data;
    data.version = version;
    data.architecture = requiredMember(document, "architecture").get<std::string>();
    data.config = std::move(config);
    data.metadata = read_metadata(document, nullptr);
    data.weights = std::move(weights);
    if (document.contains("sample_rate"))
        data.expected_sample_rate = document["sample_rate"].get<double>();
    return build_model(data);
}
} // namespace neural

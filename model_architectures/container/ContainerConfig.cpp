#include "model_architectures/container/ContainerConfig.h"

#include "model_architectures/container/ContainerModel.h"
#include "model_engine/factory/ModelFactory.h"
#include "model_engine/factory/Registry.h"

#include <stdexcept>

namespace neural::container
{
ContainerConfig::ContainerConfig(const nlohmann::json& config_, double expected_sample_rate_)
    : config(config_)
    , expected_sample_rate(expected_sample_rate_)
{}

std::unique_ptr<DSP> ContainerConfig::Create(std::vector<float>, double)
{
    // Read as the inserting lookup reads it, without inserting: a config that is null, or an
    // object without the member, has no list; other types raise the library's type error 305.
    const bool has_list = config.is_object() && config.contains("submodels");
    if (!has_list && !config.is_null() && !config.is_object())
        (void)config["submodels"];
    if (!has_list || !config["submodels"].is_array() || config["submodels"].empty())
        throw std::runtime_error("SlimmableContainer: 'submodels' must be a non-empty array");
    const nlohmann::json& list = config["submodels"];

    std::vector<ContainerSubmodel> submodels;
    for (const auto& element : list)
    {
        // The library's own number error, raised for booleans too, which it would convert.
        const nlohmann::json& max_value = element.at("max_value");
        if (!max_value.is_number())
            throw nlohmann::json::type_error::create(302,
                                                     std::string("type must be number, but is ")
                                                         + max_value.type_name(),
                                                     &max_value);
        submodels.push_back({max_value.get<double>(), build_model_from_json(element.at("model"))});
    }
    return std::make_unique<ContainerModel>(std::move(submodels), expected_sample_rate);
}

std::unique_ptr<ModelConfig> parse_container_config(const nlohmann::json& config,
                                                    double expected_sample_rate)
{
    return std::make_unique<ContainerConfig>(config, expected_sample_rate);
}

namespace
{
const ConfigParserRegistrar register_container_architecture{"SlimmableContainer",
                                                            parse_container_config};
} // namespace
} // namespace neural::container

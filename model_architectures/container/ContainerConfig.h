#pragma once

#include "model_engine/factory/ModelConfig.h"

#include <nlohmann/json.hpp>

namespace neural::container
{
/** The "SlimmableContainer" configuration: the document's "config", read in place (the document
    outlives the build), and the container's rate. */
class ContainerConfig : public ModelConfig
{
public:
    ContainerConfig(const nlohmann::json& config_, double expected_sample_rate_);

    /** Builds every submodel through the factory; the weights are ignored. Throws
        std::runtime_error and the JSON library's errors, and passes the submodels' errors on. */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override;

private:
    const nlohmann::json& config;
    double expected_sample_rate;
};

/** The registered parser of "SlimmableContainer". [message thread] */
std::unique_ptr<ModelConfig> parse_container_config(const nlohmann::json& config,
                                                    double expected_sample_rate);
} // namespace neural::container

#pragma once

#include "factory/ModelConfig.h"

#include <nlohmann/json.hpp>

namespace neural::sequential
{
/** The "Sequential" configuration: a copy of "config", whose "models" are complete documents. */
class SequentialConfig : public ModelConfig
{
public:
    explicit SequentialConfig(nlohmann::json config_);

    /** Builds every child through the factory and chains them. The top-level weights must be
        empty. Throws std::runtime_error, and passes the children's errors through. */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override;

private:
    nlohmann::json config;
};

/** The registered parser of "Sequential": keeps a copy of the config. [message thread] */
std::unique_ptr<ModelConfig> parse_sequential_config(const nlohmann::json& config,
                                                     double expected_sample_rate);
} // namespace neural::sequential

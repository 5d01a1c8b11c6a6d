#pragma once

#include "model_engine/factory/ModelConfig.h"

#include <nlohmann/json.hpp>

namespace neural::sequential
{
/** The "Sequential" configuration: the document's "config", whose "models" are complete
    documents. It refers to the config in place (the document outlives the build), so a chain
    nested n deep is read once, not copied at every level. */
class SequentialConfig : public ModelConfig
{
public:
    explicit SequentialConfig(const nlohmann::json& config_);

    /** Builds every child through the factory and chains them. The top-level weights must be
        empty. Throws std::runtime_error, and passes the children's errors through. */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override;

private:
    const nlohmann::json& config;
};

/** The registered parser of "Sequential": keeps a reference to the config. [message thread] */
std::unique_ptr<ModelConfig> parse_sequential_config(const nlohmann::json& config,
                                                     double expected_sample_rate);
} // namespace neural::sequential

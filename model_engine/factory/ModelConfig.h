#pragma once

#include "model_engine/dsp/DSP.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace neural
{
/** A parsed architecture configuration; lives only while a model is built. */
class ModelConfig
{
public:
    virtual ~ModelConfig() = default;

    /** Builds the model, reading the flat weight list (moved in) in the architecture's order.
        Throws on a weight count the architecture rejects. [message thread] */
    virtual std::unique_ptr<DSP> Create(std::vector<float> weights,
                                        double expected_sample_rate) = 0;
};

/** Parses an architecture's "config" object (and the training rate, -1.0 when unknown). */
using ConfigParser = std::function<std::unique_ptr<ModelConfig>(const nlohmann::json& config,
                                                                double expected_sample_rate)>;
} // namespace neural

#pragma once

#include "factory/ModelConfig.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace neural::linear
{
/** How a Linear model convolves: chosen from the receptive field, or forced by the document. */
enum LinearImplementation : std::int32_t
{
    auto_select = 0,
    direct = 1,
    partitioned_fft = 2,
};

/** The "Linear" configuration. */
struct LinearConfig : public ModelConfig
{
    int receptive_field = 0;
    bool bias = false;
    int in_channels = 1;
    int out_channels = 1;
    LinearImplementation implementation = auto_select;

    /** Builds the model and releases the weights. Throws std::runtime_error for non-positive or
        unsupported channel counts and for a weight count other than the exact one. [message thread]
     */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override;
};

/** The registered parser of "Linear". Throws std::runtime_error for a missing key or an unknown
    implementation name, and passes the JSON library's type errors through. [message thread] */
std::unique_ptr<ModelConfig> parse_linear_config(const nlohmann::json& config,
                                                 double expected_sample_rate);
} // namespace neural::linear

#pragma once

#include "model_engine/dsp/ResourceBudget.h"
#include "model_engine/factory/ModelConfig.h"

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
        unsupported channel counts, for a weight count other than the exact one and past the
        budget, before the model allocates anything. [message thread]
     */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override;
};

/** Throws std::runtime_error "Linear parameter count does not match impulse responses and output
    biases" unless provided is the length of the weight list a Linear model of config reads: one
    impulse response of receptive_field taps (or one per channel pair when the channel counts
    differ), then its biases. Counted in 64 bits. [any thread] */
void require_linear_weight_count(const LinearConfig& config, std::size_t provided);

/** The state of a Linear model with in_channels inputs and out_channels outputs, impulse
    responses of model_taps taps at the training rate and of taps taps at the processing rate, run
    by the requested method: the responses (as read, as used and reversed), with the partitioned
    method their spectra and the convolver's blocks, and the input histories. Worked out before
    anything of that size is allocated. [any thread] */
StateFootprint linear_footprint(LinearImplementation requested,
                                int in_channels,
                                int out_channels,
                                std::int64_t model_taps,
                                std::int64_t taps) noexcept;

/** The registered parser of "Linear". Throws std::runtime_error for a missing key or an unknown
    implementation name, and passes the JSON library's type errors through. [message thread] */
std::unique_ptr<ModelConfig> parse_linear_config(const nlohmann::json& config,
                                                 double expected_sample_rate);
} // namespace neural::linear

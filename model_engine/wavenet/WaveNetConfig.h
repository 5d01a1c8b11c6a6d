#pragma once

#include "model_engine/activations/ActivationConfig.h"
#include "model_engine/dsp/DSP.h"
#include "model_engine/factory/ModelConfig.h"
#include "model_engine/wavenet/LayerArrayParams.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace neural::wavenet
{
/** The optional chain of (activation, convolution) pairs after the last layer array. */
struct PostStackHeadConfig
{
    /** The last layer array's head_size. */
    int in_channels = 0;
    /** Channels between the head's convolutions. */
    int channels = 0;
    int out_channels = 0;
    /** One convolution per entry, each applied after the activation. */
    std::vector<int> kernel_sizes;
    activations::ActivationConfig activation;
};

/** A parsed WaveNet "config": the layer arrays, the output scale, the optional post-stack head and
    the optional conditioning model. Serves one Create. */
class WaveNetConfig : public ModelConfig
{
public:
    ~WaveNetConfig() override;

    /** Builds the general WaveNet from the weights (moved in; head_scale is the last one). Moves
       the conditioning model and the head configuration out. Throws on a weight count other than
       the model's exact count and on shapes the model cannot run. [message thread] */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override;

    int in_channels = 1;
    std::vector<LayerArrayParams> layer_array_params;
    float head_scale = 1.0f;
    bool with_head = false;
    std::optional<PostStackHeadConfig> head_config;
    std::unique_ptr<DSP> condition_dsp;
};

/** Reads a WaveNet "config" object. expected_sample_rate (Hz, -1.0 when unknown) is only compared
    with the conditioning model's. Throws std::runtime_error for configuration errors,
    std::invalid_argument from the LayerArrayParams checks, and the JSON library's errors for
    missing or mistyped members. Builds the conditioning model; allocates. [message thread] */
std::unique_ptr<WaveNetConfig> parse_wavenet_config(const nlohmann::json& config,
                                                    double expected_sample_rate);

/** Reads element index of "layers" into its LayerArrayParams (the "Layer array " + index messages).
    Also used by the slimmable WaveNet. [message thread] */
LayerArrayParams parse_layer_array_params(const nlohmann::json& element, int index);
} // namespace neural::wavenet

#pragma once

#include "model_engine/activations/Activation.h"
#include "model_engine/activations/ActivationConfig.h"
#include "model_engine/layers/Conv1D.h"
#include "model_engine/layers/Conv1x1.h"
#include "model_engine/layers/WeightCursor.h"
#include "model_engine/wavenet/BlendingActivation.h"
#include "model_engine/wavenet/FiLM.h"
#include "model_engine/wavenet/GatingActivation.h"
#include "model_engine/wavenet/LayerArrayParams.h"

#include <Eigen/Dense>

#include <array>
#include <memory>

namespace neural::wavenet
{
/** The construction record of one layer: its array's shapes and the layer's own entries. */
struct LayerParams
{
    /** The values of layer index of the array. */
    LayerParams(const LayerArrayParams& array, int index);

    int condition_size;
    int channels;
    int bottleneck;
    int kernel_size;
    int dilation;
    activations::ActivationConfig activation_config;
    GatingMode gating_mode;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    activations::ActivationConfig secondary_activation_config;
    FiLMParams conv_pre_film;
    FiLMParams conv_post_film;
    FiLMParams input_mixin_pre_film;
    FiLMParams input_mixin_post_film;
    FiLMParams activation_pre_film;
    FiLMParams activation_post_film;
    FiLMParams layer1x1_post_film;
    FiLMParams head1x1_post_film;
};

/** One WaveNet layer, with C = channels, B = bottleneck, g = 2 when gated or blended, S = condition
    channels:

        input (C) --[conv_pre]--> Conv1D (C -> gB) --[conv_post]--+
        condition (S) --[input_mixin_pre]--> 1x1 (S -> gB) --[input_mixin_post]--+--> z (gB)
        z --[activation_pre]--> activation / gating / blending --> A (B) --[activation_post]
        A --> layer1x1 (B -> C) --[layer1x1_post]--> + input --> layer output (C)
        A --> head1x1 (B -> h1) --[head1x1_post]--> head output (h1), or A itself

    [..] are optional FiLM stages modulated by the condition. Movable, not copyable. */
class Layer
{
public:
    using InputView = Conv1x1::InputView;

    /** Throws std::invalid_argument for inconsistent options (see the messages below) and the
        convolution layers' grouping errors. Allocates. [message thread] */
    explicit Layer(const LayerParams& params);

    /** Reads conv, input_mixin, layer1x1, head1x1 and the present FiLMs, in that order.
        [message thread] */
    void SetWeights(WeightCursor& weights);
    /** Sizes every matrix for blocks up to max_buffer_size frames and clears the convolution
        history. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size);

    /** Runs the first num_frames columns of input (C rows) with the condition (S rows); with
        head_sum (as many rows as the head output), also adds the head output to its first
        num_frames columns. Allocates nothing. [audio thread] */
    void Process(const InputView& input,
                 const InputView& condition,
                 int num_frames,
                 Eigen::MatrixXf* head_sum = nullptr);

    /** The residual output (C rows) of the last Process. */
    const Eigen::MatrixXf& GetLayerOutput() const noexcept
    {
        return residual_in_layer1x1 ? layer1x1->GetOutput() : layer_output;
    }
    /** The head output of the last Process, first num_frames columns: head1x1's out_channels rows,
        or B rows without head1x1. */
    InputView GetHeadOutput(int num_frames) const;

    Conv1D& GetConv() noexcept { return conv; }
    const Conv1D& GetConv() const noexcept { return conv; }

private:
    enum FiLMPosition
    {
        conv_pre,
        conv_post,
        input_mixin_pre,
        input_mixin_post,
        activation_pre,
        activation_post,
        layer1x1_post,
        head1x1_post,
        film_count
    };

    /** z: the convolution's output when the mixin's product is folded into it. */
    Eigen::MatrixXf& Z() noexcept { return mixin_in_conv ? conv.GetOutput() : z; }
    const Eigen::MatrixXf& Z() const noexcept { return mixin_in_conv ? conv.GetOutput() : z; }

    Conv1D conv;
    Conv1x1 input_mixin;
    std::unique_ptr<Conv1x1> layer1x1;
    std::unique_ptr<Conv1x1> head1x1;
    Eigen::MatrixXf z;
    Eigen::MatrixXf layer_output;
    std::shared_ptr<activations::Activation> activation;
    GatingMode gating_mode;
    int bottleneck;
    int channels;
    bool head_output_is_z = false;
    bool mixin_in_conv = false;
    bool residual_in_layer1x1 = false;
    std::unique_ptr<GatingActivation> gating;
    std::unique_ptr<BlendingActivation> blending;
    std::array<std::unique_ptr<FiLM>, film_count> films;
};
} // namespace neural::wavenet

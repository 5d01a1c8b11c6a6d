#pragma once

#include "model_engine/activations/Activation.h"
#include "model_engine/activations/ActivationConfig.h"
#include "model_engine/layers/Conv1D.h"
#include "model_engine/layers/Conv1x1.h"
#include "model_engine/layers/WeightCursor.h"
#include "model_engine/wavenet/BlendingActivation.h"
#include "model_engine/wavenet/FiLM.h"
#include "model_engine/wavenet/FiLMSlots.h"
#include "model_engine/wavenet/GatingActivation.h"
#include "model_engine/wavenet/LayerArrayParams.h"

#include <Eigen/Dense>

#include <array>
#include <memory>

namespace neural::wavenet
{
/** The construction record of one layer: the layer's own entries of its array's per-layer lists,
    and the array itself for what every layer of it shares. Lives only while the layer is built. */
struct LayerParams
{
    /** The entries of layer index of the array, which must outlive the record. */
    LayerParams(const LayerArrayParams& array, int index);

    /** condition_size, channels, bottleneck, groups, layer1x1, head1x1 and the FiLM settings. */
    const LayerArrayParams& array;
    int kernel_size;
    int dilation;
    activations::ActivationConfig activation_config;
    GatingMode gating_mode;
    activations::ActivationConfig secondary_activation_config;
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
    /** The FiLM at the slot, or null when the slot is inactive. */
    FiLM* Film(FiLMSlot slot) const noexcept { return films[film_index(slot)].get(); }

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
    std::array<std::unique_ptr<FiLM>, film_slots.size()> films;
};
} // namespace neural::wavenet

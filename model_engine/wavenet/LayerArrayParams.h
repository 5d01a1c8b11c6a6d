#pragma once

#include "model_engine/activations/ActivationConfig.h"

#include <vector>

namespace neural::wavenet
{
/** How a layer combines the two halves of its doubled convolution output. Model-file words
    "none", "gated", "blended". */
enum class GatingMode : int
{
    none = 0,
    gated = 1,
    blended = 2
};

/** One feature-wise modulation position: scale (and optional shift) of a signal by a 1x1
    convolution of the condition. */
struct FiLMParams
{
    bool active = false;
    bool shift = false;
    int groups = 1;
};

/** The layer's 1x1 output convolution (bottleneck -> channels). */
struct Layer1x1Params
{
    bool active = true;
    int groups = 1;
};

/** The layer's optional 1x1 head convolution (bottleneck -> out_channels). */
struct Head1x1Params
{
    bool active = false;
    int out_channels = 0;
    int groups = 1;
};

/** One layer array of a WaveNet: its shapes and one entry per layer in each list. A plain value;
    the constructor checks that every per-layer list has the length of kernel_sizes. */
struct LayerArrayParams
{
    /** Copies every field, then throws std::invalid_argument when head_kernel_size < 1,
        kernel_sizes is empty or a per-layer list differs in length from it. */
    LayerArrayParams(int input_size,
                     int condition_size,
                     int head_size,
                     int head_dilation,
                     int head_kernel_size,
                     int channels,
                     int bottleneck,
                     const std::vector<int>& kernel_sizes,
                     const std::vector<int>& dilations,
                     const std::vector<activations::ActivationConfig>& activation_configs,
                     const std::vector<GatingMode>& gating_modes,
                     bool head_bias,
                     int groups_input,
                     int groups_input_mixin,
                     const Layer1x1Params& layer1x1,
                     const Head1x1Params& head1x1,
                     const std::vector<activations::ActivationConfig>& secondary_activation_configs,
                     const FiLMParams& conv_pre_film,
                     const FiLMParams& conv_post_film,
                     const FiLMParams& input_mixin_pre_film,
                     const FiLMParams& input_mixin_post_film,
                     const FiLMParams& activation_pre_film,
                     const FiLMParams& activation_post_film,
                     const FiLMParams& layer1x1_post_film,
                     const FiLMParams& head1x1_post_film);

    int input_size;
    int condition_size;
    int head_size;
    int head_dilation;
    int head_kernel_size;
    int channels;
    int bottleneck;
    std::vector<int> kernel_sizes;
    std::vector<int> dilations;
    std::vector<activations::ActivationConfig> activation_configs;
    std::vector<GatingMode> gating_modes;
    bool head_bias;
    int groups_input;
    int groups_input_mixin;
    Layer1x1Params layer1x1;
    Head1x1Params head1x1;
    std::vector<activations::ActivationConfig> secondary_activation_configs;
    // The FiLM settings; film_slots (FiLMSlots.h) lists them with their keys and their order.
    FiLMParams conv_pre_film;
    FiLMParams conv_post_film;
    FiLMParams input_mixin_pre_film;
    FiLMParams input_mixin_post_film;
    FiLMParams activation_pre_film;
    FiLMParams activation_post_film;
    FiLMParams layer1x1_post_film;
    FiLMParams head1x1_post_film;

    /** Number of layers (entries of dilations). */
    int num_layers() const noexcept { return static_cast<int>(dilations.size()); }
    /** Channels the array's layers feed its head: head1x1's out_channels when active, else the
        bottleneck. */
    int head_channels() const noexcept
    {
        return head1x1.active ? head1x1.out_channels : bottleneck;
    }
};
} // namespace neural::wavenet

/*
 * Stores a layer array's settings and rejects inconsistent shapes at construction, so the layers
 * can index every per-layer list by layer number. Every field is copied first, then the checks run
 * in a fixed order: the head kernel size, an empty kernel list, then each per-layer list against
 * the count of dilations. The first failing check throws std::invalid_argument and no later one
 * runs.
 */
#include "model_engine/wavenet/LayerArrayParams.h"

#include <stdexcept>
#include <string>

namespace neural::wavenet
{
namespace
{
// The message names both sizes: dilations of 2 and kernel_sizes of 3 give "dilations size (2) must
// match kernel_sizes size (3)".
void check_length(std::size_t dilations, std::size_t length, const char* name)
{
    if (length != dilations)
        throw std::invalid_argument("LayerArrayParams: dilations size (" + std::to_string(dilations)
                                    + ") must match " + name + " size (" + std::to_string(length)
                                    + ")");
}
} // namespace

LayerArrayParams::LayerArrayParams(
    int input_size_,
    int condition_size_,
    int head_size_,
    int head_dilation_,
    int head_kernel_size_,
    int channels_,
    int bottleneck_,
    const std::vector<int>& kernel_sizes_,
    const std::vector<int>& dilations_,
    const std::vector<activations::ActivationConfig>& activation_configs_,
    const std::vector<GatingMode>& gating_modes_,
    bool head_bias_,
    int groups_input_,
    int groups_input_mixin_,
    const Layer1x1Params& layer1x1_,
    const Head1x1Params& head1x1_,
    const std::vector<activations::ActivationConfig>& secondary_activation_configs_,
    const FiLMParams& conv_pre_film_,
    const FiLMParams& conv_post_film_,
    const FiLMParams& input_mixin_pre_film_,
    const FiLMParams& input_mixin_post_film_,
    const FiLMParams& activation_pre_film_,
    const FiLMParams& activation_post_film_,
    const FiLMParams& layer1x1_post_film_,
    const FiLMParams& head1x1_post_film_)
    : input_size(input_size_)
    , condition_size(condition_size_)
    , head_size(head_size_)
    , head_dilation(head_dilation_)
    , head_kernel_size(head_kernel_size_)
    , channels(channels_)
    , bottleneck(bottleneck_)
    , kernel_sizes(kernel_sizes_)
    , dilations(dilations_)
    , activation_configs(activation_configs_)
    , gating_modes(gating_modes_)
    , head_bias(head_bias_)
    , groups_input(groups_input_)
    , groups_input_mixin(groups_input_mixin_)
    , layer1x1(layer1x1_)
    , head1x1(head1x1_)
    , secondary_activation_configs(secondary_activation_configs_)
    , conv_pre_film(conv_pre_film_)
    , conv_post_film(conv_post_film_)
    , input_mixin_pre_film(input_mixin_pre_film_)
    , input_mixin_post_film(input_mixin_post_film_)
    , activation_pre_film(activation_pre_film_)
    , activation_post_film(activation_post_film_)
    , layer1x1_post_film(layer1x1_post_film_)
    , head1x1_post_film(head1x1_post_film_)
{
    // Only the head kernel size is range-checked in this constructor; the per-layer kernel sizes,
    // dilations, channels and group counts are not.
    if (head_kernel_size < 1)
        throw std::invalid_argument("LayerArrayParams: head_kernel_size must be >= 1");
    // With both kernel_sizes and dilations empty the length checks would all pass, so the empty
    // case is rejected here first.
    if (kernel_sizes.empty())
        throw std::invalid_argument("LayerArrayParams: kernel_sizes must not be empty");
    // dilations sets the layer count (num_layers uses it too), so every other per-layer list is
    // compared against its size, with kernel_sizes checked first.
    const auto layers = dilations.size();
    check_length(layers, kernel_sizes.size(), "kernel_sizes");
    check_length(layers, activation_configs.size(), "activation_configs");
    check_length(layers, gating_modes.size(), "gating_modes");
    // secondary_activation_configs needs an entry for every layer, including layers whose gating
    // mode is none.
    check_length(layers, secondary_activation_configs.size(), "secondary_activation_configs");
}
} // namespace neural::wavenet

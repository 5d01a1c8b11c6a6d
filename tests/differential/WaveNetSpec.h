#pragma once

#include "tests/differential/ReferenceActivation.h"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace differential::reference
{
enum class Gating
{
    none,
    gated,
    blended
};

/** The modulation stages of a layer, in the order their weights follow each other. */
enum FilmSlot
{
    conv_pre,
    conv_post,
    input_mixin_pre,
    input_mixin_post,
    activation_pre,
    activation_post,
    layer1x1_post,
    head1x1_post,
    film_slot_count
};

/** The document key of each slot, in slot order. */
extern const char* const film_keys[film_slot_count];

struct FilmSpec
{
    bool active = false;
    bool shift = true;
    int groups = 1;
};

/** One layer array of a WaveNet "config", with every default and legacy form resolved. */
struct LayerArraySpec
{
    int input_size = 1;
    int condition_size = 1;
    int channels = 1;
    int bottleneck = 1;
    int head_size = 1;
    int head_kernel_size = 1;
    int head_dilation = 1;
    bool head_bias = false;
    std::vector<int> kernel_sizes;
    std::vector<int> dilations;
    std::vector<Activation> activations;
    std::vector<Gating> gating;
    std::vector<Activation> secondary_activations;
    int groups_input = 1;
    int groups_input_mixin = 1;
    bool layer1x1_active = true;
    int layer1x1_groups = 1;
    bool head1x1_active = false;
    int head1x1_out_channels = 1;
    int head1x1_groups = 1;
    std::array<FilmSpec, film_slot_count> films;
    /** The widths a slimmable array may take, ascending; empty when it keeps its channels. */
    std::vector<int> allowed_channels;

    /** Rows of the array's head sum: what each layer adds to it. */
    int HeadChannels() const { return head1x1_active ? head1x1_out_channels : bottleneck; }
};

/** The head after the last layer array. */
struct PostStackHeadSpec
{
    int in_channels = 1;
    int channels = 1;
    int out_channels = 1;
    std::vector<int> kernel_sizes;
    Activation activation;
};

struct WaveNetSpec
{
    int in_channels = 1;
    std::vector<LayerArraySpec> arrays;
    std::optional<PostStackHeadSpec> head;
    /** The conditioning model's document, or null. */
    nlohmann::json condition = nullptr;
    /** Some layer array asks to be sliced. */
    bool slimmable = false;
};

/** Reads a WaveNet "config" the way the format defines its keys. Only valid documents are
    expected; a missing required key throws. */
WaveNetSpec parse_wavenet_spec(const nlohmann::json& config);
} // namespace differential::reference

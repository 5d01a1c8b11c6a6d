/*
 * Turns a WaveNet config document into WaveNetSpec values, resolving each default and legacy key
 * form so that later code reads one shape. parse_wavenet_spec walks the "layers" list through
 * parse_layer_array, which calls read_gating, read_film and read_allowed_channels for each array.
 * The post-stack head takes its input width from the last array. Keys read with at() must exist
 * and throw when absent; keys read with value() fall back to the defaults written beside them.
 */
#include "tests/differential/WaveNetSpec.h"

#include <stdexcept>
#include <string>

namespace differential::reference
{
// parse_layer_array indexes this table by FilmSlot, so its order must match the enum's.
const char* const film_keys[film_slot_count] = {"conv_pre_film",
                                                "conv_post_film",
                                                "input_mixin_pre_film",
                                                "input_mixin_post_film",
                                                "activation_pre_film",
                                                "activation_post_film",
                                                "layer1x1_post_film",
                                                "head1x1_post_film"};

namespace
{
using nlohmann::json;

Gating gating_of(const json& word)
{
    // A word that is not a string throws from get, and an unknown word throws the runtime_error
    // below.
    const auto text = word.get<std::string>();
    if (text == "gated")
        return Gating::gated;
    if (text == "blended")
        return Gating::blended;
    if (text == "none")
        return Gating::none;
    throw std::runtime_error("reference: unknown gating mode " + text);
}

/** Gating modes and gate activations, one per layer: "gating_mode" as one word or one per
    layer, else the legacy "gated"; a gate without "secondary_activation" is a Sigmoid. */
void read_gating(const json& array, std::size_t layers, LayerArraySpec& spec)
{
    Activation sigmoid_gate;
    sigmoid_gate.kind = Activation::Kind::Sigmoid;
    const Activation placeholder;
    // Looked up once per array. A list is indexed per layer below, and a single value applies to
    // every layer.
    const json* secondary =
        array.contains("secondary_activation") && !array.at("secondary_activation").is_null()
            ? &array.at("secondary_activation")
            : nullptr;
    for (std::size_t k = 0; k < layers; ++k)
    {
        Gating mode = Gating::none;
        // A present, non-null gating_mode takes precedence over the legacy flag. With a list,
        // at(k) throws when the list is shorter than the layer count.
        if (array.contains("gating_mode") && !array.at("gating_mode").is_null())
        {
            const json& modes = array.at("gating_mode");
            mode = gating_of(modes.is_array() ? modes.at(k) : modes);
        }
        else if (array.contains("gated") && array.at("gated").is_boolean()
                 && array.at("gated").get<bool>())
        {
            // The legacy flag always gates with a Sigmoid.
            spec.gating.push_back(Gating::gated);
            spec.secondary_activations.push_back(sigmoid_gate);
            continue;
        }
        // Mode none still pushes a default Activation, so secondary_activations stays
        // index-aligned with gating.
        spec.gating.push_back(mode);
        if (mode == Gating::none)
            spec.secondary_activations.push_back(placeholder);
        else if (secondary == nullptr)
            spec.secondary_activations.push_back(sigmoid_gate);
        else
            spec.secondary_activations.push_back(
                Activation::Parse(secondary->is_array() ? secondary->at(k) : *secondary));
    }
}

FilmSpec read_film(const json& array, const char* key)
{
    FilmSpec film;
    if (!array.contains(key) || !array.at(key).is_object())
        return film; // absent, false (and, in A2-shaped documents, null)
    const json& stage = array.at(key);
    // A stage given as an object defaults to active, with a shift and one group.
    film.active = stage.value("active", true);
    film.shift = stage.value("shift", true);
    film.groups = stage.value("groups", 1);
    return film;
}

std::vector<int> read_allowed_channels(const json& array, int channels)
{
    if (!array.contains("slimmable") || !array.at("slimmable").is_object())
        return {};
    // An empty method leaves the array as it is; the generator writes no other method.
    const json& slimmable = array.at("slimmable");
    if (slimmable.value("method", std::string()) != "slice_channels_uniform")
        return {};
    std::vector<int> allowed;
    // Listed widths keep their document order. Without a list, every width from 1 to channels is
    // allowed; for example, channels 4 gives 1, 2, 3, 4.
    if (slimmable.contains("kwargs") && slimmable.at("kwargs").contains("allowed_channels"))
        for (const json& width : slimmable.at("kwargs").at("allowed_channels"))
            allowed.push_back(width.get<int>());
    else
        for (int width = 1; width <= channels; ++width)
            allowed.push_back(width);
    return allowed;
}

LayerArraySpec parse_layer_array(const json& array)
{
    LayerArraySpec spec;
    spec.groups_input = array.value("groups_input", 1);
    spec.groups_input_mixin = array.value("groups_input_mixin", 1);
    spec.channels = array.at("channels").get<int>();
    spec.bottleneck = array.value("bottleneck", spec.channels);
    // When the layer1x1 object appears, both active and groups must be given; otherwise the
    // LayerArraySpec defaults stay.
    if (array.contains("layer1x1"))
    {
        spec.layer1x1_active = array.at("layer1x1").at("active").get<bool>();
        spec.layer1x1_groups = array.at("layer1x1").at("groups").get<int>();
    }
    spec.input_size = array.at("input_size").get<int>();
    spec.condition_size = array.at("condition_size").get<int>();
    // The object form carries kernel size and dilation. The flat head_size/head_bias form leaves
    // both at 1.
    if (array.contains("head") && !array.at("head").is_null())
    {
        const json& head = array.at("head");
        spec.head_size = head.at("out_channels").get<int>();
        spec.head_dilation = head.value("head_dilation", 1);
        spec.head_kernel_size = head.at("kernel_size").get<int>();
        spec.head_bias = head.at("bias").get<bool>();
    }
    else
    {
        spec.head_size = array.at("head_size").get<int>();
        spec.head_bias = array.at("head_bias").get<bool>();
    }

    spec.dilations = array.at("dilations").get<std::vector<int>>();
    const std::size_t layers = spec.dilations.size();
    // A single kernel_size is copied to every layer; otherwise kernel_sizes supplies one per layer
    // as listed.
    if (array.contains("kernel_size"))
        spec.kernel_sizes.assign(layers, array.at("kernel_size").get<int>());
    else
        for (const json& size : array.at("kernel_sizes"))
            spec.kernel_sizes.push_back(size.get<int>());

    const json& activation = array.at("activation");
    for (std::size_t k = 0; k < layers; ++k)
        spec.activations.push_back(
            Activation::Parse(activation.is_array() ? activation.at(k) : activation));
    read_gating(array, layers, spec);

    // Set before the check so that head1x1_out_channels equals channels even without a head1x1
    // object. HeadChannels uses bottleneck anyway while head1x1 is inactive.
    spec.head1x1_out_channels = spec.channels;
    if (array.contains("head1x1") && array.at("head1x1").is_object())
    {
        const json& head1x1 = array.at("head1x1");
        spec.head1x1_active = head1x1.value("active", false);
        spec.head1x1_out_channels = head1x1.value("out_channels", spec.channels);
        spec.head1x1_groups = head1x1.value("groups", 1);
    }

    for (int slot = 0; slot < film_slot_count; ++slot)
        spec.films[static_cast<std::size_t>(slot)] = read_film(array, film_keys[slot]);

    spec.allowed_channels = read_allowed_channels(array, spec.channels);
    return spec;
}
} // namespace

WaveNetSpec parse_wavenet_spec(const json& config)
{
    WaveNetSpec spec;
    spec.in_channels = config.value("in_channels", 1);
    for (const json& array : config.at("layers"))
    {
        spec.arrays.push_back(parse_layer_array(array));
        // Becomes true once any array lists allowed widths, and stays true.
        spec.slimmable = spec.slimmable || !spec.arrays.back().allowed_channels.empty();
    }
    if (config.contains("head") && !config.at("head").is_null())
    {
        const json& head = config.at("head");
        PostStackHeadSpec post;
        // The input width is the head_size of the last parsed array.
        post.in_channels = spec.arrays.back().head_size;
        post.channels = head.at("channels").get<int>();
        post.out_channels = head.at("out_channels").get<int>();
        post.kernel_sizes = head.at("kernel_sizes").get<std::vector<int>>();
        post.activation = Activation::Parse(head.at("activation"));
        spec.head = post;
    }
    if (config.contains("condition_dsp") && !config.at("condition_dsp").is_null())
        spec.condition = config.at("condition_dsp");
    return spec;
}
} // namespace differential::reference

/*
 * Turns a WaveNet JSON "config" into a WaveNetConfig and hands its parts to the WaveNet
 * constructor. parse_wavenet_config first builds the optional conditioning model and compares its
 * sample rate. It then reads each "layers" element through parse_layer_array_params, followed by
 * the head flag, head_scale and in_channels, and last the post-stack head, whose input width comes
 * from the last layer array's head_size. Inside a layer array, every per-layer list takes its
 * length from "dilations", and the size checks run only once LayerArrayParams is built. Create
 * moves the conditioning model and head configuration out, so each config serves one Create.
 */
#include "model_engine/wavenet/WaveNetConfig.h"

#include "model_engine/factory/JsonNumbers.h"
#include "model_engine/factory/ModelFactory.h"
#include "model_engine/factory/RequiredMember.h"
#include "model_engine/wavenet/FiLMSlots.h"
#include "model_engine/wavenet/WaveNet.h"
#include "model_engine/wavenet/WaveNetJsonReaders.h"

#include <array>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

namespace neural::wavenet
{
namespace
{
using activations::ActivationConfig;
using activations::ActivationType;
using nlohmann::json;

// Default secondary activation for gated or blended layers when no secondary_activation is given.
ActivationConfig sigmoid_gate()
{
    ActivationConfig config;
    config.type = ActivationType::Sigmoid;
    return config;
}

// Stands in the secondary list for layers without gating; never applied.
ActivationConfig placeholder_activation()
{
    ActivationConfig config;
    config.type = ActivationType::Tanh;
    return config;
}

std::string layer_array_name(int index)
{
    return "Layer array " + std::to_string(index);
}

// For example, layer_array_error(2, "x") carries the message "Layer array 2: x".
std::runtime_error layer_array_error(int index, const std::string& text)
{
    return std::runtime_error(layer_array_name(index) + ": " + text);
}

// How a layer array's integer members are named when out of range: Layer array 0: "channels".
std::string layer_array_key(int index, const char* key)
{
    return layer_array_name(index) + ": \"" + key + "\"";
}

// A per-layer list must have one entry per dilation.
void require_one_per_layer(int index, const char* list, std::size_t size, std::size_t layers)
{
    // For example, 4 dilations and 3 kernel sizes give "Layer array 0: kernel_sizes array size (3)
    // must match dilations size (4)".
    if (size != layers)
        throw layer_array_error(index,
                                std::string(list) + " array size (" + std::to_string(size)
                                    + ") must match dilations size (" + std::to_string(layers)
                                    + ")");
}

// Only these three exact words are accepted; any other word throws here, and a non-string value
// throws from the JSON library.
GatingMode parse_gating_mode(const json& value)
{
    const auto word = value.get<std::string>();
    if (word == "none")
        return GatingMode::none;
    if (word == "gated")
        return GatingMode::gated;
    if (word == "blended")
        return GatingMode::blended;
    throw std::runtime_error("Invalid gating_mode: " + word);
}

std::string format_rate(double rate)
{
    std::ostringstream text;
    text << rate;
    return text.str();
}

// Exactly one of the two members must be present. A single kernel_size is repeated for every
// layer, so kernel_size 3 with 4 dilations gives {3, 3, 3, 3}, while a kernel_sizes list must have
// one entry per dilation.
std::vector<int> read_kernel_sizes(const json& element, int index, std::size_t layers)
{
    const bool has_single = element.contains("kernel_size");
    const bool has_list = element.contains("kernel_sizes");
    if (has_single && has_list)
        throw layer_array_error(
            index, "only one of kernel_size (int) or kernel_sizes (array) may be provided");
    if (!has_single && !has_list)
        throw layer_array_error(
            index, "either kernel_size (int) or kernel_sizes (array) must be provided");
    if (has_single)
        return std::vector<int>(
            layers, json_to_int(element["kernel_size"], layer_array_key(index, "kernel_size")));

    const auto& list = element["kernel_sizes"];
    if (!list.is_array())
        throw layer_array_error(index, "kernel_sizes must be an array");
    const auto sizes = json_to_int_list(list, layer_array_key(index, "kernel_sizes"));
    require_one_per_layer(index, "kernel_sizes", sizes.size(), layers);
    return sizes;
}

// A single activation, given as any non-array value, applies to every layer. With an array, every
// entry is parsed before its length is compared with the dilations count.
std::vector<ActivationConfig> read_activations(const json& element, int index, std::size_t layers)
{
    const auto& value = required_member(element, layer_array_name(index), "activation");
    if (!value.is_array())
        return std::vector<ActivationConfig>(layers, activations::parse_activation_config(value));
    std::vector<ActivationConfig> configs;
    for (const auto& entry : value)
        configs.push_back(activations::parse_activation_config(entry));
    require_one_per_layer(index, "activation", configs.size(), layers);
    return configs;
}

// Fills modes and secondaries with one entry per layer. Without "gating_mode", the legacy boolean
// "gated" (false when absent) picks gated with a sigmoid gate, or none with the placeholder.
void read_gating(const json& element,
                 int index,
                 std::size_t layers,
                 std::vector<GatingMode>& modes,
                 std::vector<ActivationConfig>& secondaries)
{
    if (!element.contains("gating_mode"))
    {
        const bool gated = element.contains("gated") && element["gated"].get<bool>();
        modes.assign(layers, gated ? GatingMode::gated : GatingMode::none);
        secondaries.assign(layers, gated ? sigmoid_gate() : placeholder_activation());
        return;
    }

    const auto& value = element["gating_mode"];
    const bool has_secondary = lookup_secondary_activation(element);
    // One mode for all layers: none gets the placeholder, and gated or blended gets the given
    // secondary_activation or else the sigmoid gate.
    if (!value.is_array())
    {
        const auto mode = parse_gating_mode(value);
        modes.assign(layers, mode);
        if (mode == GatingMode::none)
            secondaries.assign(layers, placeholder_activation());
        else if (has_secondary)
            secondaries.assign(
                layers, activations::parse_activation_config(get_secondary_activation(element)));
        else
            secondaries.assign(layers, sigmoid_gate());
        return;
    }

    // Set only when secondary_activation is an array; a single secondary value is reused for every
    // layer that gates.
    const json* secondary_list = nullptr;
    if (has_secondary && get_secondary_activation(element).is_array())
        secondary_list = &get_secondary_activation(element);
    for (std::size_t k = 0; k < value.size(); ++k)
    {
        const auto mode = parse_gating_mode(value[k]);
        modes.push_back(mode);
        if (mode == GatingMode::none)
            secondaries.push_back(placeholder_activation());
        else if (!has_secondary)
            secondaries.push_back(sigmoid_gate());
        else if (secondary_list != nullptr)
        {
            // The list is checked entry by entry while parsing. Modes ["gated", "none", "gated"]
            // with a two-entry list throw "must be at least 3" at k = 2, before the length checks
            // below run.
            if (secondary_list->size() < k + 1)
                throw layer_array_error(index,
                                        "secondary_activation array size must be at least "
                                            + std::to_string(k + 1));
            secondaries.push_back(activations::parse_activation_config((*secondary_list)[k]));
        }
        else
            secondaries.push_back(
                activations::parse_activation_config(get_secondary_activation(element)));
    }
    // Lengths are compared after the loop, so a secondary_activation list must match the dilations
    // count even when every layer is none.
    require_one_per_layer(index, "gating_mode", modes.size(), layers);
    if (secondary_list != nullptr)
        require_one_per_layer(index, "secondary_activation", secondary_list->size(), layers);
}

// Sizes the layers would otherwise meet as negative matrix dimensions or zero groups.
void require_at_least(int index, const std::string& key, int value, int minimum)
{
    // Only minimums 0 and 1 are passed here; 0 words the message as "must not be negative", any
    // other minimum as "must be >= 1".
    if (value >= minimum)
        return;
    const std::string rule = minimum == 0 ? " must not be negative" : " must be >= 1";
    throw layer_array_error(index, key + rule + " (got " + std::to_string(value) + ")");
}

// Widths and head sizes may be zero, dilations may be zero, and kernel sizes and every group count
// must be at least 1.
void check_sizes(const LayerArrayParams& p,
                 int index,
                 const std::vector<int>& kernel_sizes,
                 const std::vector<int>& dilations)
{
    require_at_least(index, "input_size", p.input_size, 0);
    require_at_least(index, "condition_size", p.condition_size, 0);
    require_at_least(index, "channels", p.channels, 0);
    require_at_least(index, "bottleneck", p.bottleneck, 0);
    require_at_least(index, "head_size", p.head_size, 0);
    require_at_least(index, "head.head_dilation", p.head_dilation, 0);
    require_at_least(index, "head1x1.out_channels", p.head1x1.out_channels, 0);
    for (const int k : kernel_sizes)
        require_at_least(index, "kernel_sizes", k, 1);
    for (const int d : dilations)
        require_at_least(index, "dilations", d, 0);
    require_at_least(index, "groups_input", p.groups_input, 1);
    require_at_least(index, "groups_input_mixin", p.groups_input_mixin, 1);
    require_at_least(index, "layer1x1.groups", p.layer1x1.groups, 1);
    require_at_least(index, "head1x1.groups", p.head1x1.groups, 1);
    // p.*slot.settings selects each slot's FiLMParams member; groups are checked only for active
    // slots.
    for (const auto& slot : film_slots)
        if (const FiLMParams& film = p.*slot.settings; film.active)
            require_at_least(index, std::string(slot.key) + ".groups", film.groups, 1);
}

// A non-null in_channels is only checked against last_head_size, which is always the value used.
// For example, a last head_size of 8 with in_channels 16 throws.
PostStackHeadConfig parse_post_stack_head(const json& head, int last_head_size)
{
    if (head.contains("in_channels") && !head["in_channels"].is_null())
    {
        const int value = json_to_int(head["in_channels"], "WaveNet config: head.in_channels");
        if (value != last_head_size)
            throw std::runtime_error("WaveNet config: head.in_channels (" + std::to_string(value)
                                     + ") must equal last layer's head_size ("
                                     + std::to_string(last_head_size) + ")");
    }
    PostStackHeadConfig config;
    config.in_channels = last_head_size;
    // at() throws the JSON library's error for a missing member, before the checks below run.
    config.channels = json_to_int(head.at("channels"), "WaveNet config: head.channels");
    config.out_channels = json_to_int(head.at("out_channels"), "WaveNet config: head.out_channels");
    config.kernel_sizes =
        json_to_int_list(head.at("kernel_sizes"), "WaveNet config: head.kernel_sizes");
    config.activation = activations::parse_activation_config(head.at("activation"));
    if (config.kernel_sizes.empty())
        throw std::runtime_error("WaveNet config: head.kernel_sizes must be non-empty");
    if (config.channels < 0)
        throw std::runtime_error("WaveNet config: head.channels must not be negative (got "
                                 + std::to_string(config.channels) + ")");
    return config;
}
} // namespace

WaveNetConfig::~WaveNetConfig() = default;

// weights is moved into WaveNet, which checks its length against the layers built from these
// parameters.
std::unique_ptr<DSP> WaveNetConfig::Create(std::vector<float> weights, double expected_sample_rate)
{
    return std::make_unique<WaveNet>(in_channels,
                                     layer_array_params,
                                     head_scale,
                                     with_head,
                                     std::move(head_config),
                                     std::move(weights),
                                     std::move(condition_dsp),
                                     expected_sample_rate);
}

// The integer lambda labels conversion errors with this array's index and key, e.g. Layer array 1:
// "channels".
LayerArrayParams parse_layer_array_params(const json& element, int index)
{
    const auto name = layer_array_name(index);
    const auto integer = [index](const json& value, const char* key) {
        return json_to_int(value, layer_array_key(index, key));
    };
    const int groups_input =
        json_member_to_int(element, "groups_input", 1, layer_array_key(index, "groups_input"));
    const int groups_input_mixin = read_groups_input_mixin(element);
    const int channels = integer(required_member(element, name, "channels"), "channels");
    // bottleneck defaults to channels, so channels must be read first.
    const int bottleneck =
        json_member_to_int(element, "bottleneck", channels, layer_array_key(index, "bottleneck"));

    Layer1x1Params layer1x1;
    // When present, layer1x1 needs both "active" and "groups"; when absent, the Layer1x1Params
    // defaults stay.
    if (element.contains("layer1x1"))
    {
        const auto& value = element["layer1x1"];
        layer1x1.active = value.at("active").get<bool>();
        layer1x1.groups = integer(value.at("groups"), "layer1x1.groups");
    }

    const int input_size = integer(required_member(element, name, "input_size"), "input_size");
    const int condition_size =
        integer(required_member(element, name, "condition_size"), "condition_size");

    // Defaults kept on the legacy path, which reads only head_size and head_bias.
    int head_size = 0;
    int head_dilation = 1;
    int head_kernel_size = 1;
    bool head_bias = false;
    // A non-null "head" object wins over the legacy members; a null head falls through to
    // "head_size".
    if (element.contains("head") && !element["head"].is_null())
    {
        const auto& head = element["head"];
        if (!head.is_object())
            throw layer_array_error(index, "'head' must be a JSON object");
        head_size = integer(head.at("out_channels"), "head.out_channels");
        head_dilation = json_member_to_int(
            head, "head_dilation", 1, layer_array_key(index, "head.head_dilation"));
        head_kernel_size = integer(head.at("kernel_size"), "head.kernel_size");
        head_bias = head.at("bias").get<bool>();
        // head_kernel_size is not covered by check_sizes, so it is checked here.
        if (head_kernel_size <= 0)
            throw layer_array_error(index, "head.kernel_size must be >= 1");
    }
    else if (element.contains("head_size"))
    {
        head_size = integer(element["head_size"], "head_size");
        head_bias = element.at("head_bias").get<bool>();
    }
    else
        throw layer_array_error(index,
                                "expected 'head' object with out_channels, kernel_size, and bias, "
                                "or legacy 'head_size' and 'head_bias'");

    // The number of dilations sets the layer count that every per-layer list must match.
    const auto& dilation_list = required_member(element, name, "dilations");
    const auto layers = dilation_list.size();
    const auto kernel_sizes = read_kernel_sizes(element, index, layers);
    const auto activation_configs = read_activations(element, index, layers);
    std::vector<GatingMode> gating_modes;
    std::vector<ActivationConfig> secondary_activation_configs;
    read_gating(element, index, layers, gating_modes, secondary_activation_configs);

    // Without a head1x1 member it stays inactive, with its channel count taken from this array's
    // channels.
    Head1x1Params head1x1{false, channels, 1};
    if (element.contains("head1x1"))
    {
        const auto& value = element["head1x1"];
        head1x1.active = value.at("active").get<bool>();
        head1x1.out_channels = integer(value.at("out_channels"), "head1x1.out_channels");
        head1x1.groups = integer(value.at("groups"), "head1x1.groups");
    }

    // Stored by film_index, so each slot's parameters land at that slot's place whatever order
    // film_slots lists them in.
    std::array<FiLMParams, film_slots.size()> films;
    for (const auto& slot : film_slots)
        films[film_index(slot.slot)] = read_film_params(element, slot.key);
    const auto film = [&films](FiLMSlot slot) -> const FiLMParams& {
        return films[film_index(slot)];
    };
    // A post-layer1x1 FiLM needs the layer1x1 it would follow.
    if (film(FiLMSlot::layer1x1_post).active && !layer1x1.active)
        throw layer_array_error(
            index, "layer1x1_post_film cannot be active when layer1x1.active is false");

    const auto dilations = json_to_int_list(dilation_list, layer_array_key(index, "dilations"));

    LayerArrayParams params(input_size,
                            condition_size,
                            head_size,
                            head_dilation,
                            head_kernel_size,
                            channels,
                            bottleneck,
                            kernel_sizes,
                            dilations,
                            activation_configs,
                            gating_modes,
                            head_bias,
                            groups_input,
                            groups_input_mixin,
                            layer1x1,
                            head1x1,
                            secondary_activation_configs,
                            film(FiLMSlot::conv_pre),
                            film(FiLMSlot::conv_post),
                            film(FiLMSlot::input_mixin_pre),
                            film(FiLMSlot::input_mixin_post),
                            film(FiLMSlot::activation_pre),
                            film(FiLMSlot::activation_post),
                            film(FiLMSlot::layer1x1_post),
                            film(FiLMSlot::head1x1_post));
    // Runs after the constructor, so any checks inside LayerArrayParams come before these.
    check_sizes(params, index, kernel_sizes, dilations);
    return params;
}

std::unique_ptr<WaveNetConfig> parse_wavenet_config(const json& config, double expected_sample_rate)
{
    auto result = std::make_unique<WaveNetConfig>();

    // A null condition_dsp counts as absent. The model is built before the layers, so its errors
    // come first.
    if (config.is_object() && config.contains("condition_dsp")
        && !config["condition_dsp"].is_null())
    {
        result->condition_dsp = build_model_from_json(config["condition_dsp"]);
        const double condition_rate = result->condition_dsp->expected_sample_rate;
        // != is also true when either side is NaN.
        if (condition_rate != expected_sample_rate)
            throw std::runtime_error("Condition DSP expected sample rate ("
                                     + format_rate(condition_rate)
                                     + ") doesn't match WaveNet expected sample rate ("
                                     + format_rate(expected_sample_rate) + "!\n");
    }

    const auto& layers = config.at("layers");
    const auto count = layers.size();
    // Parsed in order; the position becomes the index in each error message.
    for (std::size_t i = 0; i < count; ++i)
        result->layer_array_params.push_back(
            parse_layer_array_params(layers[i], static_cast<int>(i)));

    result->with_head = config.contains("head") && !config["head"].is_null();
    result->head_scale = config.at("head_scale").get<float>();
    result->in_channels =
        json_member_to_int(config, "in_channels", 1, "WaveNet config: \"in_channels\"");
    // Must come before the head, which reads back() of this list.
    if (result->layer_array_params.empty())
        throw std::runtime_error("WaveNet config requires at least one layer array");
    if (result->with_head)
        result->head_config =
            parse_post_stack_head(config["head"], result->layer_array_params.back().head_size);
    return result;
}
} // namespace neural::wavenet

#include "wavenet/WaveNetConfig.h"

#include "factory/ModelFactory.h"
#include "wavenet/WaveNet.h"
#include "wavenet/WaveNetJsonReaders.h"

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

// A member read without a presence test: an absent key reads as null, so the conversion that
// follows raises the library's type error instead of reading undefined memory.
const json& member_or_null(const json& object, const char* key)
{
    static const json null_value;
    if (object.is_object())
    {
        const auto it = object.find(key);
        if (it != object.end())
            return *it;
    }
    return null_value;
}

std::runtime_error layer_array_error(int index, const std::string& text)
{
    return std::runtime_error("Layer array " + std::to_string(index) + ": " + text);
}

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
        return std::vector<int>(layers, element["kernel_size"].get<int>());

    const auto& list = element["kernel_sizes"];
    if (!list.is_array())
        throw layer_array_error(index, "kernel_sizes must be an array");
    std::vector<int> sizes;
    for (const auto& entry : list)
        sizes.push_back(entry.get<int>());
    if (sizes.size() != layers)
        throw layer_array_error(index,
                                "kernel_sizes array size (" + std::to_string(sizes.size())
                                    + ") must match dilations size (" + std::to_string(layers)
                                    + ")");
    return sizes;
}

std::vector<ActivationConfig> read_activations(const json& element, int index, std::size_t layers)
{
    const auto& value = member_or_null(element, "activation");
    if (!value.is_array())
        return std::vector<ActivationConfig>(layers, activations::parse_activation_config(value));
    std::vector<ActivationConfig> configs;
    for (const auto& entry : value)
        configs.push_back(activations::parse_activation_config(entry));
    if (configs.size() != layers)
        throw layer_array_error(index,
                                "activation array size (" + std::to_string(configs.size())
                                    + ") must match dilations size (" + std::to_string(layers)
                                    + ")");
    return configs;
}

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
    if (modes.size() != layers)
        throw layer_array_error(index,
                                "gating_mode array size (" + std::to_string(modes.size())
                                    + ") must match dilations size (" + std::to_string(layers)
                                    + ")");
    if (secondary_list != nullptr && secondary_list->size() != layers)
        throw layer_array_error(
            index,
            "secondary_activation array size (" + std::to_string(secondary_list->size())
                + ") must match dilations size (" + std::to_string(layers) + ")");
}

// Sizes the layers would otherwise meet as negative matrix dimensions or zero groups.
void require_at_least(int index, const std::string& key, int value, int minimum)
{
    if (value >= minimum)
        return;
    const std::string rule = minimum == 0 ? " must not be negative" : " must be >= 1";
    throw layer_array_error(index, key + rule + " (got " + std::to_string(value) + ")");
}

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
    const std::pair<const char*, const FiLMParams*> films[] = {
        {"conv_pre_film", &p.conv_pre_film},
        {"conv_post_film", &p.conv_post_film},
        {"input_mixin_pre_film", &p.input_mixin_pre_film},
        {"input_mixin_post_film", &p.input_mixin_post_film},
        {"activation_pre_film", &p.activation_pre_film},
        {"activation_post_film", &p.activation_post_film},
        {"layer1x1_post_film", &p.layer1x1_post_film},
        {"head1x1_post_film", &p.head1x1_post_film},
    };
    for (const auto& [key, film] : films)
        if (film->active)
            require_at_least(index, std::string(key) + ".groups", film->groups, 1);
}

PostStackHeadConfig parse_post_stack_head(const json& head, int last_head_size)
{
    if (head.contains("in_channels") && !head["in_channels"].is_null())
    {
        const int value = head["in_channels"].get<int>();
        if (value != last_head_size)
            throw std::runtime_error("WaveNet config: head.in_channels (" + std::to_string(value)
                                     + ") must equal last layer's head_size ("
                                     + std::to_string(last_head_size) + ")");
    }
    PostStackHeadConfig config;
    config.in_channels = last_head_size;
    config.channels = head.at("channels").get<int>();
    config.out_channels = head.at("out_channels").get<int>();
    config.kernel_sizes = head.at("kernel_sizes").get<std::vector<int>>();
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

LayerArrayParams parse_layer_array_params(const json& element, int index)
{
    const int groups_input = element.value("groups_input", 1);
    const int groups_input_mixin = read_groups_input_mixin(element);
    const int channels = member_or_null(element, "channels").get<int>();
    const int bottleneck = element.value("bottleneck", channels);

    Layer1x1Params layer1x1;
    if (element.contains("layer1x1"))
    {
        const auto& value = element["layer1x1"];
        layer1x1.active = value.at("active").get<bool>();
        layer1x1.groups = value.at("groups").get<int>();
    }

    const int input_size = member_or_null(element, "input_size").get<int>();
    const int condition_size = member_or_null(element, "condition_size").get<int>();

    int head_size = 0;
    int head_dilation = 1;
    int head_kernel_size = 1;
    bool head_bias = false;
    if (element.contains("head") && !element["head"].is_null())
    {
        const auto& head = element["head"];
        if (!head.is_object())
            throw layer_array_error(index, "'head' must be a JSON object");
        head_size = head.at("out_channels").get<int>();
        head_dilation = head.value("head_dilation", 1);
        head_kernel_size = head.at("kernel_size").get<int>();
        head_bias = head.at("bias").get<bool>();
        if (head_kernel_size <= 0)
            throw layer_array_error(index, "head.kernel_size must be >= 1");
    }
    else if (element.contains("head_size"))
    {
        head_size = element["head_size"].get<int>();
        head_bias = element.at("head_bias").get<bool>();
    }
    else
        throw layer_array_error(index,
                                "expected 'head' object with out_channels, kernel_size, and bias, "
                                "or legacy 'head_size' and 'head_bias'");

    const auto layers = member_or_null(element, "dilations").size();
    const auto kernel_sizes = read_kernel_sizes(element, index, layers);
    const auto activation_configs = read_activations(element, index, layers);
    std::vector<GatingMode> gating_modes;
    std::vector<ActivationConfig> secondary_activation_configs;
    read_gating(element, index, layers, gating_modes, secondary_activation_configs);

    Head1x1Params head1x1{false, channels, 1};
    if (element.contains("head1x1"))
    {
        const auto& value = element["head1x1"];
        head1x1.active = value.at("active").get<bool>();
        head1x1.out_channels = value.at("out_channels").get<int>();
        head1x1.groups = value.at("groups").get<int>();
    }

    const auto conv_pre_film = read_film_params(element, "conv_pre_film");
    const auto conv_post_film = read_film_params(element, "conv_post_film");
    const auto input_mixin_pre_film = read_film_params(element, "input_mixin_pre_film");
    const auto input_mixin_post_film = read_film_params(element, "input_mixin_post_film");
    const auto activation_pre_film = read_film_params(element, "activation_pre_film");
    const auto activation_post_film = read_film_params(element, "activation_post_film");
    const auto layer1x1_post_film = read_film_params(element, "layer1x1_post_film");
    const auto head1x1_post_film = read_film_params(element, "head1x1_post_film");
    if (layer1x1_post_film.active && !layer1x1.active)
        throw layer_array_error(
            index, "layer1x1_post_film cannot be active when layer1x1.active is false");

    const auto dilations = member_or_null(element, "dilations").get<std::vector<int>>();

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
                            conv_pre_film,
                            conv_post_film,
                            input_mixin_pre_film,
                            input_mixin_post_film,
                            activation_pre_film,
                            activation_post_film,
                            layer1x1_post_film,
                            head1x1_post_film);
    check_sizes(params, index, kernel_sizes, dilations);
    return params;
}

std::unique_ptr<WaveNetConfig> parse_wavenet_config(const json& config, double expected_sample_rate)
{
    auto result = std::make_unique<WaveNetConfig>();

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
    for (std::size_t i = 0; i < count; ++i)
        result->layer_array_params.push_back(
            parse_layer_array_params(layers[i], static_cast<int>(i)));

    result->with_head = config.contains("head") && !config["head"].is_null();
    result->head_scale = config.at("head_scale").get<float>();
    result->in_channels = config.value("in_channels", 1);
    if (result->layer_array_params.empty())
        throw std::runtime_error("WaveNet config requires at least one layer array");
    if (result->with_head)
        result->head_config =
            parse_post_stack_head(config["head"], result->layer_array_params.back().head_size);
    return result;
}
} // namespace neural::wavenet

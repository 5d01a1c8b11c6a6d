/*
 * Turns fuzzer bytes into model documents for WaveNet (including a fixed A2 shape), LSTM, ConvNet,
 * Linear, Sequential and SlimmableContainer, with the input and output channel counts each is
 * meant to have. Model picks a composite while depth is below deepest, else a leaf; composites
 * call Model one level deeper and pass each returned out_channels on as the next child's
 * in_channels. Each leaf builder draws its sizes through Magnitude, Channels and Number, tallies
 * the weight count its layout reads with size_sum and size_product, and hands config and count to
 * Document, which adds version, weights and now and then a rate and metadata. Every choice
 * consumes the one FuzzedDataProvider in call order, so the same bytes give the same document.
 */
#include "tests/fuzz/model/DocumentGenerator.h"

#include "model_engine/dsp/ResourceBudget.h"
#include "model_engine/wavenet/FiLMSlots.h"
#include "model_engine/wavenet/a2/A2Shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace model_fuzz
{
namespace
{
using neural::size_product;
using neural::size_sum;
using nlohmann::json;

// The largest int: Number writes anything beyond it, or below -int_max - 1, as a floating value,
// and Magnitude draws on both sides of it.
constexpr std::int64_t int_max = std::numeric_limits<int>::max();
// Longer weight lists are left short: writing them would cost the fuzzer more than the library.
constexpr std::int64_t longest_weight_list = 40000;
// Beyond this depth only leaves are generated, so a document always ends.
constexpr int deepest = 20;

/** The int a document value stands for, as the library reads it; 0 when it is out of range (the
    document is then refused whatever its weights). */
std::int64_t as_int(const json& value)
{
    if (!value.is_number())
        return 0;
    const double number = value.get<double>();
    return std::fabs(number) <= static_cast<double>(int_max) ? static_cast<std::int64_t>(number)
                                                             : 0;
}

/** Weights of a convolution as the document format lays them out: per group (out / g) x (in / g)
    taps, one per channel and tap when depthwise, then the biases. 0 for a shape it refuses. */
std::int64_t
conv_weights(std::int64_t in, std::int64_t out, std::int64_t kernel, bool bias, std::int64_t groups)
{
    if (groups < 1 || in < 0 || out < 0 || kernel < 1 || in % groups != 0 || out % groups != 0)
        return 0;
    // Depthwise only when in, out and groups are all equal: in = out = groups = 4 with kernel 3
    // gives 4 × 3 = 12 taps; otherwise in 4, out 6, groups 2, kernel 3 gives 6 × 2 × 3 = 36.
    const std::int64_t taps = in == out && in == groups
                                  ? size_product(in, kernel)
                                  : size_product(size_product(out, in / groups), kernel);
    // The bias adds one weight per output channel: 36 + 6 = 42 in the grouped example.
    return size_sum(taps, bias ? out : 0);
}

// Activation draws an index from 0 to size() - 1, so every entry is equally likely.
const std::array<const char*, 13> activation_names = {"Tanh",
                                                      "ReLU",
                                                      "Sigmoid",
                                                      "Fasttanh",
                                                      "Hardtanh",
                                                      "SiLU",
                                                      "Hardswish",
                                                      "Softsign",
                                                      "LeakyReLU",
                                                      "LeakyHardtanh",
                                                      "PReLU",
                                                      "LeakyHardTanh",
                                                      "Swish"};

} // namespace

// Holds a reference only: every draw consumes the caller's provider, which must outlive the
// generator.
DocumentGenerator::DocumentGenerator(FuzzedDataProvider& bytes_)
    : bytes(bytes_)
{}

bool DocumentGenerator::OneIn(int n)
{
    // Chance 1 in n for uniform bytes; once the provider is exhausted ConsumeIntegralInRange
    // returns its minimum, 1, so every OneIn is then true.
    return bytes.ConsumeIntegralInRange(1, n) == 1;
}

std::int64_t DocumentGenerator::Magnitude()
{
    // Of sixteen cases, ten give 0 to 8, two give 9 to 1000, and one each gives 1001 to int_max,
    // one of eight fixed values, a negative value, or a value from int_max + 1 up to 2^40.
    switch (bytes.ConsumeIntegralInRange(0, 15))
    {
    case 10:
    case 11:
        return bytes.ConsumeIntegralInRange<std::int64_t>(9, 1000);
    case 12:
        return bytes.ConsumeIntegralInRange<std::int64_t>(1001, int_max);
    case 13:
        return bytes.PickValueInArray<std::int64_t>(
            {int_max, int_max / 2 + 1, 100000000, 1100000000, 4000000, 65536, 4097, 480000});
    case 14:
        // From -1 down to -int_max - 1, the lowest int.
        return -bytes.ConsumeIntegralInRange<std::int64_t>(1, int_max + std::int64_t{1});
    case 15:
        return bytes.ConsumeIntegralInRange<std::int64_t>(int_max + std::int64_t{1},
                                                          std::int64_t{1} << 40);
    default:
        return bytes.ConsumeIntegralInRange<std::int64_t>(0, 8);
    }
}

std::int64_t DocumentGenerator::Channels()
{
    return OneIn(4) ? Magnitude() : bytes.ConsumeIntegralInRange<std::int64_t>(1, 4);
}

json DocumentGenerator::Number(std::int64_t value)
{
    // The OneIn(16) byte is only consumed for in-range values, thanks to short-circuiting; e.g. 3
    // may come out as 3.0 or 3.5, and one in eight of these cases writes 1e10 whatever the value
    // was.
    if (value > int_max || value < -int_max - 1 || OneIn(16))
    {
        // Past the int range, or a floating value where an integer belongs.
        const double fraction = OneIn(2) ? 0.5 : 0.0;
        return OneIn(8) ? json(1e10) : json(static_cast<double>(value) + fraction);
    }
    return value;
}

json DocumentGenerator::Activation()
{
    const char* name =
        activation_names[bytes.ConsumeIntegralInRange<std::size_t>(0, activation_names.size() - 1)];
    // Three in four calls give the bare name; the rest give an object with the name as type plus
    // either one negative_slope in [-2, 2] or a negative_slopes list of 0 to 5 entries 0, 0.1, 0.2
    // and so on.
    if (!OneIn(4))
        return name;
    json activation = {{"type", name}};
    if (OneIn(2))
        activation["negative_slope"] = bytes.ConsumeFloatingPointInRange(-2.0, 2.0);
    else
    {
        json slopes = json::array();
        const auto count = bytes.ConsumeIntegralInRange(0, 5);
        for (int i = 0; i < count; ++i)
            slopes.push_back(0.1 * i);
        activation["negative_slopes"] = slopes;
    }
    return activation;
}

json DocumentGenerator::Rate()
{
    // Two of the six draws return null, which Document omits; the others give a common rate, any
    // Magnitude (zero or negative included), or 1e12.
    switch (bytes.ConsumeIntegralInRange(0, 5))
    {
    case 0:
        return 48000.0;
    case 1:
        return 44100.0;
    case 2:
        return static_cast<double>(Magnitude());
    case 3:
        return 1e12;
    default:
        return nullptr;
    }
}

json DocumentGenerator::Weights(std::int64_t exact_count)
{
    std::int64_t count = exact_count;
    // One in sixteen each: one short (not below 0), one extra, or 0 to 64 regardless of the shape;
    // the other thirteen keep the exact count.
    switch (bytes.ConsumeIntegralInRange(0, 15))
    {
    case 0:
        count = std::max<std::int64_t>(exact_count - 1, 0);
        break;
    case 1:
        count = size_sum(count, 1);
        break;
    case 2:
        count = bytes.ConsumeIntegralInRange<std::int64_t>(0, 64);
        break;
    default:
        break;
    }
    // A count over the limit, including an overflowed tally such as the LSTM's int64 maximum, is
    // replaced by 0 to 64 weights, so the written list falls short of what the model reads.
    if (count > longest_weight_list)
        count = bytes.ConsumeIntegralInRange<std::int64_t>(0, 64);

    // A smooth pattern at a chosen scale: cheap to write, never all equal.
    const double scale = bytes.PickValueInArray({0.0, 0.01, 0.2, 1.0, 1e3});
    // Any byte, 0 to 255, shifts the sine so lists of equal length differ.
    const double phase = bytes.ConsumeIntegral<std::uint8_t>();
    std::vector<float> weights(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < weights.size(); ++i)
        weights[i] = static_cast<float>(scale * std::sin(0.7 * static_cast<double>(i) + phase));
    return weights;
}

json DocumentGenerator::Document(const char* architecture, json config, std::int64_t weight_count)
{
    json document = json::object();
    document["version"] = "0.5.4";
    document["architecture"] = architecture;
    document["config"] = std::move(config);
    // Twenty-nine of thirty-two draws keep the default version; the rest write a 0.7 version whose
    // last part is 1 to 200 nines, the fixed 0.7.3, or a random string of up to 12 characters.
    switch (bytes.ConsumeIntegralInRange(0, 31))
    {
    case 0:
        document["version"] = "0.7." + std::string(bytes.ConsumeIntegralInRange(1, 200), '9');
        break;
    case 1:
        document["version"] = "0.7.3";
        break;
    case 2:
        document["version"] = bytes.ConsumeRandomLengthString(12);
        break;
    default:
        break;
    }
    document["weights"] = Weights(weight_count);
    // One document in four tries a rate, and a null draw from Rate leaves sample_rate out.
    if (OneIn(4))
    {
        const json rate = Rate();
        if (!rate.is_null())
            document["sample_rate"] = rate;
    }
    if (OneIn(8))
        document["metadata"] = {{"loudness", -12.0}, {"input_level_dbu", 4.0}};
    return document;
}

GeneratedModel DocumentGenerator::Model(int depth, int in_channels)
{
    // Below deepest, 4 of 16 draws pick a composite, Chain twice as often as the others;
    // otherwise, and at any depth from deepest on, the second switch gives WaveNet 9 of 16, LSTM,
    // ConvNet and Linear 2 each and A2 1. With the bytes exhausted each draw is its minimum, so
    // Chain is picked, its OneIn(8) is true and its count 0, which ends the recursion.
    if (depth < deepest)
        switch (bytes.ConsumeIntegralInRange(0, 15))
        {
        case 0:
        case 1:
            return Chain(depth, in_channels);
        case 2:
            return Container(depth);
        case 3:
            return NestedChains(depth, in_channels);
        default:
            break;
        }
    switch (bytes.ConsumeIntegralInRange(0, 15))
    {
    case 0:
    case 1:
        return Lstm(in_channels);
    case 2:
    case 3:
        return ConvNet(in_channels);
    case 4:
    case 5:
        return Linear(in_channels);
    case 6:
        return A2(in_channels);
    default:
        return WaveNet(depth, in_channels);
    }
}

GeneratedModel DocumentGenerator::WaveNet(int depth, int in_channels)
{
    // Mostly shapes that fit together: array j reads array j - 1's channels, its head takes the
    // preceding head's output, its condition is the input or the conditioning model's output.
    // Now and then any shape, to reach the refusals.
    const bool any_shape = OneIn(8);
    // One flag per WaveNet: when set, every shape pick is an independent Magnitude, so the whole
    // document mismatches rather than a single field.
    const auto pick = [&](std::int64_t fitting) { return any_shape ? Magnitude() : fitting; };

    json config = json::object();
    std::int64_t weights = 1; // head_scale
    std::int64_t condition_channels = in_channels;
    // The conditioning model is fed the WaveNet's own input channels; its output channels become
    // every array's fitting condition_size.
    if (depth < deepest && OneIn(8))
    {
        auto condition = Model(depth + 1, in_channels);
        condition_channels = condition.out_channels;
        config["condition_dsp"] = std::move(condition.document);
    }

    // Usually one array, or two with chance 1 in 3; one WaveNet in eight draws 0 to 4 arrays, none
    // included.
    const int arrays = OneIn(8) ? bytes.ConsumeIntegralInRange(0, 4) : 1 + OneIn(3);
    std::vector<std::int64_t> channels;
    for (int j = 0; j < arrays; ++j)
        channels.push_back(Channels());
    const bool slimmable = OneIn(6);
    // post_head is only drawn when slimmable is false, so the two never appear together.
    const bool post_head = !slimmable && OneIn(8);
    std::int64_t head_input = 0;
    json layers = json::array();
    for (int j = 0; j < arrays; ++j)
    {
        const std::int64_t c = channels[static_cast<std::size_t>(j)];
        const std::int64_t input = pick(j == 0 ? in_channels : channels[j - 1]);
        const std::int64_t condition = pick(condition_channels);
        const bool layer1x1 = !OneIn(6);
        const bool head1x1 = OneIn(5);
        // A later array's head channels must be the preceding head's output, its channels.
        const std::int64_t bottleneck =
            pick(j > 0 && !head1x1 ? c : (layer1x1 && OneIn(3) ? Channels() : c));
        const std::int64_t head1x1_out = pick(j > 0 ? c : Channels());
        const std::int64_t head_channels = head1x1 ? head1x1_out : bottleneck;
        // A non-final array's head outputs the next array's channels; the last one outputs 1 or 2,
        // or any Channels when a post head follows.
        const std::int64_t head_size =
            pick(j + 1 < arrays ? channels[j + 1] : (post_head ? Channels() : 1 + OneIn(4)));
        head_input = head_size;

        json layer = {{"input_size", Number(input)},
                      {"condition_size", Number(condition)},
                      {"channels", Number(c)},
                      {"bottleneck", Number(bottleneck)}};
        // Layers per array: 1 to 4, or 0 to 12 in one array of eight; each layer gets its own
        // dilation, kernel and gating mode.
        const int count =
            OneIn(8) ? bytes.ConsumeIntegralInRange(0, 12) : bytes.ConsumeIntegralInRange(1, 4);
        json dilations = json::array();
        json kernels = json::array();
        json gating = json::array();
        std::vector<std::int64_t> kernel_values;
        std::vector<bool> split;
        const std::int64_t shared_kernel =
            OneIn(6) ? Magnitude() : bytes.ConsumeIntegralInRange(1, 4);
        const bool kernel_list = OneIn(3);
        for (int k = 0; k < count; ++k)
        {
            // Default dilations double per layer and wrap after twelve: layer k gets 2^(k mod 12),
            // so 1, 2, 4 up to 2048, then 1 again.
            const std::int64_t dilation = OneIn(3) ? Magnitude() : std::int64_t{1} << (k % 12);
            dilations.push_back(Number(dilation));
            const std::int64_t kernel =
                kernel_list ? (OneIn(4) ? Magnitude() : 2 + k % 3) : shared_kernel;
            kernels.push_back(Number(kernel));
            kernel_values.push_back(kernel);
            // Half the draws are none; gated and blended mark the layer split, which doubles its
            // gate rows in the tally below.
            const char* mode = bytes.PickValueInArray({"none", "none", "gated", "blended"});
            gating.push_back(mode);
            split.push_back(std::string(mode) != "none");
        }
        layer["dilations"] = dilations;
        if (kernel_list)
            layer["kernel_sizes"] = kernels;
        else
            layer["kernel_size"] = Number(shared_kernel);
        layer["activation"] = Activation();
        // When gating_mode is left out every layer counts as ungated, so split is cleared to keep
        // the tally matching the document.
        if (OneIn(2))
            layer["gating_mode"] = gating;
        else
            split.assign(split.size(), false);
        if (OneIn(3))
            layer["secondary_activation"] = Activation();

        // Input groups are 1 in three of four arrays, else c or any Magnitude; conv_weights treats
        // groups = c as depthwise only when gb also equals c.
        const std::int64_t groups_input = OneIn(4) ? (OneIn(2) ? c : Magnitude()) : 1;
        const std::int64_t groups_mixin = OneIn(6) ? Magnitude() : 1;
        if (groups_input != 1)
            layer["groups_input"] = Number(groups_input);
        if (groups_mixin != 1)
            layer["groups_input_mixin"] = Number(groups_mixin);
        const std::int64_t layer1x1_groups = OneIn(6) ? Magnitude() : 1;
        layer["layer1x1"] = {{"active", layer1x1}, {"groups", Number(layer1x1_groups)}};
        const std::int64_t head1x1_groups = OneIn(6) ? Magnitude() : 1;
        // head1x1 is written whenever it is active, and in one of four other arrays in its
        // inactive form.
        if (head1x1 || OneIn(4))
            layer["head1x1"] = {{"active", head1x1},
                                {"out_channels", Number(head1x1_out)},
                                {"groups", Number(head1x1_groups)}};

        const std::int64_t head_kernel = OneIn(4) ? Magnitude() : 1;
        const std::int64_t head_dilation = OneIn(4) ? Magnitude() : 1;
        const bool head_bias = OneIn(2);
        // One array in three uses the short head_size and head_bias form; the rest write a head
        // object with its own kernel and dilation.
        if (OneIn(3))
        {
            layer["head_size"] = Number(head_size);
            layer["head_bias"] = head_bias;
        }
        else
            layer["head"] = {{"out_channels", Number(head_size)},
                             {"kernel_size", Number(head_kernel)},
                             {"head_dilation", Number(head_dilation)},
                             {"bias", head_bias}};

        constexpr auto& film_slots = neural::wavenet::film_slots;
        std::array<bool, film_slots.size()> films{};
        std::array<bool, film_slots.size()> shifts{};
        std::array<std::int64_t, film_slots.size()> film_groups{};
        // Each FiLM slot is switched on with chance 1 in 12 per array; its shift flag and groups
        // feed both the document and the tally below.
        for (std::size_t f = 0; f < films.size(); ++f)
            if (OneIn(12))
            {
                films[f] = true;
                shifts[f] = OneIn(2);
                film_groups[f] = OneIn(4) ? Magnitude() : 1;
                layer[film_slots[f].key] = {
                    {"active", true}, {"shift", shifts[f]}, {"groups", Number(film_groups[f])}};
            }

        // Only the first array of a slimmable WaveNet carries the slimmable entry;
        // allowed_channels climbs from 1 by steps of 1 or 2 while below both c and 8, then ends
        // with c, e.g. c = 4 with steps of 1 gives [1, 2, 3, 4].
        if (slimmable && j == 0)
        {
            json slim = {{"method", "slice_channels_uniform"}};
            if (OneIn(2))
            {
                json allowed = json::array();
                for (std::int64_t width = 1; width < c && width < 8; width += 1 + OneIn(2))
                    allowed.push_back(width);
                allowed.push_back(Number(c));
                slim["kwargs"] = {{"allowed_channels", allowed}};
            }
            layer["slimmable"] = slim;
        }
        layers.push_back(layer);

        // The flat weight order: rechannel, each layer, the head convolution.
        const std::int64_t head_kernel_read = layer.contains("head_size") ? 1 : head_kernel;
        // The rechannel is a bias-free 1x1 convolution from input to c: input 1, c 4 gives 4
        // weights.
        weights = size_sum(weights, conv_weights(input, c, 1, false, 1));
        for (int k = 0; k < count; ++k)
        {
            // Gate rows: bottleneck 4 gives 4, or 8 for a gated or blended layer.
            const std::int64_t gb = size_product(bottleneck, split[k] ? 2 : 1);
            // With c 4, gb 8, kernel 2 and condition 1, the dilated convolution counts 8 × 4 × 2 +
            // 8 = 72 and the bias-free mixin 8 more.
            weights = size_sum(weights, conv_weights(c, gb, kernel_values[k], true, groups_input));
            weights = size_sum(weights, conv_weights(condition, gb, 1, false, groups_mixin));
            if (layer1x1)
                weights = size_sum(weights, conv_weights(bottleneck, c, 1, true, layer1x1_groups));
            if (head1x1)
                weights = size_sum(weights,
                                   conv_weights(bottleneck, head1x1_out, 1, true, head1x1_groups));
            // Built from this layer's channel counts; rows.of gives the count for a slot's signal,
            // which its conditioning convolution outputs from the condition channels, twice over
            // with shift.
            const neural::wavenet::LayerSignalRows rows{c, bottleneck, gb, condition, head1x1_out};
            for (std::size_t f = 0; f < films.size(); ++f)
                if (films[f])
                    weights = size_sum(
                        weights,
                        conv_weights(condition,
                                     size_product(rows.of(film_slots[f].signal), shifts[f] ? 2 : 1),
                                     1,
                                     true,
                                     film_groups[f]));
        }
        // One head convolution per array, after all its layers, from head_channels (head1x1_out
        // when head1x1 is active, else bottleneck) to head_size.
        weights = size_sum(weights,
                           conv_weights(head_channels, head_size, head_kernel_read, head_bias, 1));
    }
    config["layers"] = layers;
    config["head_scale"] = 0.5;
    if (in_channels != 1)
        config["in_channels"] = in_channels;

    // Picked head sizes may be zero, negative or past int, so the reported channels are clamped to
    // 1 through int_max.
    int out_channels = static_cast<int>(std::clamp<std::int64_t>(head_input, 1, int_max));
    if (post_head)
    {
        const std::int64_t head_channels = Channels();
        const std::int64_t head_out = OneIn(4) ? Channels() : 1;
        json kernels = json::array();
        std::int64_t from = head_input;
        const int count = bytes.ConsumeIntegralInRange(0, 3);
        // Every convolution but the last outputs head_channels, the last head_out: head_input 2,
        // head_channels 4, head_out 1 with kernels 1 and 2 gives (8 + 4) + (8 + 1) = 21.
        for (int k = 0; k < count; ++k)
        {
            const std::int64_t kernel = OneIn(4) ? Magnitude() : 1 + k;
            kernels.push_back(Number(kernel));
            const std::int64_t to = k + 1 == count ? head_out : head_channels;
            weights = size_sum(weights, conv_weights(from, to, kernel, true, 1));
            from = to;
        }
        config["head"] = {{"channels", Number(head_channels)},
                          {"out_channels", Number(head_out)},
                          {"kernel_sizes", kernels},
                          {"activation", Activation()}};
        out_channels = static_cast<int>(std::clamp<std::int64_t>(head_out, 1, int_max));
    }
    return {Document("WaveNet", std::move(config), weights), in_channels, out_channels};
}

GeneratedModel DocumentGenerator::A2(int in_channels)
{
    namespace a2 = neural::wavenet::a2_fast;
    // Only two widths, 3 or 8; layer count, kernel sizes and dilations all come from the a2_fast
    // constants.
    const int c = OneIn(2) ? 8 : 3;
    json activations = json::array();
    for (int k = 0; k < a2::A2_LAYER_COUNT; ++k)
        activations.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
    json layer = {{"input_size", 1},
                  {"condition_size", 1},
                  {"channels", c},
                  {"bottleneck", c},
                  {"kernel_sizes", a2::A2_KERNEL_SIZES},
                  {"dilations", a2::A2_DILATIONS},
                  {"activation", activations},
                  {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}},
                  {"layer1x1", {{"active", true}, {"groups", 1}}}};
    // e.g. c = 3 gives 3 + 1404 + 414 + 48 + 2 = 1871, and c = 8 gives 12146.
    const std::int64_t weights = c + 156 * c * c + 23 * (3 * c + c * c) + 16 * c + 2;
    json layers = json::array();
    layers.push_back(std::move(layer));
    json config = {{"layers", std::move(layers)}, {"head_scale", 0.5}};
    return {Document("WaveNet", std::move(config), weights), in_channels, 1};
}

GeneratedModel DocumentGenerator::Lstm(int in_channels)
{
    const std::int64_t layers = OneIn(4) ? Magnitude() : bytes.ConsumeIntegralInRange(0, 3);
    const std::int64_t input = OneIn(8) ? Magnitude() : in_channels;
    const std::int64_t hidden = OneIn(4) ? Magnitude() : bytes.ConsumeIntegralInRange(1, 8);
    const std::int64_t out = OneIn(4) ? Channels() : 1;
    json config = {{"num_layers", Number(layers)},
                   {"input_size", Number(input)},
                   {"hidden_size", Number(hidden)}};
    if (in_channels != 1 || OneIn(8))
        config["in_channels"] = in_channels;
    if (out != 1)
        config["out_channels"] = Number(out);
    // Per layer 4H(I + H) + 6H (weights, bias, initial state), then the head H + 1 per output.
    std::int64_t weights = size_product(out, size_sum(hidden, 1));
    // The loop stops at the limit, so a huge layer count costs no time; the count is then set to
    // the int64 maximum, which Weights replaces with a short list.
    for (std::int64_t k = 0; k < std::min<std::int64_t>(layers, longest_weight_list); ++k)
    {
        const std::int64_t from = k == 0 ? input : hidden;
        weights = size_sum(weights,
                           size_sum(size_product(size_product(4, hidden), size_sum(from, hidden)),
                                    size_product(6, hidden)));
    }
    if (layers > longest_weight_list)
        weights = std::numeric_limits<std::int64_t>::max();
    return {Document("LSTM", std::move(config), weights),
            in_channels,
            static_cast<int>(std::clamp<std::int64_t>(out, 1, int_max))};
}

GeneratedModel DocumentGenerator::ConvNet(int in_channels)
{
    const std::int64_t channels = Channels();
    const bool batchnorm = OneIn(3);
    const std::int64_t groups = OneIn(5) ? (OneIn(2) ? channels : Magnitude()) : 1;
    const std::int64_t out = OneIn(4) ? Channels() : 1;
    json dilations = json::array();
    // Head: out × channels weights plus out biases.
    std::int64_t weights = size_sum(size_product(out, channels), out);
    const int blocks =
        OneIn(8) ? bytes.ConsumeIntegralInRange(0, 12) : bytes.ConsumeIntegralInRange(1, 4);
    for (int k = 0; k < blocks; ++k)
    {
        // Default dilations double per block, 1 << k with k at most 11.
        const std::int64_t dilation = OneIn(3) ? Magnitude() : std::int64_t{1} << k;
        dilations.push_back(Number(dilation));
        // Each block is a kernel-2 convolution, the first from in_channels, the rest channels to
        // channels, with bias only without batchnorm, which adds 4 × channels + 1 instead; in 1,
        // channels 2, out 1, two plain blocks give 3 + 6 + 10 = 19.
        weights = size_sum(
            weights,
            conv_weights(k == 0 ? in_channels : channels, channels, 2, !batchnorm, groups));
        if (batchnorm)
            weights = size_sum(weights, size_sum(size_product(4, channels), 1));
    }
    json config = {{"channels", Number(channels)},
                   {"dilations", dilations},
                   {"batchnorm", batchnorm},
                   {"activation", Activation()}};
    if (groups != 1)
        config["groups"] = Number(groups);
    if (in_channels != 1)
        config["in_channels"] = in_channels;
    if (out != 1)
        config["out_channels"] = Number(out);
    return {Document("ConvNet", std::move(config), weights),
            in_channels,
            static_cast<int>(std::clamp<std::int64_t>(out, 1, int_max))};
}

GeneratedModel DocumentGenerator::Linear(int in_channels)
{
    const std::int64_t taps = OneIn(3) ? Magnitude() : bytes.ConsumeIntegralInRange(1, 3000);
    const bool bias = OneIn(2);
    const std::int64_t out = OneIn(4) ? (OneIn(2) ? in_channels : Channels()) : 1;
    // One shared response when in and out channels match, else max(in, out), e.g. in 2 and out 1
    // give 2.
    const std::int64_t responses =
        in_channels == out ? 1 : std::max<std::int64_t>(in_channels, out);
    json config = {{"receptive_field", Number(taps)}, {"bias", bias}};
    if (in_channels != 1)
        config["in_channels"] = in_channels;
    if (out != 1)
        config["out_channels"] = Number(out);
    if (OneIn(3))
        config["implementation"] = bytes.PickValueInArray({"fft", "direct", "auto", "legacy", "x"});
    // Taps per response, plus one bias when the channels match, else one per output: taps 3, in 2,
    // out 1 with bias gives 3 × 2 + 1 = 7.
    const std::int64_t weights =
        size_sum(size_product(taps, responses), bias ? (in_channels == out ? 1 : out) : 0);
    return {Document("Linear", std::move(config), weights),
            in_channels,
            static_cast<int>(std::clamp<std::int64_t>(out, 1, int_max))};
}

GeneratedModel DocumentGenerator::Chain(int depth, int in_channels)
{
    json models = json::array();
    int channels = in_channels;
    const int count =
        OneIn(8) ? bytes.ConsumeIntegralInRange(0, 6) : bytes.ConsumeIntegralInRange(1, 3);
    for (int k = 0; k < count; ++k)
    {
        // Each child is fed its predecessor's output channels, so the chain reports its last
        // child's, or in_channels when it has none.
        auto child = Model(depth + 1, channels);
        channels = child.out_channels;
        models.push_back(std::move(child.document));
    }
    // A Sequential holds no weights of its own, so it is tallied as 0; Weights may still write a
    // few to probe the refusal.
    return {Document("Sequential", {{"models", std::move(models)}}, 0), in_channels, channels};
}

GeneratedModel DocumentGenerator::Container(int depth)
{
    json submodels = json::array();
    const int count =
        OneIn(8) ? bytes.ConsumeIntegralInRange(0, 5) : bytes.ConsumeIntegralInRange(1, 3);
    for (int k = 0; k < count; ++k)
    {
        // max_value usually splits (0, 1] evenly, e.g. 1/3, 2/3, 1 for three submodels; one draw
        // in eight gives any value in [-1, 2].
        const double max_value = OneIn(8) ? bytes.ConsumeFloatingPointInRange(-1.0, 2.0)
                                          : static_cast<double>(k + 1) / count;
        // Every submodel is built for one input channel, and the container is reported as 1 in and
        // 1 out.
        submodels.push_back({{"max_value", max_value}, {"model", Model(depth + 1, 1).document}});
    }
    return {Document("SlimmableContainer", {{"submodels", std::move(submodels)}}, 0), 1, 1};
}

GeneratedModel DocumentGenerator::NestedChains(int depth, int in_channels)
{
    // Single-child chains around one leaf, as deep as the nesting limit and past it.
    const int levels = bytes.ConsumeIntegralInRange(1, neural::budget::max_nesting_depth + 4);
    // Drawn at depth deepest, so the leaf cannot nest any further itself.
    auto model = Model(deepest, in_channels);
    // Wrapping also stops once depth + level reaches 2 × deepest, e.g. at most 37 wrappers from
    // depth 3.
    for (int level = 0; level < levels && depth + level < 2 * deepest; ++level)
    {
        // Moved in, never copied: a brace list would copy the whole document at every level.
        json models = json::array();
        models.push_back(std::move(model.document));
        json config = json::object();
        config["models"] = std::move(models);
        model.document = Document("Sequential", std::move(config), 0);
    }
    // Wrappers change only the document, so the reported channels stay the leaf's.
    return model;
}
} // namespace model_fuzz

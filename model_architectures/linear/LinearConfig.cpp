#include "model_architectures/linear/LinearConfig.h"

#include "model_architectures/linear/Linear.h"
#include "model_engine/dsp/Buffer.h"
#include "model_engine/factory/BuildScope.h"
#include "model_engine/factory/JsonNumbers.h"
#include "model_engine/factory/Registry.h"
#include "model_engine/factory/RequiredMember.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>
#include <string>

namespace neural::linear
{
namespace
{
constexpr const char* config_owner = "Linear: config";

// Channel pair p of a model with these counts, and how many responses the pairs share.
std::int64_t channel_pairs(int in, int out) noexcept
{
    return std::max(in, out);
}

std::int64_t response_count(int in, int out) noexcept
{
    return in == out ? 1 : std::max(in, out);
}

// Blocks a pair keeps in the convolver whatever the response length: the input and output blocks
// and the output ring, at the largest partition (8192).
constexpr std::int64_t convolver_bytes_per_pair = 8 * 8192 * sizeof(float);
LinearImplementation parseImplementation(const nlohmann::json& config)
{
    if (!config.contains("implementation"))
        return auto_select;
    const auto name = config["implementation"].get<std::string>();
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    if (lower == "auto")
        return auto_select;
    if (lower == "direct" || lower == "legacy" || lower == "old")
        return direct;
    if (lower == "fft" || lower == "partitioned_fft" || lower == "partitioned-fft")
        return partitioned_fft;
    throw std::runtime_error("Unsupported Linear implementation: " + name);
}
} // namespace

void require_linear_weight_count(const LinearConfig& config, std::size_t provided)
{
    const int in = config.in_channels;
    const int out = config.out_channels;
    const std::int64_t biases = config.bias ? (in == out ? 1 : out) : 0;
    const std::int64_t count =
        size_sum(size_product(config.receptive_field, response_count(in, out)), biases);
    if (static_cast<std::int64_t>(provided) != count)
        throw std::runtime_error(
            "Linear parameter count does not match impulse responses and output biases");
}

StateFootprint linear_footprint(LinearImplementation requested,
                                int in_channels,
                                int out_channels,
                                std::int64_t model_taps,
                                std::int64_t taps) noexcept
{
    constexpr std::int64_t float_bytes = sizeof(float);
    const std::int64_t responses = response_count(in_channels, out_channels);
    const std::int64_t pairs = channel_pairs(in_channels, out_channels);
    const auto history_taps =
        static_cast<int>(std::min<std::int64_t>(taps, std::numeric_limits<int>::max()));
    // The taps as read, as used and reversed; per pair its channels, per output its bias.
    StateFootprint state{size_sum(size_product(model_taps, responses * float_bytes),
                                  size_product(taps, responses * 2 * float_bytes)),
                         0};
    state += {
        size_sum(size_product(pairs, sizeof(ChannelPair)), size_product(out_channels, float_bytes)),
        0};
    state += Buffer::HistoryFootprint(in_channels, out_channels, history_taps);
    if (Linear::ImplementationFor(requested, history_taps) != partitioned_fft)
        return state;
    // The spectra of every response and of every pair's input: a complex bin per tap, up to twice
    // over in the short head stages; and each pair's blocks.
    const std::int64_t spectra = size_product(size_sum(responses, pairs), 4 * 2 * float_bytes);
    state +=
        {size_sum(size_product(taps, spectra), size_product(pairs, convolver_bytes_per_pair)), 0};
    return state;
}

std::unique_ptr<DSP> LinearConfig::Create(std::vector<float> weights, double expected_sample_rate)
{
    // Sized before anything is built, whatever the shape: the base classes allocate before the
    // model checks its channels. The count is compared only for shapes the model accepts;
    // others keep their own message.
    const bool shape_accepted =
        in_channels >= 1 && out_channels >= 1 && receptive_field >= 0
        && (in_channels == 1 || out_channels == 1 || in_channels == out_channels);
    if (shape_accepted)
        require_linear_weight_count(*this, weights.size());
    auto state = DSP::BaseFootprint(in_channels, out_channels);
    state += linear_footprint(
        implementation, in_channels, out_channels, receptive_field, receptive_field);
    BuildScope::Claim(state, "Linear");
    auto model = std::make_unique<Linear>(*this, weights, expected_sample_rate);
    std::vector<float>().swap(weights);
    return model;
}

std::unique_ptr<ModelConfig> parse_linear_config(const nlohmann::json& config, double)
{
    auto parsed = std::make_unique<LinearConfig>();
    parsed->receptive_field = json_to_int(required_member(config, config_owner, "receptive_field"),
                                          "Linear \"receptive_field\"");
    parsed->bias = required_member(config, config_owner, "bias").get<bool>();
    parsed->in_channels = json_member_to_int(config, "in_channels", 1, "Linear \"in_channels\"");
    parsed->out_channels = json_member_to_int(config, "out_channels", 1, "Linear \"out_channels\"");
    parsed->implementation = parseImplementation(config);
    return parsed;
}

namespace
{
const ConfigParserRegistrar register_linear_architecture{"Linear", parse_linear_config};
} // namespace
} // namespace neural::linear

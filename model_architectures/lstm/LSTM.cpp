#include "model_architectures/lstm/LSTM.h"

#include "model_engine/factory/BuildScope.h"
#include "model_engine/factory/JsonNumbers.h"
#include "model_engine/factory/Registry.h"
#include "model_engine/factory/RequiredMember.h"
#include "model_engine/simd/FloatPack.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

namespace neural::lstm
{
namespace
{
std::string keyName(const char* key)
{
    return std::string("LSTM: \"") + key + "\"";
}

int readInt(const nlohmann::json& config, const char* key)
{
    return json_to_int(required_member(config, "LSTM: config", key), keyName(key));
}

int readOptionalInt(const nlohmann::json& config, const char* key, int fallback)
{
    return config.is_object() && config.contains(key) ? readInt(config, key) : fallback;
}

// A count worked out in double: past the largest integer it is written as a double, since
// converting it would be undefined.
std::string countText(double count)
{
    if (count < 9.0e18)
        return std::to_string(static_cast<long long>(count));
    std::ostringstream text;
    text << count;
    return text.str();
}

void checkNotNegative(int value, const char* key)
{
    if (value < 0)
        throw std::runtime_error(std::string("LSTM: \"") + key + "\" (" + std::to_string(value)
                                 + ") must not be negative");
}
} // namespace

double LSTM::WeightCount(const LSTMConfig& config) noexcept
{
    // In double: sizes read from a document may multiply past any integer type.
    const double h = config.hidden_size;
    const double head = static_cast<double>(config.out_channels) * (h + 1.0);
    if (config.num_layers <= 0)
        return head;
    const double first = 4.0 * h * (config.input_size + h) + 6.0 * h;
    const double later = 4.0 * h * (h + h) + 6.0 * h;
    return first + (config.num_layers - 1.0) * later + head;
}

std::unique_ptr<DSP> LSTMConfig::Create(std::vector<float> weights, double expected_sample_rate)
{
    if (in_channels <= 0 || out_channels <= 0)
        throw std::runtime_error("Channel counts must be positive");
    checkNotNegative(input_size, "input_size");
    checkNotNegative(hidden_size, "hidden_size");
    // Each sample fills in_channels entries of an input_size vector: they must agree.
    if (in_channels != input_size)
        throw std::runtime_error("LSTM: in_channels (" + std::to_string(in_channels)
                                 + ") must equal input_size (" + std::to_string(input_size) + ")");
    if (num_layers > 0 && hidden_size == 0)
        throw std::runtime_error("LSTM: \"hidden_size\" must be at least 1 when there are layers");
    // Counted before anything is sized, so a short list never allocates a large model.
    const double needed = LSTM::WeightCount(*this);
    if (static_cast<double>(weights.size()) < needed)
        throw std::runtime_error("LSTM: the weight list holds " + std::to_string(weights.size())
                                 + " values, but the model needs " + countText(needed));
    require_prewarm_within_budget(LSTM::PrewarmSamples(expected_sample_rate), "LSTM");
    const auto footprint = LSTM::Footprint(*this);
    auto state = DSP::BaseFootprint(in_channels, out_channels);
    state += footprint;
    BuildScope::Claim(state, "LSTM");

    auto model = std::make_unique<LSTM>(*this, expected_sample_rate);
    model->state_footprint += footprint;
    WeightCursor cursor(weights);
    model->SetWeights(cursor);
    return model;
}

LSTM::LSTM(const LSTMConfig& config, double expected_sample_rate_)
    : DSP(config.in_channels, config.out_channels, expected_sample_rate_)
    , head_stride(config.hidden_size)
    , head_bias(static_cast<std::size_t>(config.out_channels))
    , run_inputs(static_cast<std::size_t>(LSTMCell::max_frames)
                 * static_cast<std::size_t>(config.input_size))
{
    // Reserved so that no layer is built twice on the way.
    layers.reserve(static_cast<std::size_t>(std::max(config.num_layers, 0)));
    for (int k = 0; k < config.num_layers; ++k)
        layers.emplace_back(k == 0 ? config.input_size : config.hidden_size, config.hidden_size);
    if (!layers.empty())
        head_stride = layers.back().HiddenStride();
    const int units_in_last = config.hidden_size - (head_stride - simd::FloatPack::size);
    for (int lane = 0; lane < simd::FloatPack::size; ++lane)
        last_register_units[lane] = std::bit_cast<float>(lane < units_in_last ? ~0u : 0u);
    head_weights.assign(static_cast<std::size_t>(config.out_channels)
                            * static_cast<std::size_t>(head_stride),
                        0.0f);
}

void LSTM::SetWeights(WeightCursor& cursor)
{
    for (auto& layer : layers)
        layer.SetWeights(cursor);
    const int h = layers.empty() ? head_stride : layers.back().HiddenSize();
    for (int j = 0; j < out_channels; ++j)
        for (int k = 0; k < h; ++k)
            head_weights[static_cast<std::size_t>(j * head_stride + k)] = cursor.Next();
    for (auto& bias : head_bias)
        bias = cursor.Next();
}

void LSTM::ProcessRun(double** input, double** output, int first_frame, int frames) noexcept
{
    if (layers.empty())
    {
        const int copied = std::min(in_channels, out_channels);
        for (int t = first_frame; t < first_frame + frames; ++t)
            for (int j = 0; j < out_channels; ++j)
                output[j][t] =
                    j < copied ? static_cast<double>(static_cast<float>(input[j][t])) : 0.0;
        return;
    }
    // Read before anything is written: input and output may be the same channels.
    for (int c = 0; c < in_channels; ++c)
        for (int t = 0; t < frames; ++t)
            run_inputs[static_cast<std::size_t>(t * in_channels + c)] =
                static_cast<float>(input[c][first_frame + t]);
    layers.front().Step(run_inputs.data(), in_channels, frames);
    for (std::size_t k = 1; k < layers.size(); ++k)
        layers[k].Step(layers[k - 1].HiddenAfter(0), layers[k - 1].HiddenStride(), frames);

    using simd::FloatPack;
    const LSTMCell& last = layers.back();
    // The units that pad the last register have zero weights, yet an infinite input makes their
    // state NaN (0 x inf): the head takes that register through a mask.
    const int last_register = head_stride - FloatPack::size;
    const FloatPack units = FloatPack::load(last_register_units);
    const auto last_units = [&](int t) {
        return bit_and(FloatPack::load(last.HiddenAfter(t) + last_register), units);
    };
    for (int j = 0; j < out_channels; ++j)
    {
        const float* row = head_weights.data() + static_cast<std::ptrdiff_t>(j) * head_stride;
        const FloatPack last_weights = FloatPack::load(row + last_register);
        const float bias = head_bias[static_cast<std::size_t>(j)];
        double* out = output[j] + first_frame;
        int t = 0;
        // Four frames at a time share the head's loads and one transpose of their sums; each sum
        // comes out the same to the bit as a frame's alone.
        for (; t + 4 <= frames; t += 4)
        {
            FloatPack sum[4] = {
                FloatPack::zero(), FloatPack::zero(), FloatPack::zero(), FloatPack::zero()};
            for (int k = 0; k < last_register; k += FloatPack::size)
            {
                const auto weight = FloatPack::load(row + k);
                for (int f = 0; f < 4; ++f)
                    sum[f] =
                        multiply_add(weight, FloatPack::load(last.HiddenAfter(t + f) + k), sum[f]);
            }
            for (int f = 0; f < 4; ++f)
                sum[f] = multiply_add(last_weights, last_units(t + f), sum[f]);
            float sums[4];
            horizontal_sums(sum, sums);
            for (int f = 0; f < 4; ++f)
                out[t + f] = static_cast<double>(sums[f] + bias);
        }
        for (; t < frames; ++t)
        {
            const float* hidden = last.HiddenAfter(t);
            auto sum = FloatPack::zero();
            for (int k = 0; k < last_register; k += FloatPack::size)
                sum = multiply_add(FloatPack::load(row + k), FloatPack::load(hidden + k), sum);
            sum = multiply_add(last_weights, last_units(t), sum);
            out[t] = static_cast<double>(horizontal_sum(sum) + bias);
        }
    }
}

void LSTM::Process(double** input, double** output, int num_frames)
{
    for (int frame = 0; frame < num_frames; frame += LSTMCell::max_frames)
        ProcessRun(input, output, frame, std::min(LSTMCell::max_frames, num_frames - frame));
}

int LSTM::PrewarmSampleCount() const
{
    const std::int64_t n = PrewarmSamples(expected_sample_rate);
    return n < std::numeric_limits<int>::max() ? static_cast<int>(n)
                                               : std::numeric_limits<int>::max();
}

std::int64_t LSTM::PrewarmSamples(double expected_sample_rate_) noexcept
{
    const double half = 0.5 * expected_sample_rate_;
    // Truncation toward zero; rates too large for an int64 saturate rather than overflow.
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    const std::int64_t n = half >= static_cast<double>(largest)
                               ? largest
                               : (half > -2.0 ? static_cast<std::int64_t>(half) : 0);
    return n >= 2 ? n : 1;
}

StateFootprint LSTM::Footprint(const LSTMConfig& config) noexcept
{
    // Each layer keeps, in six allocations, its weights and per hidden unit (padded to whole
    // registers of up to 8 lanes) four gates' bias and sums, a run's projected inputs and hidden
    // states, and the cell state; the model keeps a run's inputs and the head, padded alike.
    constexpr std::int64_t widest_register = 8;
    constexpr std::int64_t run = LSTMCell::max_frames;
    const std::int64_t layers = config.num_layers;
    const std::int64_t h = config.hidden_size;
    const std::int64_t padded = size_sum(h, widest_register);
    const std::int64_t per_unit = 4 + 4 * run + (run + 1) + 1 + 4;
    const auto layer_floats = [&](std::int64_t inputs) {
        return size_sum(size_product(size_product(4, padded), size_sum(inputs, h)),
                        size_product(per_unit, padded));
    };
    const std::int64_t all_layers = layers > 0 ? size_sum(layer_floats(config.input_size),
                                                          size_product(layers - 1, layer_floats(h)))
                                               : 0;
    const std::int64_t floats = size_sum(size_sum(all_layers, size_product(run, config.input_size)),
                                         size_product(config.out_channels, size_sum(padded, 1)));
    constexpr std::int64_t layer_bookkeeping = sizeof(LSTMCell) + 6 * 64;
    return {size_sum(size_product(floats, sizeof(float)), size_product(layers, layer_bookkeeping)),
            0};
}

std::unique_ptr<ModelConfig> parse_lstm_config(const nlohmann::json& config, double)
{
    auto parsed = std::make_unique<LSTMConfig>();
    parsed->num_layers = readInt(config, "num_layers");
    parsed->input_size = readInt(config, "input_size");
    parsed->hidden_size = readInt(config, "hidden_size");
    parsed->in_channels = readOptionalInt(config, "in_channels", 1);
    parsed->out_channels = readOptionalInt(config, "out_channels", 1);
    return parsed;
}

namespace
{
const ConfigParserRegistrar register_lstm_architecture{"LSTM", parse_lstm_config};
} // namespace
} // namespace neural::lstm

/*
 * Implements the Linear FIR model. The constructor slices the flat weight list into impulse
 * responses and biases and pairs each input channel with a response and an output.
 * ConfigureConvolution picks direct or partitioned-FFT convolution; in auto mode it looks up a
 * table keyed by response length. Process fills each output with its bias and adds every pair's
 * convolution over the input history. Reset resamples the model-rate responses to the processing
 * rate with Catmull-Rom interpolation, checking sizes and budget first, then commits them and
 * sizes through Buffer::Reset.
 */
#include "model_architectures/linear/Linear.h"

#include "model_architectures/linear/DirectConvolution.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace neural
{
namespace
{
// Rows: largest receptive field, method in auto mode, head length, largest partition.
constexpr std::array<std::array<std::int32_t, 4>, 7> linear_auto_table{{
    {1024, linear::direct, 128, 256},
    {2048, linear::partitioned_fft, 128, 512},
    {4096, linear::partitioned_fft, 128, 1024},
    {8192, linear::partitioned_fft, 128, 2048},
    {48000, linear::partitioned_fft, 64, 4096},
    {240000, linear::partitioned_fft, 64, 8192},
    {2147483647, linear::partitioned_fft, 64, 8192},
}};

// Takes the first row whose receptive field reaches the given one. 3000 taps pick the 4096 row
// (partitioned FFT, head 128, partitions up to 1024), and 512 taps pick the 1024 row (direct). The
// last row's bound is the int maximum, so every int finds a row.
const std::array<std::int32_t, 4>& autoTableRow(int receptive_field) noexcept
{
    for (const auto& row : linear_auto_table)
        if (row[0] >= receptive_field)
            return row;
    return linear_auto_table.back();
}

// 2^31 samples; Reset and SetMaxBufferSize keep every history below this.
constexpr std::int64_t historyLimit = std::int64_t{1} << 31;

/** Taps of a response of taps taps resampled by the rate ratio q (at least 1); throws
    std::length_error past 2147483647. */
std::int64_t resampledLength(std::int64_t taps, double q)
{
    // The ceiling keeps every model sample covered: 1000 taps taken from 44100 Hz to 48000 Hz give
    // ceil(1088.43...) = 1089. An empty response still yields one tap.
    const double length = std::ceil(q * static_cast<double>(taps));
    if (!std::isfinite(length) || length > 2147483647.0)
        throw std::length_error("Resampled Linear impulse response is too large");
    return static_cast<std::int64_t>(std::max(length, 1.0));
}

/** Catmull-Rom resampling of h from rate m to rate r, scaled by m / r so that the DC gain stays. */
std::vector<float> resampleImpulseResponse(const std::vector<float>& h, double r, double m)
{
    // q counts output samples per model sample. At rate q, q times as many taps sample the same
    // curve, so scaling by g = 1/q keeps the tap sum, the DC gain, about the same.
    const double q = r / m;
    const double g = m / r;
    const auto taps =
        static_cast<std::size_t>(resampledLength(static_cast<std::int64_t>(h.size()), q));

    const auto size = static_cast<long>(h.size());
    auto tap = [&](long index) {
        return index >= 0 && index < size ? static_cast<double>(h[static_cast<std::size_t>(index)])
                                          : 0.0;
    };
    std::vector<float> resampled(taps);
    for (std::size_t k = 0; k < taps; ++k)
    {
        // Output tap k sits at k / q model samples. With q = 2, k = 3 lands at 1.5, so j = 1 and t
        // = 0.5, and taps 0 to 3 are blended.
        const double pos = static_cast<double>(k) / q;
        const double floorPos = std::floor(pos);
        const auto j = static_cast<long>(floorPos);
        const double t = pos - floorPos;
        // Neighbours outside the response read as zero, so the ends taper and no index leaves the
        // range.
        const double p0 = tap(j - 1), p1 = tap(j), p2 = tap(j + 1), p3 = tap(j + 2);
        // The Catmull-Rom cubic in Horner form: it gives p1 at t = 0 and p2 at t = 1.
        const double value = p1
                             + 0.5 * t
                                   * ((p2 - p0)
                                      + t
                                            * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3)
                                               + t * (3.0 * (p1 - p2) + p3 - p0)));
        resampled[k] = static_cast<float>(g * value);
    }
    return resampled;
}
} // namespace

Linear::Linear(const linear::LinearConfig& config,
               const std::vector<float>& weights,
               double expected_sample_rate_)
    : Buffer(config.in_channels, config.out_channels, config.receptive_field, expected_sample_rate_)
    , requested_implementation(config.implementation)
{
    const int in = in_channels;
    const int out = out_channels;
    // Pairs can only be formed when one side has a single channel or the counts match.
    if (!(in == 1 || out == 1 || in == out))
        throw std::runtime_error(
            "Linear requires equal channel counts or one input/output channel");

    // Checks the exact count before any slice below reads the list.
    linear::require_linear_weight_count(config, weights.size());
    // Equal counts share one response; otherwise each of the max(in, out) pairs has its own.
    const int responseCount = in == out ? 1 : std::max(in, out);

    const auto taps = static_cast<std::size_t>(receptive_field);
    for (int k = 0; k < responseCount; ++k)
    {
        // Response k takes weights [k x receptive_field, (k + 1) x receptive_field), tap 0 first.
        const auto first = weights.begin() + static_cast<long>(k) * receptive_field;
        impulse_responses.emplace_back(first, first + static_cast<long>(taps));
    }
    // Kept unchanged so every Reset resamples from the training-rate responses, never from an
    // earlier resampled copy.
    model_rate_impulse_responses = impulse_responses;
    BuildReversedImpulseResponses();

    biases.assign(static_cast<std::size_t>(out), 0.0f);
    const auto biasStart = static_cast<std::size_t>(responseCount) * taps;
    // With equal counts, one bias follows the single response and serves every output; otherwise
    // each output j has its own bias. For example, 2 in, 2 out and 4 taps read 5 values, and the
    // fifth biases both outputs.
    if (config.bias)
        for (int j = 0; j < out; ++j)
            biases[static_cast<std::size_t>(j)] =
                weights[biasStart + (in == out ? 0 : static_cast<std::size_t>(j))];

    // Pairs are {input, response, output}. In 1, out 3 gives {0,0,0}, {0,1,1}, {0,2,2}. In 3, out
    // 1 gives {0,0,0}, {1,1,0}, {2,2,0}, all adding into output 0.
    for (int p = 0; p < std::max(in, out); ++p)
        channel_pairs.push_back({in == 1 ? 0 : p, responseCount == 1 ? 0 : p, out == 1 ? 0 : p});

    // Saved before the response part is added, so Reset can add that part again for new lengths.
    base_footprint = state_footprint;
    state_footprint +=
        linear::linear_footprint(config.implementation, in, out, receptive_field, receptive_field);
    ConfigureConvolution();
}

void Linear::BuildReversedImpulseResponses()
{
    reversed_impulse_responses.clear();
    for (const auto& response : impulse_responses)
        reversed_impulse_responses.emplace_back(response.rbegin(), response.rend());
}

std::int32_t Linear::ImplementationFor(std::int32_t requested, int receptive_field_) noexcept
{
    // An explicit choice is honoured whatever the length; any other value goes to the table.
    if (requested == linear::partitioned_fft || requested == linear::direct)
        return requested;
    return autoTableRow(receptive_field_)[1];
}

void Linear::ConfigureConvolution()
{
    const auto& row = autoTableRow(receptive_field);
    active_implementation = ImplementationFor(requested_implementation, receptive_field);

    // Dropping the old convolver first releases its blocks before the new one allocates. The
    // direct method leaves it null, which is how Process picks its path. The head length is capped
    // at receptive_field.
    convolver.reset();
    if (active_implementation == linear::partitioned_fft)
        convolver =
            std::make_unique<linear::PartitionedConvolver>(impulse_responses,
                                                           receptive_field,
                                                           std::min(row[2], receptive_field),
                                                           row[3],
                                                           channel_pairs,
                                                           head_blocks);
}

void Linear::Process(double** input, double** output, int num_frames)
{
    if (num_frames <= 0)
        return;
    UpdateBuffers(input, num_frames);

    // Every output starts at its bias and the convolutions only add, so pairs sharing an output
    // sum into it.
    for (int j = 0; j < out_channels; ++j)
        std::fill_n(
            output[j], num_frames, static_cast<double>(biases[static_cast<std::size_t>(j)]));

    if (convolver)
        convolver->Process(input_buffers, input_buffer_offset, output, num_frames);
    else
        for (const auto& pair : channel_pairs)
            linear::add_direct_convolution(
                reversed_impulse_responses[static_cast<std::size_t>(pair.impulse_response)].data(),
                receptive_field,
                input_buffers[static_cast<std::size_t>(pair.input)].data() + input_buffer_offset
                    - receptive_field + 1,
                num_frames,
                output[pair.output]);
    // Advanced after either path, so the next block's frames follow these.
    input_buffer_offset += num_frames;
}

bool Linear::AdaptsToSampleRate() const
{
    // An unknown training rate is stored as -1, which fails the positivity test.
    return std::isfinite(expected_sample_rate) && expected_sample_rate > 0.0;
}

void Linear::Reset(double sample_rate, int max_buffer_size_)
{
    if (!(std::isfinite(sample_rate) && sample_rate > 0.0))
        throw std::invalid_argument("Linear processing sample rate must be finite and positive");
    const double m = expected_sample_rate;
    if (!(m == -1.0 || (std::isfinite(m) && m > 0.0)))
        throw std::invalid_argument(
            "Linear training sample rate must be finite and positive, or unknown (-1)");
    if (max_buffer_size_ < 0)
        throw std::invalid_argument("Linear maximum buffer size must be non-negative");

    // The sizes at the new rate are checked before anything of their size is allocated.
    const bool resampling = m != -1.0 && sample_rate != m;
    // Resampling happens only with a known training rate that differs from the processing rate;
    // 48000 Hz at both keeps the model taps. All responses share one length, so the first stands
    // for all.
    const auto modelTaps = static_cast<std::int64_t>(model_rate_impulse_responses.front().size());
    const std::int64_t length =
        resampling ? resampledLength(modelTaps, sample_rate / m) : modelTaps;
    // Same history formula as SetMaxBufferSize (32 maximum blocks plus the response), so a size
    // refused there is refused here before any resampling.
    if (length + 32 * static_cast<std::int64_t>(max_buffer_size_) >= historyLimit)
        throw std::length_error("Linear input buffer is too large");
    // Starts from the saved base and adds the responses at both the model length and the new
    // length. The total is checked against the budget before any new response is allocated.
    auto needed = base_footprint;
    needed += linear::linear_footprint(
        static_cast<linear::LinearImplementation>(requested_implementation),
        in_channels,
        out_channels,
        modelTaps,
        length);
    require_state_within_budget(needed, max_buffer_size_, "Linear");

    // Resamples into a copy, so a throw part way through leaves the installed responses untouched.
    auto working = model_rate_impulse_responses;
    if (resampling)
        for (auto& response : working)
            response = resampleImpulseResponse(response, sample_rate, m);

    // Installed before Buffer::Reset, so SetMaxBufferSize, reached through it, builds histories
    // and the convolver from the new responses and receptive field.
    impulse_responses = std::move(working);
    receptive_field = static_cast<int>(length);
    state_footprint = needed;
    BuildReversedImpulseResponses();
    // Stores the rate, sizes through SetMaxBufferSize and prewarms when asked.
    Buffer::Reset(sample_rate, max_buffer_size_);
}

void Linear::SetMaxBufferSize(int max_buffer_size_)
{
    // 32 blocks of the maximum size plus the response: 512 frames and 1000 taps give 16384 + 1000
    // = 17384 samples, computed in 64 bits before the limit test.
    const std::int64_t history = 32 * static_cast<std::int64_t>(max_buffer_size_) + receptive_field;
    if (max_buffer_size_ < 0 || history >= historyLimit)
        throw std::length_error("Linear input buffer is too large");
    // The budget is checked before anything is stored, so a refused size changes nothing.
    RequireStateWithinBudget(max_buffer_size_);

    max_buffer_size = max_buffer_size_;
    SetReceptiveField(receptive_field, static_cast<int>(history));
    for (auto& channelOutput : output_buffers)
        channelOutput.resize(static_cast<std::size_t>(max_buffer_size_));
    // Rebuilt last, so the convolver matches the current responses and size and starts from
    // cleared state.
    ConfigureConvolution();
}
} // namespace neural

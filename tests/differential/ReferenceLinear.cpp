#include "tests/differential/ReferenceArchitectures.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

namespace differential::reference
{
namespace
{
/** Taps of an impulse response of `taps` taps trained at model_rate, for processing at
    sample_rate: a Catmull-Rom cubic through the neighbouring taps at every new tap position,
    scaled by the rate ratio so the gain stays; computed in double, stored as floats. */
std::vector<float>
resample(const std::vector<float>& response, double model_rate, double sample_rate)
{
    const double q = sample_rate / model_rate;
    const double gain = model_rate / sample_rate;
    const auto length = static_cast<long>(response.size());
    const long taps = std::max<long>(static_cast<long>(std::ceil(q * length)), 1);
    const auto tap = [&](long j) {
        return j >= 0 && j < length ? static_cast<double>(response[static_cast<std::size_t>(j)])
                                    : 0.0;
    };
    std::vector<float> resampled;
    for (long k = 0; k < taps; ++k)
    {
        const double position = static_cast<double>(k) / q;
        const auto j = static_cast<long>(std::floor(position));
        const double t = position - static_cast<double>(j);
        const double p0 = tap(j - 1), p1 = tap(j), p2 = tap(j + 1), p3 = tap(j + 2);
        const double value = p1
                             + 0.5 * t
                                   * ((p2 - p0)
                                      + t
                                            * ((2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3)
                                               + t * (3.0 * (p1 - p2) + p3 - p0)));
        resampled.push_back(static_cast<float>(gain * value));
    }
    return resampled;
}

/** An impulse-response model: every output is its bias plus the convolution of an input with an
    impulse response. Input channel, response and output of channel pair p: (in == 1 ? 0 : p),
    (one response ? 0 : p), (out == 1 ? 0 : p). */
template <typename T>
class LinearModel : public Model<T>
{
public:
    LinearModel(const nlohmann::json& config, WeightStream& weights, double sample_rate)
        : Model<T>(config.value("in_channels", 1), config.value("out_channels", 1), sample_rate)
    {
        const int receptive_field = config.at("receptive_field").get<int>();
        const bool has_bias = config.at("bias").get<bool>();
        auto name = config.value("implementation", std::string("auto"));
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) {
            return static_cast<char>(std::tolower(c));
        });
        forced_direct = name == "direct" || name == "legacy" || name == "old";
        forced_fft = name == "fft" || name == "partitioned_fft" || name == "partitioned-fft";

        const int in = this->in_channels;
        const int out = this->out_channels;
        pairs = std::max(in, out);
        const int response_count = in == out ? 1 : pairs;
        for (int k = 0; k < response_count; ++k)
            model_rate_responses.push_back(
                weights.Weights(static_cast<std::size_t>(receptive_field), receptive_field));
        biases.assign(static_cast<std::size_t>(out), T(0));
        if (has_bias)
        {
            // One bias for equal channel counts (and for one output), else one per output.
            const int count = in == out || out == 1 ? 1 : out;
            const auto values = weights.Biases(static_cast<std::size_t>(count));
            for (int j = 0; j < out; ++j)
                biases[static_cast<std::size_t>(j)] = T(values[count == 1 ? 0 : j]);
        }
        Install(model_rate_responses);
    }

    /** Resamples the responses when the processing rate differs from a known training rate (and
        restores them otherwise), then sizes, which clears the history. */
    void Reset(double sample_rate, int max_block) override
    {
        const double model_rate = this->expected_sample_rate;
        if (model_rate != -1.0 && sample_rate != model_rate)
        {
            std::vector<std::vector<float>> resampled;
            for (const auto& response : model_rate_responses)
                resampled.push_back(resample(response, model_rate, sample_rate));
            Install(resampled);
        }
        else
            Install(model_rate_responses);
        Model<T>::Reset(sample_rate, max_block);
    }

    void SetMaxBufferSize(int max_block) override
    {
        Model<T>::SetMaxBufferSize(max_block);
        std::fill(history.begin(), history.end(), T(0));
    }

    void Step(const T* input, T* output) override
    {
        // Each sample goes in twice, taps apart, so the last taps samples always lie in one
        // run, oldest first, ending at newest + taps.
        newest = (newest + 1) % taps;
        for (int c = 0; c < this->in_channels; ++c)
        {
            T* samples = history.data() + static_cast<std::size_t>(c) * 2 * taps;
            samples[newest] = samples[newest + taps] = input[c];
        }
        for (int j = 0; j < this->out_channels; ++j)
            output[j] = biases[static_cast<std::size_t>(j)];
        for (int p = 0; p < pairs; ++p)
        {
            const int channel = this->in_channels == 1 ? 0 : p;
            const auto& response =
                responses[responses.size() == 1 ? 0 : static_cast<std::size_t>(p)];
            const T* current =
                history.data() + static_cast<std::size_t>(channel) * 2 * taps + newest + taps;
            T sum = 0;
            for (int t = 0; t < taps; ++t)
                sum += response[static_cast<std::size_t>(t)] * current[-t];
            track(output[this->out_channels == 1 ? 0 : p] += sum);
        }
    }

    /** The direct method takes infinities and NaN tap by tap; the partitioned transform spreads
        one over whole blocks, so only the direct method has a result for them. It runs when
        forced, or in auto mode up to 1024 taps. */
    bool DefinesNonFiniteInput() const override
    {
        return forced_direct || (!forced_fft && taps <= 1024);
    }

private:
    void Install(const std::vector<std::vector<float>>& installed)
    {
        responses.clear();
        for (const auto& response : installed)
            responses.emplace_back(response.begin(), response.end());
        taps = static_cast<int>(responses.front().size());
        history.assign(static_cast<std::size_t>(this->in_channels) * 2 * taps, T(0));
        newest = 0;
    }

    std::vector<std::vector<float>> model_rate_responses;
    std::vector<std::vector<T>> responses;
    std::vector<T> biases;
    std::vector<T> history; // per input channel, the last `taps` samples in a doubled ring
    int taps = 0;
    int newest = 0;
    int pairs = 1;
    bool forced_direct = false;
    bool forced_fft = false;
};
} // namespace

template <typename T>
std::unique_ptr<Model<T>>
build_linear(const nlohmann::json& config, WeightStream& weights, double sample_rate)
{
    return std::make_unique<LinearModel<T>>(config, weights, sample_rate);
}

template std::unique_ptr<Model<float>>
build_linear<float>(const nlohmann::json&, WeightStream&, double);
template std::unique_ptr<Model<double>>
build_linear<double>(const nlohmann::json&, WeightStream&, double);
} // namespace differential::reference

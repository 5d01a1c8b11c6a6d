#pragma once

// Documents and signals shared by the A2 tests.

#include "model_engine/dsp/DSP.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

namespace a2_test
{
using nlohmann::json;

inline const std::vector<int> kernel_sizes = {6, 6, 6,  6,  6, 6, 6, 6, 6, 6, 6, 6,
                                              6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
inline const std::vector<int> dilations = {1,   3,   7, 17, 41, 101, 239, 1,  3,  7,   17, 41,
                                           101, 239, 1, 13, 1,  3,   7,   17, 41, 101, 239};

/** The embedded documents' config as the model slots complete it, with channels channels. */
inline json completed_config(int channels)
{
    json activations = json::array();
    for (std::size_t i = 0; i < dilations.size(); ++i)
        activations.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
    json layer = {{"input_size", 1},
                  {"condition_size", 1},
                  {"channels", channels},
                  {"kernel_sizes", kernel_sizes},
                  {"dilations", dilations},
                  {"activation", activations},
                  {"gated", false},
                  {"head", {{"out_channels", 1}, {"kernel_size", 16}, {"bias", true}}},
                  {"bottleneck", channels},
                  {"layer1x1", {{"active", true}, {"groups", 1}}}};
    return {{"layers", json::array({layer})}, {"head", nullptr}, {"head_scale", 0.01}};
}

/** Weights of the A2 network with c channels: 12146 for 8, 1871 for 3. */
inline int weight_count(int c)
{
    return c + 156 * c * c + 23 * (3 * c + c * c) + 16 * c + 2;
}

/** Uniform weights small enough that 23 residual layers stay well inside single precision; the
    last one (head_scale) is 0.5. */
inline std::vector<float> random_weights(int count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-0.15f, 0.15f);
    std::vector<float> weights(static_cast<std::size_t>(count));
    for (auto& w : weights)
        w = uniform(generator);
    if (!weights.empty())
        weights.back() = 0.5f;
    return weights;
}

inline json document(const json& config, const std::vector<float>& weights)
{
    return {{"version", "0.5.4"},
            {"architecture", "WaveNet"},
            {"config", config},
            {"weights", weights}};
}

/** Noise plus a sine, as a guitar-level test signal. */
inline std::vector<double> test_signal(int frames, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<double> signal(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i)
        signal[static_cast<std::size_t>(i)] = 0.5 * std::sin(0.013 * i) + noise(generator);
    return signal;
}

/** Runs a mono signal through the model in blocks whose sizes cycle through block_sizes; in_place
    hands Process the same buffer for input and output. */
inline std::vector<double> run(neural::DSP& model,
                               const std::vector<double>& input,
                               const std::vector<int>& block_sizes,
                               bool in_place = false)
{
    std::vector<double> output(input.size());
    std::vector<double> scratch;
    std::size_t start = 0;
    for (std::size_t i = 0; start < input.size(); ++i)
    {
        const auto n = std::min<std::size_t>(
            static_cast<std::size_t>(block_sizes[i % block_sizes.size()]), input.size() - start);
        if (in_place)
        {
            std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(start),
                        n,
                        output.begin() + static_cast<std::ptrdiff_t>(start));
            double* channel = output.data() + start;
            model.Process(&channel, &channel, static_cast<int>(n));
        }
        else
        {
            double* in = const_cast<double*>(input.data()) + start;
            double* out = output.data() + start;
            model.Process(&in, &out, static_cast<int>(n));
        }
        start += n;
    }
    return output;
}

/** Largest difference between two signals, relative to the peak of the reference. */
inline double relative_error(const std::vector<double>& actual,
                             const std::vector<double>& reference)
{
    double peak = 0.0;
    double worst = 0.0;
    for (std::size_t i = 0; i < reference.size(); ++i)
    {
        peak = std::max(peak, std::fabs(reference[i]));
        worst = std::max(worst, std::fabs(actual[i] - reference[i]));
    }
    return peak > 0.0 ? worst / peak : worst;
}

/** True when the model is the hand-written A2 model (whose type is private to the engine). */
inline bool is_a2_model(const neural::DSP& model)
{
    return std::string(typeid(model).name()).find("A2FastModel") != std::string::npos;
}
} // namespace a2_test

#pragma once

#include "model_engine/dsp/DSP.h"
#include "model_engine/factory/ModelConfig.h"
#include "model_engine/factory/Registry.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

namespace architectures_test
{
/** A child model for composite tests: output = gain x input (per channel, zeros past the inputs),
    with a chosen prewarm count. It counts the frames it processes and the prewarms it runs. */
class GainModel : public neural::DSP
{
public:
    GainModel(int in, int out, double rate, double gain_, int prewarmSamples_)
        : neural::DSP(in, out, rate)
        , gain(gain_)
        , prewarmSamples(prewarmSamples_)
    {}
    void Process(double** input, double** output, int num_frames) override
    {
        framesProcessed += num_frames;
        for (int c = 0; c < out_channels; ++c)
            for (int i = 0; i < num_frames; ++i)
                output[c][i] = c < in_channels ? gain * input[c][i] : 0.0;
    }
    void Prewarm() override
    {
        ++prewarms;
        neural::DSP::Prewarm();
    }
    int PrewarmSampleCount() const override { return prewarmSamples; }

    double gain;
    int prewarmSamples;
    long framesProcessed = 0;
    int prewarms = 0;
};

/** "TestGain" documents: config {"in": 1, "out": 1, "gain": 1.0, "prewarm": 0}; weights ignored. */
inline void registerTestGain()
{
    static const bool registered = [] {
        struct Config : neural::ModelConfig
        {
            nlohmann::json config;
            std::unique_ptr<neural::DSP> Create(std::vector<float>, double rate) override
            {
                return std::make_unique<GainModel>(config.value("in", 1),
                                                   config.value("out", 1),
                                                   rate,
                                                   config.value("gain", 1.0),
                                                   config.value("prewarm", 0));
            }
        };
        neural::register_config_parser("TestGain", [](const nlohmann::json& config, double) {
            auto parsed = std::make_unique<Config>();
            parsed->config = config;
            return std::unique_ptr<neural::ModelConfig>(std::move(parsed));
        });
        return true;
    }();
    (void)registered;
}

/** A model document of the architecture; "sample_rate" only when rate is not -1.0. */
inline nlohmann::json modelDocument(const char* architecture,
                                    nlohmann::json config,
                                    const std::vector<float>& weights = {},
                                    double rate = -1.0)
{
    nlohmann::json document{{"version", "0.5.4"},
                            {"architecture", architecture},
                            {"config", std::move(config)},
                            {"weights", weights}};
    if (rate != -1.0)
        document["sample_rate"] = rate;
    return document;
}

inline nlohmann::json gainDocument(nlohmann::json config, double rate = -1.0)
{
    if (config.is_null()) // `{}` reads as null
        config = nlohmann::json::object();
    return modelDocument("TestGain", std::move(config), {}, rate);
}

/** count values drawn uniformly from [-limit, limit) by a generator seeded with seed. */
inline std::vector<float> randomValues(std::size_t count, unsigned seed, float limit = 1.0f)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-limit, limit);
    std::vector<float> values(count);
    for (auto& value : values)
        value = distribution(generator);
    return values;
}

/** Channel-major doubles with the pointer array Process takes. */
struct Signal
{
    Signal(int channels, int frames, double value = 0.0)
        : data(static_cast<std::size_t>(channels),
               std::vector<double>(static_cast<std::size_t>(frames), value))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    double** get() { return pointers.data(); }

    std::vector<std::vector<double>> data;
    std::vector<double*> pointers;
};
/** Runs a mono signal through the model in blocks of block frames (the last one shorter). */
inline std::vector<double> processInBlocks(neural::DSP& model, std::vector<double> x, int block)
{
    std::vector<double> y(x.size());
    for (std::size_t start = 0; start < x.size(); start += static_cast<std::size_t>(block))
    {
        const int n = static_cast<int>(
            std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - start));
        double* in[] = {x.data() + start};
        double* out[] = {y.data() + start};
        model.Process(in, out, n);
    }
    return y;
}
} // namespace architectures_test

#pragma once

#include "model_engine/dsp/DSP.h"
#include "model_engine/factory/ModelConfig.h"
#include "model_engine/factory/Registry.h"
#include "processor/slots/EmbeddedModel.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvek::test
{
/** Weights of the 8-channel A2 model (12146 values, A2 order) that make it a plain delay of
    delaySamples (1 to 20) samples at unit gain.

    Input channels 0 and 1 carry +x and -x; layer 0 delays both by up to 5 samples and every other
    layer is silent. Since LeakyReLU(v) - LeakyReLU(-v) = 1.01 v for either sign, the head takes
    the difference of the two activations, scaled by 1 / 1.01 and delayed by up to 15 samples. */
inline std::vector<float> delayModelWeights(int delaySamples)
{
    constexpr int channels = 8;
    constexpr std::array<int, 23> kernelSizes{6, 6, 6,  6,  6, 6, 6, 6, 6, 6, 6, 6,
                                              6, 6, 15, 15, 6, 6, 6, 6, 6, 6, 6};
    const int headDelay = delaySamples < 15 ? delaySamples : 15;
    const int layerDelay = delaySamples - headDelay; // layer 0 has dilation 1

    std::vector<float> weights;
    weights.reserve(12146);
    weights.push_back(1.0f); // rechannel: +x on channel 0, -x on channel 1
    weights.push_back(-1.0f);
    weights.resize(channels, 0.0f);

    for (std::size_t layer = 0; layer < kernelSizes.size(); ++layer)
    {
        const int k = kernelSizes[layer];
        const std::size_t convStart = weights.size();
        // Stream order: output o, then input c, then tap t; tap t looks back (k - 1 - t) samples.
        weights.resize(convStart + static_cast<std::size_t>(k * channels * channels), 0.0f);
        if (layer == 0)
            for (int c = 0; c < 2; ++c)
                weights[convStart
                        + static_cast<std::size_t>(c * channels * k + c * k
                                                   + (k - 1 - layerDelay))] = 1.0f;
        weights.resize(weights.size() + channels * 3 + channels * channels, 0.0f);
    }

    const std::size_t headStart = weights.size();
    weights.resize(headStart + 16 * channels, 0.0f); // input c, then tap t
    weights[headStart + 0 * 16 + static_cast<std::size_t>(15 - headDelay)] = 1.0f / 1.01f;
    weights[headStart + 1 * 16 + static_cast<std::size_t>(15 - headDelay)] = -1.0f / 1.01f;
    weights.push_back(0.0f); // head bias
    weights.push_back(1.0f); // head scale
    return weights;
}

/** A model table with the embedded documents and 16-sample delay weights in place of the shipped
    weights. */
class DelayStandInTable
{
public:
    DelayStandInTable()
        : weights(delayModelWeights(16))
    {
        const auto embedded = embeddedModels();
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = {embedded[i].name,
                          embedded[i].document,
                          weights.data(),
                          static_cast<int>(weights.size())};
    }

    std::span<const EmbeddedModel> table() const noexcept { return entries; }

private:
    std::vector<float> weights;
    std::array<EmbeddedModel, 2> entries{};
};
/** A test architecture "SlotShapeTest": the given channel counts; output 0 is twice the last input
channel, or +infinity where that input's magnitude reaches overflowAt (0: never); its Reset
throws from the given call on (0: never). */
class ShapeTestModel : public neural::DSP
{
public:
    ShapeTestModel(int in, int out, int throwFromReset, double overflowAt)
        : neural::DSP(in, out, -1.0)
        , throwFrom(throwFromReset)
        , overflowFrom(overflowAt)
    {}

    void Process(double** input, double** output, int numFrames) override
    {
        for (int i = 0; i < numFrames; ++i)
        {
            const double x = input[in_channels - 1][i];
            const bool overflows = overflowFrom > 0.0 && std::abs(x) >= overflowFrom;
            output[0][i] = overflows ? std::numeric_limits<double>::infinity() : 2.0 * x;
        }
    }

    void Reset(double sampleRate, int maxBufferSize) override
    {
        if (throwFrom > 0 && ++resets >= throwFrom)
            throw std::runtime_error("reset failed");
        neural::DSP::Reset(sampleRate, maxBufferSize);
    }

private:
    int throwFrom;
    double overflowFrom;
    int resets = 0;
};

class ShapeTestConfig : public neural::ModelConfig
{
public:
    explicit ShapeTestConfig(const nlohmann::json& config)
        : settings(config)
    {}

    std::unique_ptr<neural::DSP> Create(std::vector<float>, double) override
    {
        return std::make_unique<ShapeTestModel>(settings.at("in_channels").get<int>(),
                                                settings.at("out_channels").get<int>(),
                                                settings.value("throw_from_reset", 0),
                                                settings.value("overflow_at", 0.0));
    }

private:
    nlohmann::json settings;
};

// inline: one registration however many test files include this header.
inline const neural::ConfigParserRegistrar registerShapeTestArchitecture{
    "SlotShapeTest",
    [](const nlohmann::json& config, double) { return std::make_unique<ShapeTestConfig>(config); }};

/** A one-entry model table over a document of the caller's; a TableOfOne must not be moved. */
struct TableOfOne
{
    explicit TableOfOne(const char* name, std::string text)
        : document(std::move(text))
    {
        entries[0] = {name, document.c_str(), &weight, 1};
    }
    std::string document;
    float weight = 0.0f;
    std::array<EmbeddedModel, 1> entries{};
};

inline std::string shapeDocument(int in, int out, int throwFromReset = 0, double overflowAt = 0.0)
{
    return nlohmann::json{{"version", "0.5.4"},
                          {"architecture", "SlotShapeTest"},
                          {"config",
                           {{"in_channels", in},
                            {"out_channels", out},
                            {"throw_from_reset", throwFromReset},
                            {"overflow_at", overflowAt}}}}
        .dump();
}

} // namespace zorvek::test

/*
 * Routes "WaveNet" configs to one of three builders and builds the fixed-shape A2 model.
 * create_a2_fast_config is registered at static initialization. A layer array declaring a slimming
 * method selects the slimmable configuration; otherwise the A2 shape test selects A2FastConfig,
 * and anything else goes to the general parser. A2FastConfig keeps only the channel count. Its
 * Create instantiates the model for 8 or 3 channels, claims its memory with BuildScope before
 * allocating, reads the weights in stream order and refuses a stream that is too short or too
 * long.
 */
#include "model_engine/wavenet/a2/A2FastConfig.h"

#include "model_engine/factory/BuildScope.h"
#include "model_engine/factory/Registry.h"
#include "model_engine/layers/WeightCursor.h"
#include "model_engine/wavenet/SlimmableWavenet.h"
#include "model_engine/wavenet/WaveNetConfig.h"
#include "model_engine/wavenet/a2/A2FastModel.h"

#include <stdexcept>
#include <string>

namespace neural::wavenet::a2_fast
{
namespace
{
template <int C>
void read_a2_weights(A2FastModel<C>& model, WeightCursor& stream)
{
    // The stream order is the rechannel weights, then for each layer its conv weights, conv bias,
    // mixin weights, layer1x1 weights and layer1x1 bias, then the head conv weights, the head bias
    // and head_scale.
    stream.Read(model.rechannel_weights.data(), C);
    for (auto& layer : model.layers)
    {
        const int k = layer.kernel_size;
        // The stream runs output, then input, then tap; the model keeps [tap][in][out].
        for (int o = 0; o < C; ++o)
            for (int c = 0; c < C; ++c)
                for (int t = 0; t < k; ++t)
                    layer.conv_weights[static_cast<std::size_t>((t * C + c) * C + o)] =
                        stream.Next();
        stream.Read(layer.conv_bias.data(), C);
        stream.Read(layer.mixin_weights.data(), C);
        // The stream runs output then input; the model keeps [in][out], so c * C + o transposes
        // it.
        for (int o = 0; o < C; ++o)
            for (int c = 0; c < C; ++c)
                layer.layer1x1_weights[static_cast<std::size_t>(c * C + o)] = stream.Next();
        stream.Read(layer.layer1x1_bias.data(), C);
        // Packs only after all of this layer's conv and 1x1 weights are in place, because
        // PackWeights copies them.
        layer.PackWeights();
    }
    // The stream gives the head weights input-major; they are stored [tap][in] as t * C + c.
    for (int c = 0; c < C; ++c)
        for (int t = 0; t < A2_HEAD_KERNEL_SIZE; ++t)
            model.head_conv_weights[static_cast<std::size_t>(t * C + c)] = stream.Next();
    model.head_conv_bias = stream.Next();
    model.head_scale = stream.Next();
}

template <int C>
std::unique_ptr<DSP> create_a2_model(const std::vector<float>& weights, double rate)
{
    // A fixed shape: its weights (kept twice when packed for the kernels) and a ring of C
    // channels over every layer's look-back, whatever the block size.
    constexpr std::int64_t rings = std::int64_t{C} * a2_prewarm_sample_count();
    // Counts the weights twice plus the rings, in float bytes; for example, 1000 weights give
    // (2000 + rings) * 4 bytes.
    const StateFootprint state{(2 * static_cast<std::int64_t>(weights.size()) + rings)
                                   * static_cast<std::int64_t>(sizeof(float)),
                               0};
    // The footprint is claimed before the model is allocated and is then added to the model's own
    // total.
    BuildScope::Claim(state, "A2FastModel");
    auto model = std::make_unique<A2FastModel<C>>(rate);
    model->state_footprint += state;
    WeightCursor stream(weights);
    try
    {
        // A stream that runs short raises WeightUnderrun, which is turned into a runtime_error
        // naming the model.
        read_a2_weights(*model, stream);
    }
    catch (const WeightUnderrun&)
    {
        throw std::runtime_error("A2FastModel: weight stream exhausted");
    }
    // Leftover weights are refused as well, so the stream must hold exactly the shape's weight
    // count.
    if (!stream.AtEnd())
        throw std::runtime_error("A2FastModel: weight stream has "
                                 + std::to_string(stream.Remaining()) + " trailing bytes");
    model->prewarm_sample_count = a2_prewarm_sample_count();
    return model;
}

/** The configuration of a document that passed the A2 shape test. */
class A2FastConfig final : public ModelConfig
{
public:
    explicit A2FastConfig(int channel_count)
        : channels(channel_count)
    {}

    /** Builds the 8- or 3-channel model from exactly its weight count. */
    std::unique_ptr<DSP> Create(std::vector<float> weights, double expected_sample_rate) override
    {
        // Only the 8- and 3-channel instantiations exist; any other count throws.
        if (channels == 8)
            return create_a2_model<8>(weights, expected_sample_rate);
        if (channels == 3)
            return create_a2_model<3>(weights, expected_sample_rate);
        throw std::runtime_error("A2FastConfig: unsupported channel count "
                                 + std::to_string(channels));
    }

    int channels;
};

// Runs the shape test again to get the channel count, and throws if the config fails it.
std::unique_ptr<ModelConfig> make_a2_config(const nlohmann::json& config)
{
    int channels = 0;
    if (!matches_a2_shape(config, channels))
        throw std::runtime_error("create_a2_fast_config: config does not match A2 shape");
    return std::make_unique<A2FastConfig>(channels);
}

// Created before the registration below (same translation unit, earlier definition).
const std::string slimming_method = "slice_channels_uniform";

// Makes create_a2_fast_config the parser for the architecture name "WaveNet" during static
// initialization.
const ConfigParserRegistrar register_wavenet_architecture{"WaveNet", create_a2_fast_config};
} // namespace

std::unique_ptr<ModelConfig> create_a2_fast_config(const nlohmann::json& config,
                                                   double expected_sample_rate)
{
    // The first layer element whose "slimmable" object names a non-empty method decides the
    // result. Non-objects, elements without a "slimmable" object, and an absent method (read as an
    // empty string) are skipped.
    if (config.is_object())
    {
        const auto layers = config.find("layers");
        if (layers != config.end() && layers->is_array())
        {
            for (const auto& element : *layers)
            {
                if (!element.is_object())
                    continue;
                const auto slimmable = element.find("slimmable");
                if (slimmable == element.end() || !slimmable->is_object())
                    continue;
                const auto method = slimmable->value("method", std::string());
                if (method == slimming_method)
                    return std::make_unique<slimmable_wavenet::SlimmableWavenetConfig>(
                        config, expected_sample_rate);
                if (!method.empty())
                    throw std::runtime_error("SlimmableWavenet: unsupported slimmable method '"
                                             + method + "'");
            }
        }
    }
    // On a match, make_a2_config tests the shape again to get the channel count.
    int channels = 0;
    if (matches_a2_shape(config, channels))
        return make_a2_config(config);
    // Every other config goes to the general WaveNet parser, and its exceptions propagate
    // unchanged.
    return parse_wavenet_config(config, expected_sample_rate);
}
} // namespace neural::wavenet::a2_fast

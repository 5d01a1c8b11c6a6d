#pragma once

#include <cstdint>
#include <fuzzer/FuzzedDataProvider.h>
#include <nlohmann/json.hpp>

namespace model_fuzz
{
/** A generated model document and the channel counts its generator meant it to have. */
struct GeneratedModel
{
    nlohmann::json document;
    int in_channels = 1;
    int out_channels = 1;
};

/** Builds model documents of every registered architecture from fuzzer bytes. Sizes, dilations,
    rates and channel counts are drawn from their whole range, small values most often; composites
    nest (chains, containers, conditioning models), now and then past the nesting limit. Shapes
    mostly fit together and weight lists mostly have the length the model reads (worked out here
    from the document format, independently of the library), so that most documents build and
    the models then run; the rest probe the refusals. */
class DocumentGenerator
{
public:
    explicit DocumentGenerator(FuzzedDataProvider& bytes);

    /** A document nested depth levels deep whose owner feeds it in_channels channels. */
    GeneratedModel Model(int depth, int in_channels);

private:
    GeneratedModel WaveNet(int depth, int in_channels);
    GeneratedModel A2(int in_channels);
    GeneratedModel Lstm(int in_channels);
    GeneratedModel ConvNet(int in_channels);
    GeneratedModel Linear(int in_channels);
    GeneratedModel Chain(int depth, int in_channels);
    GeneratedModel Container(int depth);
    GeneratedModel NestedChains(int depth, int in_channels);

    /** The document around a config, with its weight list. */
    nlohmann::json
    Document(const char* architecture, nlohmann::json config, std::int64_t weight_count);
    /** A count: 0 to 8 most often, then up to a thousand, then anywhere in the int range, at its
        edges, negative, or past it (as a floating value). */
    std::int64_t Magnitude();
    /** A channel count: 1 to 4 most often, else any Magnitude. */
    std::int64_t Channels();
    /** A Magnitude as a document writes it; a value past the int range, or now and then any
        value, as a floating number (possibly with a fraction). */
    nlohmann::json Number(std::int64_t value);
    nlohmann::json Activation();
    nlohmann::json Rate();
    /** Most often the exact count, now and then one off or any count. A list longer than the
        generator writes stays short: the document is then refused for its length. */
    nlohmann::json Weights(std::int64_t exact_count);
    bool OneIn(int n);

    FuzzedDataProvider& bytes;
};
} // namespace model_fuzz

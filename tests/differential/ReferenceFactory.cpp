/*
 * Builds a reference model from a complete document by dispatching on "architecture" to the
 * per-architecture builders. The same traversal also draws weights: build reads the document's
 * weight list and checks that it is used up, while draw_weights runs the double-precision builders
 * against a random stream and returns what they drew.
 */
#include "tests/differential/ReferenceArchitectures.h"

#include <stdexcept>
#include <string>

namespace differential::reference
{
namespace
{
template <typename T>
std::unique_ptr<Model<T>> build_from(const nlohmann::json& document, WeightStream& weights)
{
    const auto architecture = document.at("architecture").get<std::string>();
    const nlohmann::json& config = document.at("config");
    // A rate of -1 marks a document without "sample_rate".
    const double rate = document.value("sample_rate", -1.0);
    if (architecture == "WaveNet")
        return build_wavenet<T>(config, weights, rate);
    if (architecture == "LSTM")
        return build_lstm<T>(config, weights, rate);
    if (architecture == "Linear")
        return build_linear<T>(config, weights, rate);
    if (architecture == "ConvNet")
        return build_convnet<T>(config, weights, rate);
    // These two take no stream, because their children are full documents read through build.
    if (architecture == "Sequential")
        return build_sequential<T>(config, rate);
    if (architecture == "SlimmableContainer")
        return build_container<T>(config, rate);
    // Any other architecture name throws.
    throw std::runtime_error("reference: no architecture " + architecture);
}
} // namespace

template <typename T>
std::unique_ptr<Model<T>> build(const nlohmann::json& document)
{
    WeightStream weights(document.at("weights").get<std::vector<float>>());
    auto model = build_from<T>(document, weights);
    // The generator writes exact lists; a leftover means the reference read too little.
    const auto architecture = document.at("architecture").get<std::string>();
    // A container never reads its own list, so that list is not checked; a Sequential document
    // reads none of its list either, so the list must be empty.
    if (weights.Remaining() != 0 && architecture != "SlimmableContainer")
        throw std::runtime_error("reference: " + std::to_string(weights.Remaining())
                                 + " weights left over in a " + architecture + " document");
    return model;
}

// The model built here is discarded and only the values drawn are kept, in read order, giving a
// list of exactly the length build will consume.
std::vector<float> draw_weights(const nlohmann::json& document, Random& random, double gain)
{
    WeightStream weights(random, gain);
    build_from<double>(document, weights);
    return weights.Drawn();
}

template std::unique_ptr<Model<float>> build<float>(const nlohmann::json&);
template std::unique_ptr<Model<double>> build<double>(const nlohmann::json&);
} // namespace differential::reference

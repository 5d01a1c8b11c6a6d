/*
 * Turns a "Sequential" config into a chained model. The registered parser only keeps a reference
 * to the config. Create then checks the shape of its "models" array, builds each child document
 * through the factory in order and hands the children to SequentialModel. Top-level weights are
 * refused because each child document carries its own.
 */
#include "model_architectures/sequential/SequentialConfig.h"

#include "model_architectures/sequential/SequentialModel.h"
#include "model_engine/factory/ModelFactory.h"
#include "model_engine/factory/Registry.h"

#include <stdexcept>

namespace neural::sequential
{
SequentialConfig::SequentialConfig(const nlohmann::json& config_)
    : config(config_)
{}

std::unique_ptr<DSP> SequentialConfig::Create(std::vector<float> weights,
                                              double expected_sample_rate)
{
    if (!weights.empty())
        throw std::runtime_error(
            "Sequential: top-level weights must be empty; weights belong to the child models");
    if (!config.is_object() || !config.contains("models"))
        throw std::runtime_error("Sequential: config must contain a 'models' array");
    // The const operator[] needs the key to exist, which the contains check above ensures.
    const auto& documents = config["models"];
    if (!documents.is_array() || documents.empty())
        throw std::runtime_error("Sequential: 'models' must be a non-empty array");

    std::vector<std::unique_ptr<DSP>> children;
    for (const auto& document : documents)
    {
        // Each child is checked just before it is built, so a malformed later child throws after
        // earlier ones were made; those are freed as children unwinds.
        if (!document.is_object() || !document.contains("version")
            || !document.contains("architecture") || !document.contains("config")
            || !document.contains("weights"))
            throw std::runtime_error(
                "Sequential: each child must be a complete model with version, "
                "architecture, config, and weights");
        // Errors from the child's own build pass through unchanged.
        children.push_back(build_model_from_json(document));
    }
    return std::make_unique<SequentialModel>(std::move(children), expected_sample_rate);
}

// The expected rate is unused here, since Create receives it again.
std::unique_ptr<ModelConfig> parse_sequential_config(const nlohmann::json& config, double)
{
    return std::make_unique<SequentialConfig>(config);
}

namespace
{
// A namespace-scope object, so its constructor runs during static initialisation with the name
// "Sequential" and parse_sequential_config.
const ConfigParserRegistrar register_sequential_architecture{"Sequential", parse_sequential_config};
} // namespace
} // namespace neural::sequential

/*
 * Walks document.config.layers and fills in each qualifying layer object's short forms in place. A
 * document, config or layers value of the wrong type leaves the document untouched.
 */
#include "processor/slots/ModelConfigCompletion.h"

namespace zorvek
{
namespace
{
void completeLayerArray(nlohmann::json& layer)
{
    if (!layer.is_object() || !layer.contains("channels") || !layer.contains("dilations"))
        return;

    if (!layer.contains("bottleneck"))
        layer["bottleneck"] = layer["channels"];
    if (!layer.contains("layer1x1"))
        layer["layer1x1"] = {{"active", true}, {"groups", 1}};

    // Only the exact string is replaced, so an array or object already present is kept. Example:
    // three dilations give three LeakyReLU entries.
    auto activation = layer.find("activation");
    if (activation != layer.end() && activation->is_string() && *activation == "LeakyReLU")
    {
        auto perLayer = nlohmann::json::array();
        for (std::size_t i = 0; i < layer["dilations"].size(); ++i)
            perLayer.push_back({{"type", "LeakyReLU"}, {"negative_slope", 0.01}});
        *activation = std::move(perLayer);
    }
}
} // namespace

void completeLayerArrays(nlohmann::json& document)
{
    if (!document.is_object())
        return;
    auto config = document.find("config");
    if (config == document.end() || !config->is_object())
        return;
    auto layers = config->find("layers");
    if (layers == config->end() || !layers->is_array())
        return;
    for (auto& layer : *layers)
        completeLayerArray(layer);
}
} // namespace zorvek

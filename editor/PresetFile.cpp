#include "editor/PresetFile.h"

#include "processor/untrusted/TextGate.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace zorvek
{
std::optional<std::string> readPresetFile(const juce::File& file, juce::String& whyNot)
{
    auto bytes = readSmallRegularFile(file, maxPresetFileBytes, &whyNot);
    if (!bytes)
        return std::nullopt;
    if (auto why = refuseOutsideText(
            bytes->data(), bytes->size(), TextSyntax::json, {maxPresetFileBytes, maxPresetDepth}))
    {
        whyNot = *why;
        return std::nullopt;
    }
    return bytes;
}

juce::String readPresetName(const char* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};
    try
    {
        const auto document = nlohmann::json::parse(data, data + numBytes);
        return juce::String::fromUTF8(document.value("name", std::string()).c_str());
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::optional<PresetValues> readPresetValues(const char* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return std::nullopt;
    try
    {
        const auto document = nlohmann::json::parse(data, data + numBytes);
        if (!document.is_object() || !document.contains("params"))
            return std::nullopt;
        const auto& params = document.at("params");
        auto clamped = [](double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); };
        PresetValues values;
        values.rate = clamped(params.value("rate", 0.5));
        values.depth = clamped(params.value("depth", 0.5));
        if (params.contains("wave"))
            values.wave = clamped(params.value("wave", 0.5));
        return values;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}
} // namespace zorvek

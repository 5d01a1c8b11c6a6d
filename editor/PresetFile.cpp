/*
 * Reads preset documents: readPresetDocument parses bytes with readOutsideJson under the preset
 * size, depth and string limits and passes the refusal reason on only when whyNot is given, and
 * both public readers start from it. File reading goes through readSmallRegularFile with the same
 * byte cap.
 */
#include "editor/PresetFile.h"

#include "processor/untrusted/OutsideJson.h"
#include "processor/untrusted/SmallRegularFile.h"

#include <algorithm>

namespace zorvek
{
namespace
{
constexpr JsonLimits presetLimits{maxPresetFileBytes, maxPresetDepth, maxPresetStringBytes};

std::optional<juce::var>
readPresetDocument(const char* data, std::size_t numBytes, juce::String* whyNot)
{
    juce::String reason;
    auto document = readOutsideJson(data, numBytes, presetLimits, reason);
    if (!document && whyNot != nullptr)
        *whyNot = reason;
    return document;
}

/** A knob value as the preset format reads it: a number; the fallback when the member is absent;
    nothing for any other value. */
std::optional<double>
knobValue(const juce::DynamicObject& params, const juce::Identifier& name, double fallback)
{
    // An absent member takes the fallback; a present one that is not a number, e.g. "rate":
    // "fast", rejects the whole preset.
    if (!params.hasProperty(name))
        return fallback;
    const auto& value = params.getProperty(name);
    if (value.isInt() || value.isInt64() || value.isDouble())
        return static_cast<double>(value);
    return std::nullopt;
}
} // namespace

std::optional<std::string> readPresetFile(const juce::File& file, juce::String& whyNot)
{
    return readSmallRegularFile(file, maxPresetFileBytes, &whyNot);
}

juce::String readPresetName(const char* data, std::size_t numBytes, juce::String* whyNot)
{
    const auto document = readPresetDocument(data, numBytes, whyNot);
    const auto* root = document ? document->getDynamicObject() : nullptr;
    if (root == nullptr)
        return {};
    const auto& name = root->getProperty("name");
    // A name of any other type counts as none.
    return name.isString() ? name.toString() : juce::String();
}

std::optional<PresetValues>
readPresetValues(const char* data, std::size_t numBytes, juce::String* whyNot)
{
    const auto document = readPresetDocument(data, numBytes, whyNot);
    const auto* root = document ? document->getDynamicObject() : nullptr;
    if (root == nullptr || !root->hasProperty("params"))
        return std::nullopt;
    const auto* params = root->getProperty("params").getDynamicObject();
    if (params == nullptr)
        return std::nullopt;

    const auto rate = knobValue(*params, "rate", 0.5);
    const auto depth = knobValue(*params, "depth", 0.5);
    const auto wave = knobValue(*params, "wave", 0.5);
    if (!rate || !depth || !wave)
        return std::nullopt;

    // Out-of-range numbers are pinned, not refused: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    auto clamped = [](double value) { return static_cast<float>(std::clamp(value, 0.0, 1.0)); };
    PresetValues values;
    values.rate = clamped(*rate);
    values.depth = clamped(*depth);
    // wave stays empty when absent, so the caller picks its default; the 0.5 fallback above only
    // lets the number check pass.
    if (params->hasProperty("wave"))
        values.wave = clamped(*wave);
    return values;
}
} // namespace zorvek

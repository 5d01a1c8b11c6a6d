/*
 * Caches a parameter's atomic value and its range, so that read can return a usable value without
 * looking the tree up again. For an unknown id, raw stays null and read returns 0.
 */
#include "processor/parameters/ParameterReader.h"

#include <algorithm>
#include <cmath>

namespace zorvek
{
ParameterReader::ParameterReader(juce::AudioProcessorValueTreeState& tree, const char* parameterId)
{
    auto* parameter = tree.getParameter(parameterId);
    raw = tree.getRawParameterValue(parameterId);
    if (parameter == nullptr || raw == nullptr)
    {
        raw = nullptr;
        return;
    }

    const auto& range = parameter->getNormalisableRange();
    minimum = range.start;
    maximum = range.end;
    // getDefaultValue is normalised to 0 to 1, so it is mapped into the parameter's own range
    // here.
    defaultValue = range.convertFrom0to1(parameter->getDefaultValue());
}

float ParameterReader::read() const noexcept
{
    if (raw == nullptr)
        return 0.0f;
    return sanitise(raw->load(std::memory_order_relaxed), defaultValue, minimum, maximum);
}

float ParameterReader::sanitise(float value, float fallback, float lowest, float highest) noexcept
{
    // A NaN or infinite value becomes the default before clamping; for example, 1e9 clamps to the
    // maximum.
    if (!std::isfinite(value))
        value = fallback;
    return std::clamp(value, lowest, highest);
}
} // namespace zorvek

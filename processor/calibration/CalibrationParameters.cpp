#include "processor/calibration/CalibrationParameters.h"

#include "processor/parameters/ParameterIds.h"

#include <array>
#include <charconv>

namespace zorvek
{
namespace
{
// The level as the shortest decimal number that the parameter reads back as the value it holds:
// its steps of 0.1 dB are computed in float, so 8.8 is held as 8.800001, which "8.8" reads back as.
double shortestLevelOf(const juce::RangedAudioParameter& level)
{
    const float held = level.convertFrom0to1(level.getValue());
    // Nine significant digits tell any two floats apart. to_chars and from_chars ignore the
    // locale a host may have set.
    for (int digits = 1; digits < 9; ++digits)
    {
        std::array<char, 32> text{};
        const auto end = std::to_chars(text.data(),
                                       text.data() + text.size(),
                                       static_cast<double>(held),
                                       std::chars_format::general,
                                       digits)
                             .ptr;
        double candidate = 0.0;
        std::from_chars(text.data(), end, candidate);
        if (level.convertFrom0to1(level.convertTo0to1(static_cast<float>(candidate))) == held)
            return candidate;
    }
    return static_cast<double>(held);
}
} // namespace

void applyCalibrationSettings(const CalibrationSettings& settings,
                              juce::AudioProcessorValueTreeState& parameters)
{
    if (auto* source = parameters.getParameter(ParameterIds::calibrationSource))
        source->setValueNotifyingHost(source->convertTo0to1(settings.source > 0 ? 1.0f : 0.0f));

    if (auto* level = parameters.getParameter(ParameterIds::calibrationLevel))
    {
        const auto dbu = clampCalibrationLevel(settings.levelDbu);
        level->setValueNotifyingHost(level->convertTo0to1(static_cast<float>(dbu)));
    }
}

CalibrationSettings captureCalibrationSettings(const juce::AudioProcessorValueTreeState& parameters,
                                               const juce::String& deviceName)
{
    CalibrationSettings settings;
    settings.deviceName = deviceName;

    if (const auto* source = parameters.getParameter(ParameterIds::calibrationSource))
        settings.source = juce::roundToInt(source->getValue()) > 0 ? 1 : 0;

    if (const auto* level = parameters.getParameter(ParameterIds::calibrationLevel))
        settings.levelDbu = clampCalibrationLevel(shortestLevelOf(*level));
    return settings;
}
} // namespace zorvek

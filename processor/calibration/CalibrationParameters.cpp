#include "processor/calibration/CalibrationParameters.h"

#include "processor/parameters/ParameterIds.h"

namespace zorvek
{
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
        settings.levelDbu =
            clampCalibrationLevel(static_cast<double>(level->convertFrom0to1(level->getValue())));
    return settings;
}
} // namespace zorvek

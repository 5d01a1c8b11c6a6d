#pragma once

#include "processor/calibration/CalibrationFile.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zorvek
{
/** Sets "calibrationSource" and "calibrationLevel" from the settings, notifying the host and
    without a change gesture. Parameters the tree lacks are skipped. [message thread] */
void applyCalibrationSettings(const CalibrationSettings& settings,
                              juce::AudioProcessorValueTreeState& parameters);

/** The current "calibrationSource" (its normalised value rounded: 0 Line, 1 DI) and
    "calibrationLevel" (in dBu, clamped) with the given device name. The level is the shortest
    decimal number that applyCalibrationSettings turns back into the same parameter value, so a
    level of 12.2 dBu is saved as 12.2 whatever float the parameter holds for it. [message thread]
*/
CalibrationSettings captureCalibrationSettings(const juce::AudioProcessorValueTreeState& parameters,
                                               const juce::String& deviceName);
} // namespace zorvek

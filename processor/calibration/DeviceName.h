#pragma once

#include <juce_core/juce_core.h>

namespace zorvek
{
/** The longest calibration device name kept, in characters. Names come from the host state and the
    calibration file; a longer one is cut wherever it enters or is saved, so every saved state and
    file stays small enough to load again. */
inline constexpr int maxDeviceNameLength = 256;

/** The device name as it is kept: at most maxDeviceNameLength characters. [any thread] */
inline juce::String limitDeviceName(const juce::String& name)
{
    return name.length() > maxDeviceNameLength ? name.substring(0, maxDeviceNameLength) : name;
}
} // namespace zorvek

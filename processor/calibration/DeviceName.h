#pragma once

#include <juce_core/juce_core.h>

namespace zorvek
{
/** The longest calibration device name kept, in characters. Names come from the host state and the
    calibration file; a longer one is cut wherever it enters or is saved, so every saved state and
    file stays small enough to load again. */
inline constexpr int maxDeviceNameLength = 256;

/** The device name as it is kept: its first maxDeviceNameLength Unicode characters. Code points
    that are no character (a lone surrogate from a JSON escape, or past U+10FFFF) are left out, as
    the next save would write them as bytes that are not UTF-8 and no restore would take them.
    [any thread] */
inline juce::String limitDeviceName(const juce::String& name)
{
    juce::String kept;
    int length = 0;
    for (auto text = name.getCharPointer(); !text.isEmpty() && length < maxDeviceNameLength;)
    {
        const auto c = text.getAndAdvance();
        if (c <= 0x10ffff && (c < 0xd800 || c > 0xdfff))
        {
            kept += c;
            ++length;
        }
    }
    return kept;
}
} // namespace zorvek

#pragma once

#include "processor/diagnostics/CaptureRecorder.h"

#include <juce_core/juce_core.h>

namespace zorvek
{
/** Writes a capture window into folder as name + "-live-input.wav" and name + "-live-output.wav"
    (32-bit floating-point WAV) and name + "-live-info.txt" (the window's settings, then
    stateText, with "\r\n" line ends).

    The three files replace the earlier capture together: each is written in full to a temporary
    file in the same folder first, and only when all three are complete are they renamed over the
    old ones. On any failure (a full disk, say) the earlier capture stays as it was and no temporary
    file is left. Returns whether the new capture is in place. Allocates and touches the file
    system; never the audio thread. */
bool writeCaptureWindow(const CaptureWindow& window,
                        const juce::File& folder,
                        const juce::String& name,
                        const juce::String& stateText);
} // namespace zorvek

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zorvek
{
/** Replaces every non-finite sample by 0 and tells whether there was any. Allocates nothing.
    [audio thread] */
bool guardOutput(juce::AudioBuffer<float>& buffer) noexcept;
} // namespace zorvek

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zorvek
{
/** Input samples above this magnitude are clamped; non-numbers become 0. */
inline constexpr float inputClampLimit = 64.0f;
/** Largest magnitude that still counts as silence. */
inline constexpr float silenceThreshold = 1e-7f;

/** Sanitises every sample of the buffer in place and tells whether the result is silent (no
    sample above the silence threshold; an empty buffer is silent). Allocates nothing.
    [audio thread] */
bool sanitiseInput(juce::AudioBuffer<float>& buffer) noexcept;
} // namespace zorvek

#pragma once

#include "processor/chain/LinearRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace zorvek
{
/** Moves the first numChannels channels of the output toward the source by the ramp's weight:
    per sample while the ramp moves, a plain copy once it rests at 1, nothing while it rests below.
    Allocates nothing. [audio thread] */
void mixToward(juce::AudioBuffer<float>& output,
               const juce::AudioBuffer<float>& source,
               LinearRamp& weight,
               int numChannels,
               int numSamples) noexcept;
} // namespace zorvek

#pragma once

#include <juce_dsp/juce_dsp.h>

namespace zorvek
{
/** 10^(exponentDb / 20), or exactly 0 at or below -100 dB. [any thread] */
float gainFromExponentDb(float exponentDb) noexcept;

/** Multiplies the block by a gain that glides geometrically from previousGain (first sample) to
    gain (last sample), then stores gain in previousGain. Without a usable previous gain (-1 after a
    reset, 0, or the same gain) or for a one-sample block the new gain applies at once; an empty
    block changes nothing. One power per call. Allocates nothing. [audio thread] */
void applyGainRamp(juce::dsp::AudioBlock<float> block, float& previousGain, float gain) noexcept;
} // namespace zorvek

#pragma once

#include "processor/slots/ModelSlots.h"

#include <juce_dsp/juce_dsp.h>

namespace zorvek
{
/** Calibration level assumed for the "Line" source, in dBu. */
inline constexpr float lineLevelDbu = 4.0f;
/** Fixed output trims of the two slots, in dB: "Primary", then "BufferedBypass". */
inline constexpr float slotOutputTrimDb[ModelSlots::numSlots] = {5.87f, 6.59f};

/** The calibration target in dBu: the "calibrationLevel" raw value when the "calibrationSource" raw
    value rounds to a non-zero choice ("DI"), else the line level. [any thread] */
float calibrationTargetDbu(float calibrationSourceRaw, float calibrationLevelRaw) noexcept;

/** 10^(exponentDb / 20), or exactly 0 at or below -100 dB. [any thread] */
float gainFromExponentDb(float exponentDb) noexcept;

/** Multiplies the block by a gain that glides geometrically from previousGain (first sample) to
    gain (last sample), then stores gain in previousGain. Without a usable previous gain (-1 after a
    reset, 0, or the same gain) or for a one-sample block the new gain applies at once; an empty
    block changes nothing. One power per call. Allocates nothing. [audio thread] */
void applyGainRamp(juce::dsp::AudioBlock<float> block, float& previousGain, float gain) noexcept;

/** Runs slot over the block in place with calibration gain staging: the input is brought from
    targetDbu to the model's input level, and the output from the model's output level back to
    targetDbu plus the slot's trim, each gliding from its entry in previousGains, which is then
    updated. A slot without models, or whose model declares no input level, runs without gains (an
    empty slot leaves the block unchanged). Allocates nothing. [audio thread] */
void runSlotWithGainStaging(ModelSlots& slots,
                            unsigned slot,
                            juce::dsp::AudioBlock<float> block,
                            float targetDbu,
                            SlotGains& previousGains) noexcept;
} // namespace zorvek

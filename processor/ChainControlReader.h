#pragma once

#include "processor/AudioChain.h"
#include "processor/chain/SwitchStates.h"
#include "processor/parameters/ParameterReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace zorvek
{
/** Reads the audio chain's controls from the parameter tree: every value sanitised and clamped to
    its parameter's range, a switch on at 0.5 and above. */
class ChainControlReader
{
public:
    /** Binds to the eight parameters of the tree, which must outlive the reader. [message thread]
     */
    explicit ChainControlReader(juce::AudioProcessorValueTreeState& tree);

    /** The knobs, the calibration target and the switches as they are now. [any thread] */
    ChainControls read() const noexcept;
    /** The three switches as they are now. [any thread] */
    SwitchStates readSwitches() const noexcept;

private:
    ParameterReader rateValue, waveValue, depthValue, footswitchValue, bypassValue,
        bufferedBypassValue, calibrationSourceValue, calibrationLevelValue;
};
} // namespace zorvek

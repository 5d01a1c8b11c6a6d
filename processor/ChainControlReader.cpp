/*
 * Binds one reader to each of the eight parameters and assembles their current values into
 * ChainControls on demand. read takes the switches first, then the knobs, then derives the
 * calibration target from the source choice and the level.
 */
#include "processor/ChainControlReader.h"

#include "processor/parameters/ParameterIds.h"
#include "processor/slots/GainStaging.h"

namespace zorvek
{
ChainControlReader::ChainControlReader(juce::AudioProcessorValueTreeState& tree)
    : rateValue(tree, ParameterIds::rate)
    , waveValue(tree, ParameterIds::wave)
    , depthValue(tree, ParameterIds::depth)
    , footswitchValue(tree, ParameterIds::footswitch)
    , bypassValue(tree, ParameterIds::bypass)
    , bufferedBypassValue(tree, ParameterIds::bufferedBypass)
    , calibrationSourceValue(tree, ParameterIds::calibrationSource)
    , calibrationLevelValue(tree, ParameterIds::calibrationLevel)
{}

ChainControls ChainControlReader::read() const noexcept
{
    ChainControls controls;
    controls.switches = readSwitches();
    controls.rateHz = rateValue.read();
    controls.wave = waveValue.read();
    controls.depth = depthValue.read();
    // calibrationTargetDbu combines the source choice and the level into one target.
    controls.calibrationTargetDbu =
        calibrationTargetDbu(calibrationSourceValue.read(), calibrationLevelValue.read());
    return controls;
}

SwitchStates ChainControlReader::readSwitches() const noexcept
{
    // Order footswitch, bypass, bufferedBypass, as SwitchStates is built elsewhere.
    return {footswitchValue.isOn(), bypassValue.isOn(), bufferedBypassValue.isOn()};
}
} // namespace zorvek

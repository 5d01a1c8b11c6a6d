#pragma once

#include "processor/calibration/CalibrationSource.h"
#include "processor/chain/BlockSlices.h"
#include "processor/chain/ChainLatency.h"
#include "processor/chain/ChainSpec.h"
#include "processor/chain/DelayLine.h"
#include "processor/chain/LinearRamp.h"
#include "processor/chain/SilenceGate.h"
#include "processor/chain/SwitchStates.h"
#include "processor/chain/TremoloOscillator.h"
#include "processor/diagnostics/MadeZeros.h"
#include "processor/slots/ModelSlots.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <span>
#include <vector>

namespace zorvek
{
/** The controls one slice runs with, read once per slice: the knobs, the calibration target and the
    three switches. The defaults give the effect path at "Line" level without modulation. */
struct ChainControls
{
    /** Tremolo rate in Hz. */
    float rateHz = 0.0f;
    /** Waveform morph: 0 sine, 0.5 triangle, 1 square. */
    float wave = 0.0f;
    /** Modulation depth from 0 (none) to 1 (full). */
    float depth = 0.0f;
    /** The level the user's signal is calibrated to, in dBu (see calibrationTargetDbu). */
    float calibrationTargetDbu = lineLevelDbu;
    /** "footswitch", "bypass" and "bufferedBypass", each on or off. */
    SwitchStates switches;
};

/** The plug-in's audio chain: input sanitising, the silence gate, and three paths that end aligned
    at the reported latency:
    - primary: the "Primary" model slot, the tremolo, then primaryDelay;
    - buffered bypass: a copy through the "BufferedBypass" model slot, then bufferedDelay;
    - dry: a copy through dryDelay;
    then the buffered and dry paths are crossfaded over the primary one with 10 ms linear ramps, and
    the output guard resets the chain after a non-finite sample. */
class AudioChain
{
public:
    /** Longest block that prepare sizes for; longer announcements are capped and longer blocks are
        sliced. */
    static constexpr int maxPreparedBlockSize = 16384;

    /** An unprepared chain: latency 16, empty paths and model slots. [message thread] */
    AudioChain() = default;

    /** Builds both model slots, the delay lines and the work buffers for what the host announces,
        making any values usable: a rate that is not finite and positive is taken as 48 kHz, and
        the block size is kept from 512 to maxPreparedBlockSize. Takes the switches over without a
        ramp, runs two warm-up slices of silence with the controls and ends reset. Allocates. Not
        concurrent with processing. */
    void prepare(const ChainSpec& spec, const ChainControls& controls);

    /** Back to the state prepare ends in: resetProcessingState, the dry delay cleared, the ramps
        at their targets and the silence count at 0. Allocates nothing for the shipped models (see
        ModelSlots::reset). [audio thread] */
    void reset() noexcept;

    /** Runs the chain in place on a host block of any length, in slices of at most
        getMaxBlockSize() samples, each with the controls that readControls() returns for it.
        Afterwards getMadeZeros() tells which of the block's output zeros the chain made itself.
        Allocates nothing. [audio thread] */
    template <typename ReadControls>
    void processWith(juce::AudioBuffer<float>& buffer, ReadControls&& readControls) noexcept
    {
        blockPosition = 0;
        madeZerosLength = 0;
        forEachSlice(buffer, maxBlockSize, [this, &readControls](juce::AudioBuffer<float>& slice) {
            processChain(slice, readControls());
        });
    }

    /** The same with one set of controls for every slice. [audio thread] */
    void process(juce::AudioBuffer<float>& buffer, const ChainControls& controls) noexcept;

    /** Per sample of the last processed block, the channels whose output the chain itself made an
        exact zero: the tremolo's gain at zero, a slice the silence gate cleared. Covers the first
        maxPreparedBlockSize samples; zeros of the other paths' mixes are never marked.
        [audio thread] */
    MadeZeros getMadeZeros() const noexcept
    {
        return {madeZeros.data(), static_cast<std::size_t>(madeZerosLength)};
    }

    /** Passes every channel through the dry delay only, so a bypassed output keeps the reported
        latency. Allocates nothing. [audio thread] */
    void processBypassed(juce::AudioBuffer<float>& buffer) noexcept;

    /** Takes switch states over without a previous slice: the next slice compares against them,
        and where footswitch and host bypass disagree outside buffered bypass, the one that is on
        decides. [message thread] */
    void adoptSwitches(SwitchStates switches) noexcept;

    /** Builds the model slots from this table from the next prepare on (tests and benchmarks
        substitute weights); the table must outlive the chain. [message thread] */
    void setModelTable(std::span<const EmbeddedModel> table) noexcept { slots.modelTable = table; }

    /** Latency and alignment delays of the last prepare, in host samples. [any thread] */
    ChainLatency getChainLatency() const noexcept { return latency; }
    /** Longest slice that processChain handles in one call. [any thread] */
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    /** The rate of the last prepare in Hz, after the 48 kHz fallback; 44100 before. The tremolo,
        the one part that needs it while processing, keeps it. [any thread] */
    double getSampleRate() const noexcept { return tremolo.getSampleRate(); }
    /** Whether "footswitch" (rather than "bypass") currently drives the dry path. [any thread] */
    bool isFootswitchDecisive() const noexcept { return footswitchDecides; }

private:
    /** One slice of at most maxBlockSize samples, in place. */
    void processChain(juce::AudioBuffer<float>& buffer, const ChainControls& controls) noexcept;
    /** Resets the models, the converter pairs, the tremolo, the previous gains and the primary and
        buffered delays; the dry path, the ramps and the silence count are left alone. */
    void resetProcessingState() noexcept;
    /** The made-zero flags of a slice of numSamples at the block's current position, cleared; null
        once the block runs past their capacity. Advances the position. */
    MadeZeroFlags* claimMadeZeros(int numSamples) noexcept;
    /** Multiplies every channel by the tremolo's gain, flagging the zeros that makes. */
    void applyTremolo(juce::AudioBuffer<float>& buffer, MadeZeroFlags* made) noexcept;

    int maxBlockSize = 512;
    TremoloOscillator tremolo;
    ModelSlots slots;
    ChainLatency latency;

    DelayLine dryDelay;
    juce::AudioBuffer<float> dryBuffer;
    LinearRamp dryMix;
    juce::AudioBuffer<float> bufferedBuffer;
    LinearRamp bufferedMix;
    DelayLine bufferedDelay, primaryDelay;

    bool footswitchDecides = true;
    SwitchStates chainLast;
    SilenceGate silenceGate;
    bool resetRequested = false;

    std::vector<MadeZeroFlags> madeZeros;
    int madeZerosLength = 0;
    /** Samples of the current block processed so far. */
    int blockPosition = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AudioChain)
};
} // namespace zorvek

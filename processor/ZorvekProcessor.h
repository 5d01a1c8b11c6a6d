#pragma once

#include "plugin/ProductIdentity.h"
#include "processor/AudioChain.h"
#include "processor/ChainControlReader.h"
#include "processor/calibration/CalibrationEntry.h"
#include "processor/diagnostics/AudioDiagnostics.h"
#include "processor/state/GuardedString.h"
#include "processor/state/StateRestorer.h"
#include "processor/update/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zorvek
{
/** Process-wide count of live processors. */
inline std::atomic<int> liveInstanceCount{0};

/** The plug-in's audio processor: parameters, host state, footswitch/bypass synchronisation, and
    the services (diagnostics, update check, calibration) around the audio chain, which it runs
    with the parameter values read once per slice. */
class ZorvekProcessor : public juce::AudioProcessor,
                        public juce::AudioProcessorValueTreeState::Listener,
                        private juce::Timer,
                        public StateRestorer
{
public:
    /** Builds the buses and the parameter tree and starts the 50 ms synchronisation timer.
        [message thread] */
    ZorvekProcessor();
    ~ZorvekProcessor() override;

    const juce::String getName() const override { return product::name; }

    /** Prepares the audio chain (every buffer, delay line and model slot) and reports its latency;
        allocates. Not concurrent with processing. */
    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    /** Logs the release; frees nothing. */
    void releaseResources() override;

    /** Runs the chain on the block, slicing blocks longer than prepared; allocates nothing.
        [audio thread] */
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    /** Passes the input through the dry delay only, so the output keeps the reported latency.
        [audio thread] */
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}

    /** The parameter tree as binary XML with "lastCalibratedDeviceName" on its root. [any thread]
     */
    void getStateInformation(juce::MemoryBlock& destination) override;
    /** Restores a block written by getStateInformation (see restoreState). [any thread] */
    void setStateInformation(const void* data, int sizeInBytes) override;
    /** Restores a block written by getStateInformation and returns true. Anything else (see
        restoreHostState) changes nothing, leaves one line in the diagnostics log and returns
        false. [any thread] */
    bool restoreState(const void* data, std::size_t numBytes) override;

    /** Mono or stereo out, with the same input or a mono input. */
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    /** Acts on switch changes made on the message thread; other threads wait for the timer.
        [any thread] */
    void parameterChanged(const juce::String& parameterID, float newValue) override;

    /** The eight parameters in their order. */
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** Latency and alignment delays of the last prepare, in host samples. */
    ChainLatency getChainLatency() const noexcept { return chain.getChainLatency(); }
    /** Longest slice that the chain handles in one call. */
    int getMaxBlockSize() const noexcept { return chain.getMaxBlockSize(); }
    /** Builds the model slots from this table from the next prepare on, in place of the embedded
        one (tests and benchmarks substitute weights); the table must outlive the processor.
        [message thread] */
    void setModelTable(std::span<const EmbeddedModel> table) noexcept
    {
        chain.setModelTable(table);
    }
    /** Whether "footswitch" (rather than "bypass") currently drives the dry path. */
    bool isFootswitchDecisive() const noexcept { return chain.isFootswitchDecisive(); }

    /** Longest block that prepare sizes for; longer host blocks are sliced. */
    static constexpr int maxPreparedBlockSize = AudioChain::maxPreparedBlockSize;

    juce::AudioProcessorValueTreeState apvts;
    /** Device last chosen by calibration; saved with the host state. */
    GuardedString lastCalibratedDeviceName;
    /** Devices of the embedded calibration table, in table order; filled by the constructor. */
    std::vector<CalibrationEntry> interfaceCalibrations, preampCalibrations;
    /** Typical levels in dBu for a device that is not listed. */
    double interfaceDefaultDbu = 13.0, preampDefaultDbu = 23.2;

    /** The user's calibration file; creates nothing. [any thread] */
    juce::File getCalibrationFile() const;
    /** The first-run marker beside the calibration file. [any thread] */
    juce::File getFirstRunFile() const;
    /** Writes "calibrationSource", "calibrationLevel" and lastCalibratedDeviceName to the
        calibration file, replacing it atomically; silent on failure. [message thread] */
    void saveCalibration();
    /** The one check for a newer version, started at construction. [message thread] */
    ostrel::UpdateChecker updateChecker{product::updateSlug, product::version};
    /** The diagnostics log and block statistics. */
    AudioDiagnostics diagnostics{product::name};
    /** Leaves one line in the diagnostics log about outside input that was ignored: what it was and
        why, never its content. [any thread but audio] */
    void noteIgnoredInput(const juce::String& what, const juce::String& why);

private:
    void loadCalibrationTable();
    void loadCalibrationFile();
    void timerCallback() override;
    /** The parameter summary written into the diagnostics capture notes. */
    juce::String describeStateForDiagnostics() const;
    void syncFootswitchAndBypass();
    void setSwitch(const char* parameterId, bool on);

    /** The parameter values the chain runs with, read once per slice. */
    ChainControlReader controls{apvts};
    /** The audio work itself: the model slots, the three paths, the tremolo and their state. */
    AudioChain chain;

    std::atomic<bool> syncInProgress{false};
    std::atomic<int> syncHolds{0};
    SwitchStates syncLast;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZorvekProcessor)
};
} // namespace zorvek

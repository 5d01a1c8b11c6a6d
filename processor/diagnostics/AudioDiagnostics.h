#pragma once

#include "processor/diagnostics/DiagnosticsStats.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <vector>

namespace zorvek
{
/** Field diagnostics of one processor: a log shared by all instances, block statistics gathered
    on the audio thread without ever waiting, a report every second (warnings, a heartbeat every
    30 s, a one-time oversize note) and, when "capture.enable" exists in the log folder at prepare,
    the last seconds of input and output written as WAV files every ten seconds. */
class AudioDiagnostics : private juce::Timer
{
public:
    /** Opens (creates) the log folder under the application-data folder and starts the 1 s timer.
        [message thread] */
    explicit AudioDiagnostics(const juce::String& name);
    /** The same with another log folder (tests). */
    AudioDiagnostics(const juce::String& name, const juce::File& logFolder);
    ~AudioDiagnostics() override;

    /** Appends one line to the log; the caller holds getLock(). [any thread but audio] */
    void writeLogLine(const juce::String& text);

    /** Observes the input before processing. Never waits or allocates. [audio thread] */
    void recordInputBlock(const juce::AudioBuffer<float>& buffer) noexcept;
    /** Notes, once per instance, a block longer than the processor's maximum. [audio thread] */
    void noteOversizeBlock(int numSamples, int maxBlockSize) noexcept;
    /** Observes the output and the time the block took. Never waits or allocates. [audio thread] */
    void recordProcessedBlock(const juce::AudioBuffer<float>& buffer, double seconds) noexcept;

    /** Logs the prepare, arms capture when "capture.enable" exists and restarts the heartbeat.
        Allocates. Not concurrent with the audio-thread calls. */
    void notePrepare(double newSampleRate,
                     int samplesPerBlock,
                     int totalInputChannels,
                     int totalOutputChannels,
                     int latencySamples,
                     const juce::String& hostDescription);
    /** Logs "RELEASE". */
    void noteRelease();

    /** One report: what the 1 s timer runs. [message thread] */
    void timerCallback() override;
    /** Writes the capture files when enough loud audio has been captured. [message thread] */
    void writeCaptureFiles();
    /** The statistics text of a period. */
    juce::String formatStats(const DiagnosticsStats& stats) const;

    const juce::File& getLogFile() const noexcept { return logFile; }
    const juce::File& getLogFolder() const noexcept { return logFolder; }
    juce::CriticalSection& getLock() noexcept { return lock; }
    /** A copy of the current period's statistics (tests). */
    DiagnosticsStats peekInterval();
    bool isCaptureArmed() const noexcept { return captureArmed; }
    int getCaptureLength() const noexcept { return captureLength; }

    /** The processor's live-instance counter; may stay null. */
    std::atomic<int>* instanceCount = nullptr;
    /** The processor's parameter summary; may stay empty. */
    std::function<juce::String()> stateText;
    /** Whether the processor's editor is open; may stay empty. */
    std::function<bool()> editorOpen;

private:
    void channelStatistics(const float* samples,
                           int numSamples,
                           int index,
                           ClickHistory& history,
                           bool countClicks) noexcept;
    /** Copies the block's first two channels into the capture rings at capturePosition. */
    void captureInto(std::vector<float>* rings, const juce::AudioBuffer<float>& buffer) noexcept;
    juce::String instanceIdentifier() const;

    juce::String name;
    juce::File logFolder;
    juce::File logFile;
    juce::SpinLock busy;
    juce::CriticalSection lock;
    DiagnosticsStats interval;
    DiagnosticsStats heartbeat;
    double sampleRate = 0.0;
    double lastHeartbeatMs = 0.0;
    int announcedBlock = 0;
    bool oversizeNoted = false;
    bool notePending = false;
    bool captureArmed = false;
    int oversizeLength = 0;
    int oversizeLimit = 0;
    ClickHistory inputHistory[2];
    ClickHistory outputHistory[2];
    std::atomic<bool> inputHistoryValid{false};
    std::atomic<bool> outputHistoryValid{false};
    std::vector<float> inputCapture[2];
    std::vector<float> outputCapture[2];
    int captureLength = 0;
    int captureChannels = 0;
    int lastBlockSize = 0;
    int tickCount = 0;
    std::int64_t capturePosition = 0;

    JUCE_DECLARE_NON_COPYABLE(AudioDiagnostics)
};

/** General notation with at most six significant digits ("%g"). */
juce::String formatGeneral(double value);
} // namespace zorvek

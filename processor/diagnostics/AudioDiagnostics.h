#pragma once

#include "processor/diagnostics/BlockStatistics.h"
#include "processor/diagnostics/CaptureRecorder.h"
#include "processor/diagnostics/DiagnosticsLog.h"
#include "processor/diagnostics/NumberFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace zorvek
{
/** Field diagnostics of one processor: a log shared by all instances, block statistics gathered
    on the audio thread without ever waiting, a report every second (warnings, a heartbeat every
    30 s, a one-time oversize note) and, when "capture.enable" exists in the log folder at prepare,
    the last seconds of input and output written as WAV files every ten seconds.

    Two guards: busy, which the audio thread only tries (skipping its statistics when the timer
    holds it to take a period's figures), and lock, which orders prepare, release and the timer
    around the reports, the prepare notes and the capture rings. The audio thread captures every
    block without either. */
class AudioDiagnostics : private juce::Timer
{
public:
    /** Opens (creates) the log folder "Logs/Ostrelworks" in the user's configuration folder
       (userConfigFolder) and starts the 1 s timer. [message thread] */
    explicit AudioDiagnostics(const juce::String& name);
    /** The same with another log folder (tests). */
    AudioDiagnostics(const juce::String& name, const juce::File& logFolder);
    ~AudioDiagnostics() override;

    /** Appends one line to the log. Lines from any number of instances and processes never mix,
        so holding getLock() is not needed, only harmless. [any thread but audio] */
    void writeLogLine(const juce::String& text);

    /** Observes the input before processing. Never waits or allocates. [audio thread] */
    void recordInputBlock(const juce::AudioBuffer<float>& buffer) noexcept;
    /** Notes, once per instance, a block longer than the processor's maximum. [audio thread] */
    void noteOversizeBlock(int numSamples, int maxBlockSize) noexcept;
    /** Observes the output and the time the block took; zeros that madeZeros marks (the chain's
        own silence) are no holes. Never waits or allocates. [audio thread] */
    void recordProcessedBlock(const juce::AudioBuffer<float>& buffer,
                              double seconds,
                              MadeZeros madeZeros = {}) noexcept;

    /** Logs the prepare, arms capture when "capture.enable" exists and restarts the heartbeat.
        Allocates; safe while the timer writes capture files. Not concurrent with the audio-thread
        calls. [host thread] */
    void notePrepare(double newSampleRate,
                     int samplesPerBlock,
                     int totalInputChannels,
                     int totalOutputChannels,
                     int latencySamples,
                     const juce::String& hostDescription);
    /** Logs "RELEASE" when a prepare came since the last release; hosts release unprepared
        instances and release twice, which leaves no line. [host thread] */
    void noteRelease();

    /** One report: what the 1 s timer runs. [message thread] */
    void timerCallback() override;
    /** Writes the capture files when enough loud audio has been captured: copies both windows
        under the lock, then writes the files outside it. [message thread] */
    void writeCaptureFiles();
    /** The statistics text of a period. [under getLock()] */
    juce::String formatStats(const DiagnosticsStats& stats) const;

    const juce::File& getLogFile() const noexcept { return log.getFile(); }
    const juce::File& getLogFolder() const noexcept { return logFolder; }
    juce::CriticalSection& getLock() noexcept { return lock; }
    /** A copy of the current period's statistics (tests). */
    DiagnosticsStats peekInterval();
    bool isCaptureArmed() const noexcept { return capture.isArmed(); }
    int getCaptureLength() const noexcept { return capture.getLength(); }

    /** The processor's live-instance counter; may stay null. */
    std::atomic<int>* instanceCount = nullptr;
    /** The processor's parameter summary; may stay empty. */
    std::function<juce::String()> stateText;
    /** Whether the processor's editor is open; may stay empty. */
    std::function<bool()> editorOpen;

private:
    juce::String instanceIdentifier() const;
    void writeHeartbeat(const DiagnosticsStats& period);

    juce::String name;
    juce::File logFolder;
    DiagnosticsLog log;
    juce::SpinLock busy;
    juce::CriticalSection lock;
    BlockStatistics statistics;
    CaptureRecorder capture;
    DiagnosticsStats heartbeat;
    double lastHeartbeatMs = 0.0;
    int tickCount = 0;
    /** A prepare has been logged and its release not yet (under lock). */
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE(AudioDiagnostics)
};
} // namespace zorvek

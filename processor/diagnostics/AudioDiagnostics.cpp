/*
 * Implements per-processor field diagnostics around a BlockStatistics, a CaptureRecorder and a log
 * file. Audio-thread calls feed every block to the capture unguarded and then only try the busy
 * spin lock for statistics, counting a miss instead of waiting. The 1 s timer takes each period
 * under busy. Then, under lock, it writes the oversize note, warnings and, every 30 s, a heartbeat
 * with a measured sample speed. On every tenth tick while capture is armed, it also writes capture
 * files. notePrepare resets rate notes, capture and heartbeat under the same lock.
 */
#include "processor/diagnostics/AudioDiagnostics.h"

#include "processor/diagnostics/CaptureFiles.h"
#include "processor/storage/UserConfigFolder.h"

#include <cmath>
#include <utility>

namespace zorvek
{
namespace
{
constexpr int timerIntervalMs = 1000;
constexpr double heartbeatIntervalMs = 30000.0;
constexpr int captureEveryTicks = 10;
// A heartbeat's measured rate this far from the announced one is flagged.
constexpr double speedMismatchBelow = 0.95;
constexpr double speedMismatchAbove = 1.05;

juce::File defaultLogFolder()
{
    return userConfigFolder().getChildFile("Logs").getChildFile("Ostrelworks");
}

// 20·log10 turns a linear level into decibels, so 0.5 gives about −6 dB. Values at or below 1e-9
// print "-inf", so log10 never sees 0.
juce::String formatLevel(double value)
{
    return value > 1e-9 ? formatFixed1(20.0 * std::log10(value)) + "dB" : juce::String("-inf");
}

juce::String n(std::int64_t value)
{
    return juce::String(value);
}
} // namespace

AudioDiagnostics::AudioDiagnostics(const juce::String& productName)
    : AudioDiagnostics(productName, defaultLogFolder())
{}

AudioDiagnostics::AudioDiagnostics(const juce::String& productName, const juce::File& folder)
    : name(productName)
    , logFolder(folder)
    , log(folder.getChildFile(productName + "-diagnostics.log"), instanceIdentifier())
{
    startTimer(timerIntervalMs);
}

AudioDiagnostics::~AudioDiagnostics()
{
    stopTimer();
}

juce::String AudioDiagnostics::instanceIdentifier() const
{
    // The object's address in hex distinguishes instances within one process.
    return juce::String::toHexString(
        static_cast<juce::pointer_sized_int>(reinterpret_cast<std::uintptr_t>(this)));
}

void AudioDiagnostics::writeLogLine(const juce::String& text)
{
    log.writeLine(text);
}

void AudioDiagnostics::recordInputBlock(const juce::AudioBuffer<float>& buffer) noexcept
{
    // The capture needs no busy flag, so a block skipped by the statistics still reaches both
    // capture rings and the two files never disagree about it.
    capture.recordInput(buffer);
    // Statistics need busy. While the timer holds it, the block is counted as missed rather than
    // waiting.
    const juce::SpinLock::ScopedTryLockType tryLock(busy);
    if (!tryLock.isLocked())
    {
        statistics.missInput();
        return;
    }
    statistics.recordInput(buffer);
}

void AudioDiagnostics::noteOversizeBlock(int numSamples, int maxBlockSize) noexcept
{
    // When busy is taken the note waits for a later oversize block.
    const juce::SpinLock::ScopedTryLockType tryLock(busy);
    if (tryLock.isLocked())
        statistics.noteOversize(numSamples, maxBlockSize);
}

void AudioDiagnostics::recordProcessedBlock(const juce::AudioBuffer<float>& buffer,
                                            double seconds,
                                            MadeZeros madeZeros) noexcept
{
    capture.recordOutput(buffer);
    // This follows the same order as the input: capture first, then statistics only if busy is
    // free.
    const juce::SpinLock::ScopedTryLockType tryLock(busy);
    if (!tryLock.isLocked())
    {
        statistics.missOutput();
        return;
    }
    statistics.recordOutput(buffer, seconds, madeZeros);
}

DiagnosticsStats AudioDiagnostics::peekInterval()
{
    // This takes busy outright, which can make the audio thread skip one block's statistics.
    const juce::SpinLock::ScopedLockType hold(busy);
    return statistics.peekPeriod();
}

void AudioDiagnostics::notePrepare(double newSampleRate,
                                   int samplesPerBlock,
                                   int totalInputChannels,
                                   int totalOutputChannels,
                                   int latencySamples,
                                   const juce::String& hostDescription)
{
    const juce::ScopedLock hold(lock);

    // The previous rate and size are read before statistics.prepare overwrites them. The > 0 tests
    // skip the change notes when no positive value was recorded before.
    const double previousRate = statistics.getSampleRate();
    const int previousBlock = statistics.getAnnouncedBlockSize();
    juce::String notes;
    if (previousRate > 0.0 && previousRate != newSampleRate)
        notes << " [SAMPLE RATE CHANGED " << formatGeneral(previousRate) << " -> "
              << formatGeneral(newSampleRate) << "]";
    if (previousBlock > 0 && previousBlock != samplesPerBlock)
        notes << " [BUFFER SIZE CHANGED " << n(previousBlock) << " -> " << n(samplesPerBlock)
              << "]";

    statistics.prepare(newSampleRate, samplesPerBlock);

    writeLogLine("PREPARE  sr=" + formatGeneral(newSampleRate) + " block=" + n(samplesPerBlock)
                 + " in/out ch=" + n(totalInputChannels) + "/" + n(totalOutputChannels)
                 + " latency=" + n(latencySamples) + " host=" + hostDescription + notes);

    // Capture arms only if the marker file exists at this prepare; creating it later takes effect
    // at the next prepare.
    capture.prepare(logFolder.getChildFile("capture.enable").existsAsFile(), newSampleRate);

    // The heartbeat restarts here, dropping figures gathered before the prepare, so the next speed
    // covers only time after it.
    lastHeartbeatMs = juce::Time::getMillisecondCounterHiRes();
    heartbeat = DiagnosticsStats{};
    prepared = true;
}

void AudioDiagnostics::noteRelease()
{
    // Hosts release before their first prepare, while scanning, and twice in a row; only the end
    // of a prepared stretch is worth a line.
    const juce::ScopedLock hold(lock);
    if (std::exchange(prepared, false))
        writeLogLine("RELEASE");
}

void AudioDiagnostics::timerCallback()
{
    // tickCount advances only while armed, so at the 1 s interval the files are written about
    // every 10 s of armed time.
    if (capture.isArmed() && ++tickCount % captureEveryTicks == 0)
        writeCaptureFiles();

    DiagnosticsStats period;
    std::optional<OversizeNote> oversize;
    {
        // The period and the note are taken together under busy, and busy is held only for these
        // two calls so the audio thread skips little.
        const juce::SpinLock::ScopedLockType hold(busy);
        period = statistics.takePeriod();
        oversize = statistics.takeOversizeNote();
    }

    const juce::ScopedLock hold(lock);
    if (oversize)
        writeLogLine("NOTE  host sent a block of " + n(oversize->blockLength)
                     + " samples but announced " + n(oversize->maxBlockSize)
                     + " (handled safely by slicing)");
    // calls counts input blocks only. A period without input writes nothing more and adds nothing
    // to the heartbeat.
    if (period.calls == 0)
        return;

    if (period.showsProblem())
        writeLogLine("WARN  " + formatStats(period));
    writeHeartbeat(period);
}

void AudioDiagnostics::writeHeartbeat(const DiagnosticsStats& period)
{
    // Each period is merged before the interval check, so none is lost between heartbeats.
    heartbeat.merge(period);

    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now - lastHeartbeatMs < heartbeatIntervalMs)
        return;

    const double sampleRate = statistics.getSampleRate();
    juce::String speedText;
    if (sampleRate > 0.0 && heartbeat.samples > 0)
    {
        // This is samples per wall-clock second since the last heartbeat; 1440000 samples over 30
        // s gives 48000.
        const double speed =
            static_cast<double>(heartbeat.samples) / ((now - lastHeartbeatMs) / 1000.0);
        speedText << " | speed " << formatGeneral(speed) << " samples/s vs announced "
                  << formatGeneral(sampleRate);
        const double ratio = speed / sampleRate;
        // With 48000 announced, a speed below 45600 or above 50400 is flagged.
        if (ratio < speedMismatchBelow || ratio > speedMismatchAbove)
            speedText << "  <-- MISMATCH (host rate differs from announced, or playback stalled / "
                         "offline render)";
    }

    writeLogLine((heartbeat.showsProblem() ? "HEARTBEAT (see WARN lines) " : "OK  ")
                 + formatStats(heartbeat) + speedText);
    heartbeat = DiagnosticsStats{};
    lastHeartbeatMs = now;
}

juce::String AudioDiagnostics::formatStats(const DiagnosticsStats& stats) const
{
    const double sampleRate = statistics.getSampleRate();
    juce::String text;
    text << "calls=" << n(stats.calls) << " block " << n(stats.shortestBlock) << ".."
         << n(stats.longestBlock) << " (announced " << n(statistics.getAnnouncedBlockSize())
         << ", changes " << n(stats.sizeChanges) << ", oversize " << n(stats.oversizeBlocks)
         << ") ch=" << n(stats.channels);

    // The count is at least 1, so an empty period divides by 1 rather than 0.
    const double sampleCount = static_cast<double>(std::max<std::int64_t>(stats.samples, 1));
    auto rms = [&](int k) { return formatLevel(std::sqrt(stats.sumSquares[k] / sampleCount)); };
    // At most two channels are shown. Input figures sit at indices 0 and 1, and output figures at
    // 2 and 3, matching the indices BlockStatistics writes.
    for (int i = 0; i < std::min(stats.channels, 2); ++i)
    {
        const int out = i + 2;
        text << " | " << (i == 0 ? "L" : "R") << " in pk " << formatLevel(stats.peak[i]) << " rms "
             << rms(i) << " bad " << n(stats.badSamples[i]) << " clicks " << n(stats.clicks[i])
             << " holes " << n(stats.holes[i]) << " -> out pk " << formatLevel(stats.peak[out])
             << " rms " << rms(out) << " bad " << n(stats.badSamples[out]) << " clicks "
             << n(stats.clicks[out]) << " holes " << n(stats.holes[out]);
    }

    // This is the share of compared sample pairs whose left and right values were exactly equal.
    if (stats.comparedLR > 0)
        text << " | R==L "
             << formatGeneral(static_cast<double>(stats.equalLR) * 100.0
                              / static_cast<double>(stats.comparedLR))
             << "%";
    if (instanceCount != nullptr)
        text << " | instances=" << n(instanceCount->load());
    if (editorOpen)
        text << " | editor=" << (editorOpen() ? "open" : "closed");

    // avg is total processing time over seconds of audio: 0.3 s over 30 s prints 1.0%. Without a
    // usable rate it divides by the raw sample count instead.
    const double audioSeconds = sampleRate > 1.0 ? sampleCount / sampleRate : sampleCount;
    text << " | cpu max " << formatGeneral(stats.maxLoad * 100.0) << "% of deadline avg "
         << formatFixed1(stats.totalTime * 100.0 / audioSeconds) << "% overruns "
         << n(stats.overruns);
    return text;
}

void AudioDiagnostics::writeCaptureFiles()
{
    std::optional<CaptureWindow> window;
    {
        const juce::ScopedLock hold(lock);
        // The window is copied under lock and written outside it, so file writing never holds up
        // prepare or release.
        window = capture.copyWindow();
    }
    if (window)
        writeCaptureWindow(*window, logFolder, name, stateText ? stateText() : juce::String());
}
} // namespace zorvek

#include "processor/diagnostics/AudioDiagnostics.h"

#include "processor/storage/AtomicFileWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>

namespace zorvek
{
namespace
{
constexpr juce::int64 maxLogBytes = 2097152;
constexpr int timerIntervalMs = 1000;
constexpr double heartbeatIntervalMs = 30000.0;
constexpr int captureSeconds = 8;
constexpr int captureEveryTicks = 10;
constexpr float captureSilence = 0.003f;

juce::File defaultLogFolder()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Logs")
        .getChildFile("Ostrelworks");
}

void deleteIfTooLarge(const juce::File& file)
{
    if (file.existsAsFile() && file.getSize() > maxLogBytes)
        file.deleteFile();
}

juce::String formatFixed1(double value)
{
    return juce::String(value, 1);
}

juce::String formatLevel(double value)
{
    return value > 1e-9 ? formatFixed1(20.0 * std::log10(value)) + "dB" : juce::String("-inf");
}

juce::String n(std::int64_t value)
{
    return juce::String(value);
}
} // namespace

juce::String formatGeneral(double value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

AudioDiagnostics::AudioDiagnostics(const juce::String& productName)
    : AudioDiagnostics(productName, defaultLogFolder())
{}

AudioDiagnostics::AudioDiagnostics(const juce::String& productName, const juce::File& folder)
    : name(productName)
    , logFolder(folder)
    , logFile(folder.getChildFile(productName + "-diagnostics.log"))
{
    logFolder.createDirectory();
    deleteIfTooLarge(logFile);
    startTimer(timerIntervalMs);
}

AudioDiagnostics::~AudioDiagnostics()
{
    stopTimer();
}

juce::String AudioDiagnostics::instanceIdentifier() const
{
    return juce::String::toHexString(
        static_cast<juce::pointer_sized_int>(reinterpret_cast<std::uintptr_t>(this)));
}

void AudioDiagnostics::writeLogLine(const juce::String& text)
{
    deleteIfTooLarge(logFile);
    const auto line = juce::Time::getCurrentTime().formatted("%Y-%m-%d %H:%M:%S ") + "["
                      + instanceIdentifier() + "] " + text + "\n";

    juce::FileOutputStream stream(logFile, 16384);
    if (!stream.openedOk())
        return;
    stream.writeText(line.replace("\r\n", "\n").replace("\n", "\r\n"), false, false, nullptr);
}

void AudioDiagnostics::channelStatistics(const float* samples,
                                         int numSamples,
                                         int index,
                                         ClickHistory& history,
                                         bool countClicks) noexcept
{
    // One pass with the running values in locals: kept in the members (which a float pointer may
    // alias) they would be stored and reloaded on every sample.
    float peak = interval.peak[index];
    double sumSquares = interval.sumSquares[index];
    std::int64_t holes = 0;
    std::int64_t badSamples = 0;
    std::int64_t clicks = 0;
    float a = history.samples[0];
    float b = history.samples[1];
    float c = history.samples[2];
    int count = history.count;

    int zeroRun = 0;
    bool seen = false;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        if (x != 0.0f)
        {
            if (zeroRun >= 16 && seen)
                ++holes;
            zeroRun = 0;
            seen = true;
        }
        else
        {
            ++zeroRun;
        }

        if (!std::isfinite(x))
        {
            ++badSamples;
            count = 0;
            continue;
        }
        peak = std::max(peak, std::abs(x));
        sumSquares += static_cast<double>(x) * static_cast<double>(x);

        if (count == 3)
        {
            const float o = std::abs(c - b);
            const float u = std::abs(b - a);
            const float t = std::abs(x - c);
            const bool step = o > 0.5f && o > 8.0f * u + 0.05f && o > 8.0f * t + 0.05f;
            const bool spike = o > 0.5f && t > 0.5f && o > 4.0f * u && o * 0.25f > std::abs(x - b);
            if (countClicks && (step || spike))
                ++clicks;
            a = b;
            b = c;
            c = x;
        }
        else
        {
            (count == 0 ? a : count == 1 ? b : c) = x;
            ++count;
        }
    }

    interval.peak[index] = peak;
    interval.sumSquares[index] = sumSquares;
    interval.holes[index] += holes;
    interval.badSamples[index] += badSamples;
    interval.clicks[index] += clicks;
    history.samples[0] = a;
    history.samples[1] = b;
    history.samples[2] = c;
    history.count = count;
}

void AudioDiagnostics::captureInto(std::vector<float>* rings,
                                   const juce::AudioBuffer<float>& buffer) noexcept
{
    const int samples = buffer.getNumSamples();
    const auto start = static_cast<std::size_t>(capturePosition % captureLength);
    const auto length = static_cast<std::size_t>(captureLength);
    for (int channel = 0; channel < std::min(buffer.getNumChannels(), 2); ++channel)
    {
        const float* source = buffer.getReadPointer(channel);
        float* ring = rings[channel].data();
        auto position = start;
        for (int i = 0; i < samples; ++i)
        {
            ring[position] = source[i];
            if (++position == length)
                position = 0;
        }
    }
}

void AudioDiagnostics::recordInputBlock(const juce::AudioBuffer<float>& buffer) noexcept
{
    const juce::SpinLock::ScopedTryLockType tryLock(busy);
    if (!tryLock.isLocked())
    {
        inputHistoryValid = false;
        return;
    }

    const bool countClicks = inputHistoryValid.exchange(true);
    if (!countClicks)
        inputHistory[0] = inputHistory[1] = ClickHistory{};

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    ++interval.calls;
    interval.samples += samples;
    interval.shortestBlock = std::min(interval.shortestBlock, samples);
    interval.longestBlock = std::max(interval.longestBlock, samples);
    if (interval.lastBlock != 0 && samples != interval.lastBlock)
        ++interval.sizeChanges;
    if (announcedBlock > 0 && samples > announcedBlock)
        ++interval.oversizeBlocks;
    interval.lastBlock = samples;
    interval.channels = channels;
    captureChannels = std::min(channels, 2);
    lastBlockSize = samples;

    if (channels >= 1 && samples >= 1)
    {
        if (captureLength >= 1)
            captureInto(inputCapture, buffer);
        channelStatistics(buffer.getReadPointer(0), samples, 0, inputHistory[0], countClicks);
        if (channels != 1)
            channelStatistics(buffer.getReadPointer(1), samples, 1, inputHistory[1], countClicks);
    }

    if (channels > 1)
    {
        const float* left = buffer.getReadPointer(0);
        const float* right = buffer.getReadPointer(1);
        for (int i = 0; i < samples; ++i)
            if (left[i] == right[i])
                ++interval.equalLR;
        interval.comparedLR += samples;
    }
}

void AudioDiagnostics::noteOversizeBlock(int numSamples, int maxBlockSize) noexcept
{
    const juce::SpinLock::ScopedTryLockType tryLock(busy);
    if (!tryLock.isLocked() || oversizeNoted)
        return;
    oversizeNoted = true;
    notePending = true;
    oversizeLength = numSamples;
    oversizeLimit = maxBlockSize;
}

void AudioDiagnostics::recordProcessedBlock(const juce::AudioBuffer<float>& buffer,
                                            double seconds) noexcept
{
    const juce::SpinLock::ScopedTryLockType tryLock(busy);
    if (!tryLock.isLocked())
    {
        outputHistoryValid = false;
        return;
    }

    const bool countClicks = outputHistoryValid.exchange(true);
    if (!countClicks)
        outputHistory[0] = outputHistory[1] = ClickHistory{};

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    if (captureLength >= 1)
    {
        if (channels >= 1 && samples >= 1)
            captureInto(outputCapture, buffer);
        capturePosition += samples;
    }

    if (channels >= 1 && samples >= 1)
    {
        channelStatistics(buffer.getReadPointer(0), samples, 2, outputHistory[0], countClicks);
        if (channels != 1)
            channelStatistics(buffer.getReadPointer(1), samples, 3, outputHistory[1], countClicks);
    }

    const double duration = sampleRate > 0.0 ? samples / sampleRate : 0.0;
    if (duration > 0.0)
    {
        interval.maxLoad = std::max(interval.maxLoad, seconds / duration);
        if (seconds > duration)
            ++interval.overruns;
    }
    interval.totalTime += seconds;
}

DiagnosticsStats AudioDiagnostics::peekInterval()
{
    const juce::SpinLock::ScopedLockType hold(busy);
    return interval;
}

void AudioDiagnostics::notePrepare(double newSampleRate,
                                   int samplesPerBlock,
                                   int totalInputChannels,
                                   int totalOutputChannels,
                                   int latencySamples,
                                   const juce::String& hostDescription)
{
    const juce::ScopedLock hold(lock);

    juce::String notes;
    if (sampleRate > 0.0 && sampleRate != newSampleRate)
        notes << " [SAMPLE RATE CHANGED " << formatGeneral(sampleRate) << " -> "
              << formatGeneral(newSampleRate) << "]";
    if (announcedBlock > 0 && announcedBlock != samplesPerBlock)
        notes << " [BUFFER SIZE CHANGED " << n(announcedBlock) << " -> " << n(samplesPerBlock)
              << "]";

    sampleRate = newSampleRate;
    announcedBlock = samplesPerBlock;
    inputHistoryValid = false;
    outputHistoryValid = false;

    writeLogLine("PREPARE  sr=" + formatGeneral(sampleRate) + " block=" + n(samplesPerBlock)
                 + " in/out ch=" + n(totalInputChannels) + "/" + n(totalOutputChannels)
                 + " latency=" + n(latencySamples) + " host=" + hostDescription + notes);

    captureArmed = logFolder.getChildFile("capture.enable").existsAsFile();
    captureLength = captureArmed ? static_cast<int>(newSampleRate * captureSeconds) : 0;
    for (auto* ring : {&inputCapture[0], &inputCapture[1], &outputCapture[0], &outputCapture[1]})
        ring->assign(static_cast<size_t>(captureLength), 0.0f);
    capturePosition = 0;

    lastHeartbeatMs = juce::Time::getMillisecondCounterHiRes();
    heartbeat = DiagnosticsStats{};
}

void AudioDiagnostics::noteRelease()
{
    const juce::ScopedLock hold(lock);
    writeLogLine("RELEASE");
}

void AudioDiagnostics::timerCallback()
{
    if (captureArmed)
    {
        ++tickCount;
        if (tickCount % captureEveryTicks == 0)
            writeCaptureFiles();
    }

    DiagnosticsStats snapshot;
    bool writeNote = false;
    {
        const juce::SpinLock::ScopedLockType hold(busy);
        snapshot = interval;
        interval = DiagnosticsStats{};
        writeNote = notePending;
        notePending = false;
    }

    const juce::ScopedLock hold(lock);
    if (writeNote)
        writeLogLine("NOTE  host sent a block of " + n(oversizeLength) + " samples but announced "
                     + n(oversizeLimit) + " (handled safely by slicing)");
    if (snapshot.calls == 0)
        return;

    if (snapshot.showsProblem())
        writeLogLine("WARN  " + formatStats(snapshot));

    heartbeat.merge(snapshot);

    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now - lastHeartbeatMs < heartbeatIntervalMs)
        return;

    juce::String speedText;
    if (sampleRate > 0.0 && heartbeat.samples > 0)
    {
        const double speed =
            static_cast<double>(heartbeat.samples) / ((now - lastHeartbeatMs) / 1000.0);
        speedText << " | speed " << formatGeneral(speed) << " samples/s vs announced "
                  << formatGeneral(sampleRate);
        const double ratio = speed / sampleRate;
        if (ratio < 0.95 || ratio > 1.05)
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
    juce::String text;
    text << "calls=" << n(stats.calls) << " block " << n(stats.shortestBlock) << ".."
         << n(stats.longestBlock) << " (announced " << n(announcedBlock) << ", changes "
         << n(stats.sizeChanges) << ", oversize " << n(stats.oversizeBlocks)
         << ") ch=" << n(stats.channels);

    const double sampleCount = static_cast<double>(std::max<std::int64_t>(stats.samples, 1));
    auto rms = [&](int k) { return formatLevel(std::sqrt(stats.sumSquares[k] / sampleCount)); };
    for (int i = 0; i < std::min(stats.channels, 2); ++i)
    {
        const int out = i + 2;
        text << " | " << (i == 0 ? "L" : "R") << " in pk " << formatLevel(stats.peak[i]) << " rms "
             << rms(i) << " bad " << n(stats.badSamples[i]) << " clicks " << n(stats.clicks[i])
             << " holes " << n(stats.holes[i]) << " -> out pk " << formatLevel(stats.peak[out])
             << " rms " << rms(out) << " bad " << n(stats.badSamples[out]) << " clicks "
             << n(stats.clicks[out]) << " holes " << n(stats.holes[out]);
    }

    if (stats.comparedLR > 0)
        text << " | R==L "
             << formatGeneral(static_cast<double>(stats.equalLR) * 100.0
                              / static_cast<double>(stats.comparedLR))
             << "%";
    if (instanceCount != nullptr)
        text << " | instances=" << n(instanceCount->load());
    if (editorOpen)
        text << " | editor=" << (editorOpen() ? "open" : "closed");

    const double audioSeconds = sampleRate > 1.0 ? sampleCount / sampleRate : sampleCount;
    text << " | cpu max " << formatGeneral(stats.maxLoad * 100.0) << "% of deadline avg "
         << formatFixed1(stats.totalTime * 100.0 / audioSeconds) << "% overruns "
         << n(stats.overruns);
    return text;
}

void AudioDiagnostics::writeCaptureFiles()
{
    if (captureLength <= 0 || captureChannels == 0)
        return;

    const auto sixSeconds = static_cast<std::int64_t>(sampleRate * 6.0);
    const auto halfSecond = static_cast<std::int64_t>(sampleRate * 0.5);
    const std::int64_t count = std::min(sixSeconds, capturePosition - halfSecond);
    if (static_cast<int>(count) < static_cast<int>(sampleRate) || captureChannels < 1 || count < 1)
        return;

    const std::int64_t start =
        capturePosition - (static_cast<std::int64_t>(sampleRate * 0.25) + count);
    auto ringIndex = [this](std::int64_t position) {
        return static_cast<size_t>(((position % captureLength) + captureLength) % captureLength);
    };

    float loudest = 0.0f;
    for (int channel = 0; channel < captureChannels; ++channel)
        for (std::int64_t m = 0; m < count; m += 7)
            loudest = std::max(loudest, std::abs(inputCapture[channel][ringIndex(start + m)]));
    if (loudest < captureSilence)
        return;

    const int numSamples = static_cast<int>(count);
    auto writeWav = [&](std::vector<float>* rings, const juce::String& suffix) {
        juce::AudioBuffer<float> audio(captureChannels, numSamples);
        for (int channel = 0; channel < captureChannels; ++channel)
        {
            float* destination = audio.getWritePointer(channel);
            for (int i = 0; i < numSamples; ++i)
                destination[i] = rings[channel][ringIndex(start + i)];
        }

        const auto file = logFolder.getChildFile(name + suffix);
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream>(file, 32768);
        if (!stream->openedOk())
            return;
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            stream.get(), sampleRate, static_cast<unsigned>(captureChannels), 32, {}, 0));
        if (writer == nullptr)
            return;
        stream.release();
        writer->writeFromAudioSampleBuffer(audio, 0, numSamples);
    };
    writeWav(inputCapture, "-live-input.wav");
    writeWav(outputCapture, "-live-output.wav");

    juce::String info;
    info << "sampleRate=" << formatGeneral(sampleRate) << "\nblock=" << n(lastBlockSize)
         << "\nchannels=" << n(captureChannels) << "\ncapturedSamples=" << n(count)
         << "\nstartSampleIndex=" << n(start) << "\n"
         << (stateText ? stateText() : juce::String()) << "\n";
    replaceFileAtomically(logFolder.getChildFile(name + "-live-info.txt"),
                          info.replace("\n", "\r\n"));
}
} // namespace zorvek

#include "processor/diagnostics/CaptureRecorder.h"

#include <algorithm>
#include <cmath>

namespace zorvek
{
namespace
{
// The window: at most six seconds, never the newest half second, ending a quarter second before
// the newest sample, so the audio thread writes far from what is copied.
constexpr double windowSeconds = 6.0;
constexpr double newestExcludedSeconds = 0.5;
constexpr double windowEndGapSeconds = 0.25;
constexpr double minimumWindowSeconds = 1.0;
constexpr double inFlightMarginSeconds = 1.0;
// Input quieter than this is not worth a capture; the test looks at every seventh sample only.
constexpr float silenceThreshold = 0.003f;
constexpr std::int64_t silenceProbeStride = 7;
constexpr int maxCapturedChannels = 2;

std::int64_t samplesIn(double seconds, double sampleRate)
{
    return static_cast<std::int64_t>(sampleRate * seconds);
}
} // namespace

void CaptureRecorder::prepare(bool arm, double newSampleRate)
{
    sampleRate = newSampleRate;
    length = arm ? static_cast<int>(newSampleRate * ringSeconds) : 0;
    for (auto* ring : {&inputRings[0], &inputRings[1], &outputRings[0], &outputRings[1]})
        ring->assign(static_cast<std::size_t>(length), 0.0f);
    position.store(0, std::memory_order_release);
    armed.store(arm, std::memory_order_relaxed);
}

void CaptureRecorder::writeRings(std::vector<float>* rings,
                                 const juce::AudioBuffer<float>& buffer) noexcept
{
    const int samples = buffer.getNumSamples();
    const auto ringLength = static_cast<std::size_t>(length);
    const auto start = static_cast<std::size_t>(position.load(std::memory_order_relaxed) % length);
    for (int channel = 0; channel < std::min(buffer.getNumChannels(), maxCapturedChannels);
         ++channel)
    {
        const float* source = buffer.getReadPointer(channel);
        float* ring = rings[channel].data();
        auto index = start;
        for (int i = 0; i < samples; ++i)
        {
            ring[index] = source[i];
            if (++index == ringLength)
                index = 0;
        }
    }
}

void CaptureRecorder::recordInput(const juce::AudioBuffer<float>& buffer) noexcept
{
    channels.store(std::min(buffer.getNumChannels(), maxCapturedChannels),
                   std::memory_order_relaxed);
    lastBlockSize.store(buffer.getNumSamples(), std::memory_order_relaxed);
    if (length >= 1 && buffer.getNumChannels() >= 1 && buffer.getNumSamples() >= 1)
        writeRings(inputRings, buffer);
}

void CaptureRecorder::recordOutput(const juce::AudioBuffer<float>& buffer) noexcept
{
    if (length < 1)
        return;
    if (buffer.getNumChannels() >= 1 && buffer.getNumSamples() >= 1)
        writeRings(outputRings, buffer);
    position.store(position.load(std::memory_order_relaxed) + buffer.getNumSamples(),
                   std::memory_order_release);
}

std::optional<CaptureWindow> CaptureRecorder::copyWindow() const
{
    const int numChannels = channels.load(std::memory_order_relaxed);
    if (length <= 0 || numChannels == 0)
        return std::nullopt;

    const auto newest = position.load(std::memory_order_acquire);
    const auto count = std::min(samplesIn(windowSeconds, sampleRate),
                                newest - samplesIn(newestExcludedSeconds, sampleRate));
    if (static_cast<int>(count) < static_cast<int>(samplesIn(minimumWindowSeconds, sampleRate))
        || numChannels < 1 || count < 1)
        return std::nullopt;

    const auto start = newest - (samplesIn(windowEndGapSeconds, sampleRate) + count);
    auto ringIndex = [this](std::int64_t absolute) {
        return static_cast<std::size_t>(((absolute % length) + length) % length);
    };

    float loudest = 0.0f;
    for (int channel = 0; channel < numChannels; ++channel)
        for (std::int64_t m = 0; m < count; m += silenceProbeStride)
            loudest = std::max(loudest, std::abs(inputRings[channel][ringIndex(start + m)]));
    if (loudest < silenceThreshold)
        return std::nullopt;

    const int numSamples = static_cast<int>(count);
    CaptureWindow window;
    window.sampleRate = sampleRate;
    window.blockSize = lastBlockSize.load(std::memory_order_relaxed);
    window.startSampleIndex = start;
    auto copy = [&](const std::vector<float>* rings, juce::AudioBuffer<float>& audio) {
        audio.setSize(numChannels, numSamples);
        for (int channel = 0; channel < numChannels; ++channel)
        {
            float* destination = audio.getWritePointer(channel);
            for (int i = 0; i < numSamples; ++i)
                destination[i] = rings[channel][ringIndex(start + i)];
        }
    };
    copy(inputRings, window.input);
    copy(outputRings, window.output);

    // An audio thread far faster than real time (an offline render) can lap the ring while the
    // copy runs; such a window would mix two passes, so it waits for the next round. A second of
    // margin covers a block still being written.
    const auto newestAfterCopy = position.load(std::memory_order_acquire);
    if (newestAfterCopy + samplesIn(inFlightMarginSeconds, sampleRate) > start + length)
        return std::nullopt;
    return window;
}
} // namespace zorvek

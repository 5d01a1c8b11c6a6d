#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

namespace zorvek
{
/** A stretch of captured audio, copied out of the rings: input and output of the same samples. */
struct CaptureWindow
{
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> output;
    double sampleRate = 0.0;
    /** Length of the last observed block. */
    int blockSize = 0;
    /** Absolute index, since prepare, of the window's first sample. */
    std::int64_t startSampleIndex = 0;
};

/** The last eight seconds of a processor's input and output (first two channels), kept in rings
    while capture is armed, and the window that goes into the capture files.

    Thread contract: prepare and copyWindow run under the owner's lock, so a prepare on the host's
    thread never resizes the rings while the timer copies them. The record calls run on the audio
    thread, never during prepare, and take no lock: copyWindow reads only samples at least a
    quarter second older than the newest, which the audio thread finished writing before it
    published its position. */
class CaptureRecorder
{
public:
    static constexpr double ringSeconds = 8.0;

    /** Arms capture with zeroed rings of eight seconds at sampleRate, or disarms it (empty rings);
        restarts the position. Allocates. [prepare, under the owner's lock] */
    void prepare(bool armed, double sampleRate);

    /** Whether the last prepare armed capture. [any thread] */
    bool isArmed() const noexcept { return armed.load(std::memory_order_relaxed); }
    /** Samples per ring; 0 when disarmed. [under the owner's lock] */
    int getLength() const noexcept { return length; }

    /** Copies the block's first two channels into the input rings at the current position.
        Never waits or allocates. [audio thread] */
    void recordInput(const juce::AudioBuffer<float>& buffer) noexcept;
    /** The same for the output, then advances the position by the block's length.
        [audio thread] */
    void recordOutput(const juce::AudioBuffer<float>& buffer) noexcept;

    /** Copies the window worth writing: up to six seconds, never the newest half second, ending a
        quarter second before the newest sample. Nothing when less than a second is available or
        the input is near silent, or when the audio thread overtook the copy. Allocates.
        [timer, under the owner's lock] */
    std::optional<CaptureWindow> copyWindow() const;

private:
    void writeRings(std::vector<float>* rings, const juce::AudioBuffer<float>& buffer) noexcept;

    std::vector<float> inputRings[2];
    std::vector<float> outputRings[2];
    double sampleRate = 0.0;
    int length = 0;
    std::atomic<bool> armed{false};
    std::atomic<int> channels{0};
    std::atomic<int> lastBlockSize{0};
    /** Absolute index of the next sample, the same in all four rings; stored with release once a
        block's samples are in the rings. */
    std::atomic<std::int64_t> position{0};
};
} // namespace zorvek

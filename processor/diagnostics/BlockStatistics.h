#pragma once

#include "processor/diagnostics/DiagnosticsStats.h"
#include "processor/diagnostics/MadeZeros.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <optional>

namespace zorvek
{
/** A block longer than the processor's maximum, noted once per instance. */
struct OversizeNote
{
    int blockLength = 0;
    int maxBlockSize = 0;
};

/** Statistics of the blocks one processor observes: levels, bad samples, clicks, holes, block
    sizes, stereo likeness and processing load, gathered period by period.

    Thread contract: the record and note calls run on the audio thread and the take calls on the
    timer; the owner serialises the two with its busy flag, which the audio thread only ever tries.
    prepare runs while no block is being observed. Nothing here allocates or waits. */
class BlockStatistics
{
public:
    /** Takes the announced rate and block size; the next block of each side starts a fresh click
        history. [prepare] */
    void prepare(double sampleRate, int announcedBlockSize) noexcept;

    /** Observes the input before processing. [audio thread, under busy] */
    void recordInput(const juce::AudioBuffer<float>& buffer) noexcept;
    /** Observes the output and the seconds the block took. Zeros that madeZeros marks are no
        holes. [audio thread, under busy] */
    void recordOutput(const juce::AudioBuffer<float>& buffer,
                      double seconds,
                      MadeZeros madeZeros = {}) noexcept;
    /** A side's block went unobserved: its next block counts no clicks, so a gap never reads as
        one. [audio thread, busy was taken] */
    void missInput() noexcept { inputHistoryValid = false; }
    void missOutput() noexcept { outputHistoryValid = false; }
    /** Notes the first block longer than maxBlockSize; later ones are ignored.
        [audio thread, under busy] */
    void noteOversize(int numSamples, int maxBlockSize) noexcept;

    /** The period so far, and a fresh period begun. [timer, under busy] */
    DiagnosticsStats takePeriod() noexcept;
    /** The period so far, left running (tests). [under busy] */
    const DiagnosticsStats& peekPeriod() const noexcept { return interval; }
    /** The oversize note once it waits to be written, then nothing. [timer, under busy] */
    std::optional<OversizeNote> takeOversizeNote() noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getAnnouncedBlockSize() const noexcept { return announcedBlock; }

private:
    void channelStatistics(const float* samples,
                           int numSamples,
                           int index,
                           ClickHistory& history,
                           bool countClicks,
                           MadeZeros madeZeros = {},
                           MadeZeroFlags channelBit = 0) noexcept;

    DiagnosticsStats interval;
    double sampleRate = 0.0;
    int announcedBlock = 0;
    ClickHistory inputHistory[2];
    ClickHistory outputHistory[2];
    std::atomic<bool> inputHistoryValid{false};
    std::atomic<bool> outputHistoryValid{false};
    bool oversizeNoted = false;
    bool notePending = false;
    OversizeNote oversize;
};
} // namespace zorvek

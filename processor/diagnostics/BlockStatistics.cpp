/*
 * Accumulates a period of block statistics on the audio thread. These cover call count and block
 * sizes; peak, sum of squares, non-finite samples, clicks and holes for the first two input and
 * output channels; left-right equality; and processing load. takePeriod hands over the period and
 * resets it, and takeOversizeNote returns a pending oversize note once. Click detection keeps
 * three samples of history per channel across blocks. prepare marks that history invalid, so the
 * first block afterwards refills it without counting clicks.
 */
#include "processor/diagnostics/BlockStatistics.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zorvek
{
namespace
{
// A hole is a run of at least this many exact zeros with signal on both sides within one block.
constexpr int holeMinimumZeros = 16;
} // namespace

void BlockStatistics::prepare(double newSampleRate, int announcedBlockSize) noexcept
{
    sampleRate = newSampleRate;
    announcedBlock = announcedBlockSize;
    inputHistoryValid = false;
    outputHistoryValid = false;
}

void BlockStatistics::channelStatistics(const float* samples,
                                        int numSamples,
                                        int index,
                                        ClickHistory& history,
                                        bool countClicks,
                                        MadeZeros madeZeros,
                                        MadeZeroFlags channelBit) noexcept
{
    // One pass with the running values in locals: kept in the members (which a float pointer may
    // alias) they would be stored and reloaded on every sample.
    float peak = interval.peak[index];
    // Peak and sum of squares continue across the blocks of a period, while the counters start at
    // zero here and are added at the end.
    double sumSquares = interval.sumSquares[index];
    std::int64_t holes = 0;
    std::int64_t badSamples = 0;
    std::int64_t clicks = 0;
    float a = history.samples[0];
    float b = history.samples[1];
    float c = history.samples[2];
    // count says how many of a, b and c (oldest to newest) hold valid history, from 0 to 3.
    int count = history.count;

    // A zero the chain made on purpose counts as signal here: it neither starts nor lengthens a
    // hole, and it bounds one like any other sample.
    const int marked =
        static_cast<int>(std::min<std::size_t>(madeZeros.size(), (std::size_t)numSamples));
    int zeroRun = 0;
    bool seen = false;
    for (int i = 0; i < numSamples; ++i)
    {
        const float x = samples[i];
        if (x != 0.0f || (i < marked && (madeZeros[(std::size_t)i] & channelBit) != 0))
        {
            // A hole counts only when a sample that counts as signal closes a run of at least 16
            // zeros after earlier signal in this block. For example, one nonzero sample, 16 zeros,
            // then a nonzero sample adds one hole; runs at the block's start or end never count.
            if (zeroRun >= holeMinimumZeros && seen)
                ++holes;
            zeroRun = 0;
            seen = true;
        }
        else
        {
            ++zeroRun;
        }

        // A non-finite sample is counted as bad, kept out of peak and sums, and empties the click
        // history, so three finite samples must refill it before clicks are checked again.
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
            // A step that stands out against the steps before and after it, or a spike that
            // returns close to where it started.
            const float o = std::abs(c - b);
            const float u = std::abs(b - a);
            const float t = std::abs(x - c);
            // For example, with a 0, b 0, c 1 and x 1 the b-to-c jump is a step. With a 0, b 0, c
            // 1 and x 0 it is a spike.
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

void BlockStatistics::recordInput(const juce::AudioBuffer<float>& buffer) noexcept
{
    // exchange returns the previous validity: false after prepare, so the first block resets
    // history and counts no clicks, and later blocks count them.
    const bool countClicks = inputHistoryValid.exchange(true);
    if (!countClicks)
        inputHistory[0] = inputHistory[1] = ClickHistory{};

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    ++interval.calls;
    interval.samples += samples;
    interval.shortestBlock = std::min(interval.shortestBlock, samples);
    interval.longestBlock = std::max(interval.longestBlock, samples);
    // The size comparison is skipped while lastBlock is 0.
    if (interval.lastBlock != 0 && samples != interval.lastBlock)
        ++interval.sizeChanges;
    if (announcedBlock > 0 && samples > announcedBlock)
        ++interval.oversizeBlocks;
    interval.lastBlock = samples;
    interval.channels = channels;

    // Per-channel figures cover only channels 0 and 1. An empty block still counts as a call.
    if (channels >= 1 && samples >= 1)
    {
        channelStatistics(buffer.getReadPointer(0), samples, 0, inputHistory[0], countClicks);
        if (channels != 1)
            channelStatistics(buffer.getReadPointer(1), samples, 1, inputHistory[1], countClicks);
    }

    // Every sample of the first two channels is compared, so comparedLR grows by the block length.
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

void BlockStatistics::recordOutput(const juce::AudioBuffer<float>& buffer,
                                   double seconds,
                                   MadeZeros madeZeros) noexcept
{
    const bool countClicks = outputHistoryValid.exchange(true);
    if (!countClicks)
        outputHistory[0] = outputHistory[1] = ClickHistory{};

    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    if (channels >= 1 && samples >= 1)
    {
        // Output channels are stored at indices 2 and 3, after the input's 0 and 1.
        channelStatistics(buffer.getReadPointer(0),
                          samples,
                          2,
                          outputHistory[0],
                          countClicks,
                          madeZeros,
                          madeZeroBit(0));
        if (channels != 1)
            channelStatistics(buffer.getReadPointer(1),
                              samples,
                              3,
                              outputHistory[1],
                              countClicks,
                              madeZeros,
                              madeZeroBit(1));
    }

    const double duration = sampleRate > 0.0 ? samples / sampleRate : 0.0;
    if (duration > 0.0)
    {
        // Load is processing time over the block's real-time duration. 512 samples at 48000 Hz
        // last about 10.7 ms, so 5.3 ms of work gives 0.5.
        interval.maxLoad = std::max(interval.maxLoad, seconds / duration);
        if (seconds > duration)
            ++interval.overruns;
    }
    // The time is summed even when no rate is known, although the load figures need one.
    interval.totalTime += seconds;
}

void BlockStatistics::noteOversize(int numSamples, int maxBlockSize) noexcept
{
    // Once a note has been recorded, later calls return here for as long as oversizeNoted stays
    // set.
    if (oversizeNoted)
        return;
    oversizeNoted = true;
    notePending = true;
    oversize = {numSamples, maxBlockSize};
}

DiagnosticsStats BlockStatistics::takePeriod() noexcept
{
    // The finished period is returned, and a default-constructed one takes its place.
    return std::exchange(interval, DiagnosticsStats{});
}

std::optional<OversizeNote> BlockStatistics::takeOversizeNote() noexcept
{
    // Clearing the pending flag makes each note come out once, however often the timer asks.
    if (!std::exchange(notePending, false))
        return std::nullopt;
    return oversize;
}
} // namespace zorvek

/*
 * Summarises one period and folds periods together. showsProblem looks for any nonzero bad-sample,
 * click or hole count in the four channel slots, or any overrun, size change or oversize block.
 * merge adds counters and sums, keeps the extremes, and takes the last block and channel count
 * from the later period.
 */
#include "processor/diagnostics/DiagnosticsStats.h"

#include <algorithm>

namespace zorvek
{
bool DiagnosticsStats::showsProblem() const noexcept
{
    for (int k = 0; k < 4; ++k)
        if (badSamples[k] != 0 || clicks[k] != 0 || holes[k] != 0)
            return true;
    return overruns > 0 || sizeChanges > 0 || oversizeBlocks > 0;
}

void DiagnosticsStats::merge(const DiagnosticsStats& later) noexcept
{
    calls += later.calls;
    samples += later.samples;
    sizeChanges += later.sizeChanges;
    oversizeBlocks += later.oversizeBlocks;
    overruns += later.overruns;
    equalLR += later.equalLR;
    comparedLR += later.comparedLR;
    // Because shortestBlock starts at noBlock, a period with no blocks never lowers the minimum:
    // min(noBlock, 256) gives 256.
    shortestBlock = std::min(shortestBlock, later.shortestBlock);
    longestBlock = std::max(longestBlock, later.longestBlock);
    lastBlock = later.lastBlock;
    channels = later.channels;
    for (int k = 0; k < 4; ++k)
    {
        peak[k] = std::max(peak[k], later.peak[k]);
        sumSquares[k] += later.sumSquares[k];
        badSamples[k] += later.badSamples[k];
        clicks[k] += later.clicks[k];
        holes[k] += later.holes[k];
    }
    maxLoad = std::max(maxLoad, later.maxLoad);
    totalTime += later.totalTime;
}
} // namespace zorvek

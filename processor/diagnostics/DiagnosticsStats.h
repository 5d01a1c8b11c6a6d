#pragma once

#include <cstdint>

namespace zorvek
{
/** Statistics of one reporting period. The four-element arrays are indexed input left, input
    right, output left, output right. */
struct DiagnosticsStats
{
    static constexpr int noBlock = 1073741824;

    std::int64_t calls = 0;
    std::int64_t samples = 0;
    std::int64_t sizeChanges = 0;
    std::int64_t oversizeBlocks = 0;
    std::int64_t overruns = 0;
    std::int64_t equalLR = 0;
    std::int64_t comparedLR = 0;
    int shortestBlock = noBlock;
    int longestBlock = 0;
    int lastBlock = 0;
    int channels = 0;
    float peak[4] = {};
    double sumSquares[4] = {};
    std::int64_t badSamples[4] = {};
    std::int64_t clicks[4] = {};
    std::int64_t holes[4] = {};
    double maxLoad = 0.0;
    double totalTime = 0.0;

    /** True when the period saw bad samples, clicks, holes, overruns, size changes or oversize
        blocks. */
    bool showsProblem() const noexcept;
    /** Adds a later period into this one. */
    void merge(const DiagnosticsStats& later) noexcept;
};

/** The last three samples of one channel and side, for click detection. */
struct ClickHistory
{
    float samples[3] = {};
    int count = 0;
};
} // namespace zorvek

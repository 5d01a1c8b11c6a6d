#pragma once

// Timing shared by the engine benchmarks. The machine may be shared, so every figure is thread CPU
// time, and the "best" figures take the least disturbed of many short bursts; ratios are measured
// side by side in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <time.h>

namespace engine_bench
{
constexpr double model_rate_hz = 48000.0;

/** CPU time of the calling thread in seconds: time spent descheduled belongs to no one. */
inline double thread_seconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/** Work items per second of burst(), which does work_per_burst items: the best of bursts runs. */
template <typename Burst>
double best_rate(Burst&& burst, double work_per_burst, int bursts = 40)
{
    double best = 0.0;
    for (int run = 0; run < bursts; ++run)
    {
        const double start = thread_seconds();
        burst();
        const double elapsed = thread_seconds() - start;
        best = std::max(best, work_per_burst / elapsed);
    }
    return best;
}

/** Samples per second of process(frames) over bursts of about burst_samples samples, the best of
    bursts. */
template <typename Process>
double
best_samples_per_second(Process&& process, int block, int burst_samples = 16384, int bursts = 40)
{
    const int blocks_per_burst = std::max(1, burst_samples / block);
    return best_rate(
        [&] {
            for (int i = 0; i < blocks_per_burst; ++i)
                process(block);
        },
        static_cast<double>(blocks_per_burst) * block,
        bursts);
}

/** Peak multiply-accumulates per second of one core for this instruction set. */
double peak_macs_per_second();
} // namespace engine_bench

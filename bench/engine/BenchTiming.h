#pragma once

// Timing shared by the engine benchmarks. The machine may be shared, so every figure is thread CPU
// time, and the "best" figures take the least disturbed of many short bursts. A ratio times its two
// sides in turns, burst by burst, so that both see the same stretches of the machine: a neighbour
// that slows the core for a second slows both sides alike.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <time.h>
#include <vector>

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

/** Work timed in bursts: one call of burst does work_per_burst items. */
struct Workload
{
    std::function<void()> burst;
    double work_per_burst;
};

/** The best rate (items per second) of each workload over rounds, each round one burst of every
    workload in turn. */
inline std::vector<double> best_rates_in_turns(const std::vector<Workload>& workloads,
                                               int rounds = 40)
{
    std::vector<double> best(workloads.size(), 0.0);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < workloads.size(); ++i)
        {
            const double start = thread_seconds();
            workloads[i].burst();
            const double elapsed = thread_seconds() - start;
            best[i] = std::max(best[i], workloads[i].work_per_burst / elapsed);
        }
    return best;
}

/** Bursts of about burst_samples samples of process(block), counted in samples. process must
    outlive the workload. */
template <typename Process>
Workload sample_bursts(Process& process, int block, int burst_samples = 16384)
{
    const int blocks = std::max(1, burst_samples / block);
    return {[&process, block, blocks] {
                for (int i = 0; i < blocks; ++i)
                    process(block);
            },
            static_cast<double>(blocks) * block};
}

/** Bursts of this instruction set's peak kernel, counted in multiply-accumulates. */
Workload peak_multiply_accumulates();
} // namespace engine_bench

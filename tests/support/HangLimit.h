#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace zorvek::test
{
/** The time within which work that used to hang or crawl must now be done: the given limit, or five
    times that in a sanitizer build, which slows everything several times over. */
constexpr std::chrono::milliseconds hangLimit(std::chrono::milliseconds limit)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return limit * 5;
#else
    return limit;
#endif
}

/** Times work that used to hang or crawl. The limit holds for the CPU time the whole process spends
    (the work may run on another thread, such as a module's message thread), which a machine busy
    with other processes does not stretch; the wall-clock time gets ten times the limit, which still
    catches a thread that blocks. */
class HangWatch
{
public:
    using Duration = std::chrono::nanoseconds;

    Duration cpu() const { return processCpuTime() - cpuStart; }
    Duration wall() const { return std::chrono::steady_clock::now() - wallStart; }

    ::testing::AssertionResult within(Duration limit) const
    {
        const auto spentCpu = cpu();
        const auto spentWall = wall();
        if (spentCpu < limit && spentWall < limit * wallFactor)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "took " << asMilliseconds(spentCpu) << " ms of CPU time and "
               << asMilliseconds(spentWall) << " ms in all; the limit is " << asMilliseconds(limit)
               << " ms of CPU time and " << asMilliseconds(limit * wallFactor) << " ms in all";
    }

private:
    static constexpr int wallFactor = 10;

    static Duration processCpuTime()
    {
        timespec now{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
    static long long asMilliseconds(Duration d)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    }

    Duration cpuStart = processCpuTime();
    std::chrono::steady_clock::time_point wallStart = std::chrono::steady_clock::now();
};
} // namespace zorvek::test

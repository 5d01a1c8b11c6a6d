// The CLAP module's own message thread sleeps while there is nothing to do: its wake-ups over one
// idle second are counted as the kernel counts them, in the thread's voluntary context switches.

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

namespace zorvek::test
{
namespace
{
/** The status file of this process's thread with that name, if there is one. */
std::optional<std::filesystem::path> threadStatusFile(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        if (std::getline(comm, threadName) && threadName == name)
            return task.path() / "status";
    }
    return std::nullopt;
}

long voluntarySwitches(const std::filesystem::path& status)
{
    std::ifstream file(status);
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(file, line);)
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

struct IdleCase
{
    const char* name;
    bool initialise;
    /** Wake-ups allowed in one second: none without a processor; with one, its timers' ticks
        (every 50 ms and every second) and little more. */
    long maxWakeUps;
};

const IdleCase idleCases[]{
    {"WithoutProcessor", false, 2},
    {"WithIdleProcessor", true, 40},
};

void PrintTo(const IdleCase& idle, std::ostream* os)
{
    *os << idle.name;
}

class ClapMessageThreadTest : public ::testing::TestWithParam<std::tuple<BuiltVariant, IdleCase>>
{
protected:
    void SetUp() override
    {
        if (!cpuRuns(std::get<0>(GetParam())))
            GTEST_SKIP() << "CPU lacks AVX2/FMA";
        module = std::make_unique<ClapModule>(std::get<0>(GetParam()).clap);
        ASSERT_TRUE(module->loaded());
    }

    std::unique_ptr<ClapModule> module;
};

TEST_P(ClapMessageThreadTest, SleepsThroughAnIdleSecond)
{
    const auto& idle = std::get<1>(GetParam());
    TestHost host;
    const auto* factory = module->factory();
    const auto* plugin = factory->create_plugin(factory, host.clapHost(), "com.ostrelworks.zorvek");
    ASSERT_NE(plugin, nullptr);
    if (idle.initialise)
    {
        ASSERT_TRUE(plugin->init(plugin));
    }

    const auto status = threadStatusFile("Zorvek messages");
    ASSERT_TRUE(status.has_value()) << "no thread named \"Zorvek messages\"";
    // Start-up work (the processor's construction, its first timer ticks) settles first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = voluntarySwitches(*status);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto wakeUps = voluntarySwitches(*status) - before;
    ASSERT_GE(before, 0);
    RecordProperty("wakeUps", static_cast<int>(wakeUps));
    EXPECT_LE(wakeUps, idle.maxWakeUps);

    plugin->destroy(plugin);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClapMessageThreadTest);
INSTANTIATE_TEST_SUITE_P(Variants,
                         ClapMessageThreadTest,
                         ::testing::Combine(::testing::ValuesIn(builtVariants(true, false)),
                                            ::testing::ValuesIn(idleCases)),
                         rowName);
} // namespace
} // namespace zorvek::test

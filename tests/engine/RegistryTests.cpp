#include "factory/Registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// Names registered by static initialisers, taken before any test runs: a test may register a
// stand-in itself, which must not hide a registrar the linker dropped.
std::set<std::string> namesAtStart;

class RegistrySnapshot : public ::testing::Environment
{
public:
    void SetUp() override
    {
        for (const auto& entry : neural::config_parser_registry())
            namesAtStart.insert(entry.first);
    }
};

[[maybe_unused]] ::testing::Environment* const registrySnapshot =
    ::testing::AddGlobalTestEnvironment(new RegistrySnapshot);

TEST(Registry, HoldsEveryEngineArchitectureFromLoadTime)
{
    EXPECT_EQ(namesAtStart.count("WaveNet"), 1u) << "the WaveNet registrar was not linked in";
}
} // namespace

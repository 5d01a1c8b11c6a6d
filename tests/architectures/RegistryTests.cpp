#include "factory/Registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
// Taken before any test runs, so a name a test registers itself cannot hide a dropped registrar.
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

TEST(ArchitectureRegistry, HoldsEveryLinkedArchitectureFromLoadTime)
{
    for (const char* name : {"Sequential", "LSTM", "ConvNet", "SlimmableContainer"})
        EXPECT_EQ(namesAtStart.count(name), 1u) << name << " was not registered at load time";
}
} // namespace

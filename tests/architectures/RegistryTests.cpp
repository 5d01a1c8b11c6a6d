/*
 * Checks that each of five architecture names appears exactly once in the registeredAtStart
 * snapshot, so every linked architecture registered itself at load time.
 */
#include "model_engine/factory/Registry.h"
#include "tests/support/RegistrySnapshot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
using zorvek::test::registeredAtStart;

TEST(ArchitectureRegistry, HoldsEveryLinkedArchitectureFromLoadTime)
{
    for (const char* name : {"Sequential", "LSTM", "ConvNet", "SlimmableContainer", "Linear"})
        EXPECT_EQ(registeredAtStart().count(name), 1u)
            << name << " was not registered at load time";
}
} // namespace

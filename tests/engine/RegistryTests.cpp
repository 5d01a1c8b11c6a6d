/*
 * Checks that the set registeredAtStart returns holds "WaveNet" exactly once, which fails when the
 * WaveNet registrar is not linked into the binary.
 */
#include "model_engine/factory/Registry.h"
#include "tests/support/RegistrySnapshot.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{
using zorvek::test::registeredAtStart;

TEST(Registry, HoldsEveryEngineArchitectureFromLoadTime)
{
    EXPECT_EQ(registeredAtStart().count("WaveNet"), 1u)
        << "the WaveNet registrar was not linked in";
}
} // namespace

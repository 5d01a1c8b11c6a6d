#pragma once

#include "model_engine/factory/Registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zorvek::test
{
/** Architecture names registered by static initialisers, taken before any test runs: a test may
    register a stand-in itself, which must not hide a registrar the linker dropped. */
inline std::set<std::string>& registeredAtStart()
{
    static std::set<std::string> names;
    return names;
}

class RegistrySnapshot : public ::testing::Environment
{
public:
    void SetUp() override
    {
        for (const auto& entry : neural::config_parser_registry())
            registeredAtStart().insert(entry.first);
    }
};

inline ::testing::Environment* const registrySnapshot =
    ::testing::AddGlobalTestEnvironment(new RegistrySnapshot);
} // namespace zorvek::test

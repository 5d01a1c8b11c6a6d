#include <gtest/gtest.h>

namespace
{
// The avx2 binary runs its tests only where the CPU can execute them: skipping in the global
// environment's SetUp skips every test of the binary.
class InstructionSetEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
#if ZORVEK_VARIANT_AVX2
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
            GTEST_SKIP() << "this CPU lacks AVX2/FMA";
#endif
    }
};

[[maybe_unused]] ::testing::Environment* const instructionSetEnvironment =
    ::testing::AddGlobalTestEnvironment(new InstructionSetEnvironment);
} // namespace

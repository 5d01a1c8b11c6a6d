#pragma once

// The modules this build made, per instruction-set variant, as the test CMake passes them in.

#include <ostream>
#include <string>
#include <vector>

// Tests that compare the two variants' modules are built only where both variants are.
#if defined(ZORVEK_CLAP_MODULE_AVX2) && defined(ZORVEK_CLAP_MODULE_BASELINE)                       \
    && defined(ZORVEK_VST3_BUNDLE_AVX2) && defined(ZORVEK_VST3_BUNDLE_BASELINE)
#    define ZORVEK_BOTH_VARIANTS_BUILT 1
#else
#    define ZORVEK_BOTH_VARIANTS_BUILT 0
#endif

#ifndef ZORVEK_CLAP_MODULE_AVX2
#    define ZORVEK_CLAP_MODULE_AVX2 nullptr
#endif
#ifndef ZORVEK_CLAP_MODULE_BASELINE
#    define ZORVEK_CLAP_MODULE_BASELINE nullptr
#endif
#ifndef ZORVEK_VST3_BUNDLE_AVX2
#    define ZORVEK_VST3_BUNDLE_AVX2 nullptr
#endif
#ifndef ZORVEK_VST3_BUNDLE_BASELINE
#    define ZORVEK_VST3_BUNDLE_BASELINE nullptr
#endif

namespace zorvek::test
{
/** One variant's modules: the Zorvek.clap file and the Zorvek.vst3 bundle, null when not built. */
struct BuiltVariant
{
    const char* name;
    const char* clap;
    const char* vst3;
};

/** Names a variant in test output. */
inline void PrintTo(const BuiltVariant& variant, std::ostream* os)
{
    *os << variant.name;
}

/** The variants that have every module asked for, in build order. */
inline std::vector<BuiltVariant> builtVariants(bool needsClap, bool needsVst3)
{
    const BuiltVariant all[]{
        {"avx2", ZORVEK_CLAP_MODULE_AVX2, ZORVEK_VST3_BUNDLE_AVX2},
        {"baseline", ZORVEK_CLAP_MODULE_BASELINE, ZORVEK_VST3_BUNDLE_BASELINE},
    };
    std::vector<BuiltVariant> variants;
    for (const auto& variant : all)
        if ((!needsClap || variant.clap != nullptr) && (!needsVst3 || variant.vst3 != nullptr))
            variants.push_back(variant);
    return variants;
}

/** False for the avx2 variant on a CPU without AVX2 and FMA. */
inline bool cpuRuns(const BuiltVariant& variant)
{
    return std::string(variant.name) != "avx2"
           || (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"));
}
} // namespace zorvek::test

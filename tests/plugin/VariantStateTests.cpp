// The AVX2/FMA and the baseline module of each format save the same state, byte for byte, for the
// same parameter values: a project saved on one machine reads the same on another. A compiler that
// fused the parameter range's multiply and add once made the AVX2/FMA build save a calibration
// level of 5 as 5.000000476837158.

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/plugin/HostedVst3.h"
#include "tests/plugin/ParameterByName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <string>
#include <vector>

#if ZORVEK_BOTH_VARIANTS_BUILT
namespace zorvek::test
{
namespace
{
/** A parameter, its range as the plug-in declares it, and the plain values it is set to. */
struct Setting
{
    const char* id;
    const char* name;
    double minimum;
    double maximum;
    double skew;
    std::vector<double> plainValues;

    float normalised(double plain) const
    {
        return static_cast<float>(std::pow((plain - minimum) / (maximum - minimum), skew));
    }
};

const std::vector<Setting>& settings()
{
    static const std::vector<Setting> all{
        {"rate", "Rate", 0.5, 10.0, 0.5, {0.5, 1.0, 2.875, 3.3, 7.123, 9.995, 10.0}},
        {"wave", "Wave", 0.0, 1.0, 1.0, {0.0, 0.1, 0.333, 0.5, 0.77, 1.0}},
        {"depth", "Depth", 0.0, 1.0, 1.0, {0.0, 0.05, 0.5, 0.999, 1.0}},
        {"calibrationLevel",
         "Calibration Level",
         -20.0,
         40.0,
         1.0,
         {5.0, 12.2, -7.3, 0.1, -0.1, 19.9, 33.3, -20.0, 40.0}},
        {"calibrationSource", "Calibration Source", 0.0, 1.0, 1.0, {1.0, 0.0}},
        {"bufferedBypass", "Buffered Bypass", 0.0, 1.0, 1.0, {1.0, 0.0}},
        // The footswitch and the host's bypass follow each other on the message thread's timer,
        // so a state saved right after one of them changed depends on that timer, not the build.
    };
    return all;
}

using States = std::vector<std::vector<std::uint8_t>>;

/** The states a CLAP instance saves after each value of each setting, in order. */
States clapStates(const BuiltVariant& variant)
{
    ClapModule module(variant.clap);
    EXPECT_TRUE(module.loaded());
    TestHost host;
    Instance instance(module, host);
    EXPECT_TRUE(instance.initialised);
    States states;
    for (const auto& setting : settings())
        for (const auto plain : setting.plainValues)
        {
            instance.set(setting.id, plain);
            states.push_back(instance.save());
        }
    return states;
}

/** The same for the VST3 through JUCE's hosting, each value given as its normalised form. */
States vst3States(const BuiltVariant& variant)
{
    juce::VST3PluginFormat format;
    auto instance = createVst3Instance(format, variant);
    EXPECT_NE(instance, nullptr);
    States states;
    if (instance == nullptr)
        return states;
    for (const auto& setting : settings())
        for (const auto plain : setting.plainValues)
        {
            auto* parameter = findParameter(*instance, setting.name);
            EXPECT_NE(parameter, nullptr) << setting.name;
            if (parameter != nullptr)
                parameter->setValueNotifyingHost(setting.normalised(plain));
            juce::MemoryBlock block;
            instance->getStateInformation(block);
            const auto* bytes = static_cast<const std::uint8_t*>(block.getData());
            states.emplace_back(bytes, bytes + block.getSize());
        }
    return states;
}

/** "rate = 2.875" for the n-th state of the list. */
std::string describeState(std::size_t n)
{
    for (const auto& setting : settings())
    {
        if (n < setting.plainValues.size())
            return std::string(setting.id) + " = " + std::to_string(setting.plainValues[n]);
        n -= setting.plainValues.size();
    }
    return "?";
}

class VariantState : public ::testing::Test
{
protected:
    void SetUp() override
    {
        variants = builtVariants(true, true);
        ASSERT_EQ(variants.size(), 2u);
        if (!cpuRuns(variants[0]))
            GTEST_SKIP() << "CPU lacks AVX2/FMA";
    }

    static void expectSame(const States& avx2, const States& baseline)
    {
        ASSERT_EQ(avx2.size(), baseline.size());
        for (std::size_t n = 0; n < avx2.size(); ++n)
            EXPECT_EQ(avx2[n], baseline[n]) << describeState(n);
    }

    ScopedTemporaryHome home;
    juce::ScopedJuceInitialiser_GUI gui;
    std::vector<BuiltVariant> variants;
};

TEST_F(VariantState, ClapModulesSaveTheSameBytes)
{
    const auto avx2 = clapStates(variants[0]);
    const auto baseline = clapStates(variants[1]);
    expectSame(avx2, baseline);

    // The exact value, as the baseline computes it: a level of 5 saves as 5.0.
    const std::string expected = R"(<PARAM id="calibrationLevel" value="5.0"/>)";
    std::size_t levelOfFive = 0;
    while (describeState(levelOfFive) != "calibrationLevel = 5.000000")
        ++levelOfFive;
    for (const auto* states : {&avx2, &baseline})
    {
        const std::string text((*states)[levelOfFive].begin(), (*states)[levelOfFive].end());
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
}

TEST_F(VariantState, Vst3ModulesSaveTheSameBytes)
{
    expectSame(vst3States(variants[0]), vst3States(variants[1]));
}
} // namespace
} // namespace zorvek::test
#endif

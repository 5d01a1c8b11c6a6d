// The four on/off parameters after a state round trip through each format, as a host reads them:
// exactly 0 or 1, even when the value set between saving and restoring meant the same state.
// Every switch gets the same value at once, so footswitch and bypass never disagree and their
// synchronisation stays out of the way.

#include "tests/plugin/BuiltModules.h"
#include "tests/plugin/ClapTestHost.h"
#include "tests/plugin/ParameterByName.h"
#include "tests/support/RowName.h"
#include "tests/support/SwitchHostValues.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>
#include <tuple>

namespace zorvek::test
{
namespace
{
// Pairs the name a hosted VST3 shows with the ID the CLAP test host uses; the VST3 test looks
// switches up by name, the CLAP test by ID.
struct Switch
{
    const char* name;
    const char* id;
};

// Each name must match a displayed parameter name exactly, since the VST3 lookups use
// findParameter's result without checking it.
const Switch switches[]{{"Footswitch", "footswitch"},
                        {"Bypass", "bypass"},
                        {"Buffered Bypass", "bufferedBypass"},
                        {"Calibration Source", "calibrationSource"}};

using RoundTripCase = std::tuple<BuiltVariant, SwitchHostValues>;

class SwitchRoundTripTest : public ::testing::TestWithParam<RoundTripCase>
{
protected:
    // Runs before each test body, so a variant the CPU cannot run is skipped before any module is
    // loaded.
    void SetUp() override
    {
        if (!cpuRuns(variant()))
            GTEST_SKIP() << "CPU lacks AVX2/FMA";
    }

    const BuiltVariant& variant() const { return std::get<0>(GetParam()); }
    const SwitchHostValues& values() const { return std::get<1>(GetParam()); }
};

using Vst3SwitchRoundTripTest = SwitchRoundTripTest;
using ClapSwitchRoundTripTest = SwitchRoundTripTest;

// Goes through JUCE's VST3 hosting, where setValue and getValue take and give normalised floats.
TEST_P(Vst3SwitchRoundTripTest, HostReadsExactSwitchValuesAfterARestore)
{
    // Declared before format and instance, so it is destroyed after them and JUCE stays
    // initialised while the plug-in is torn down.
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, variant().vst3);
    // A bundle that offers no plug-in, or more than one, stops here, before types[0] is read.
    ASSERT_EQ(types.size(), 1);
    juce::String error;
    auto instance = format.createInstanceFromDescription(*types[0], 48000.0, 512, error);
    ASSERT_NE(instance, nullptr) << error;

    const auto setAll = [&](float value) {
        for (const auto& control : switches)
            findParameter(*instance, control.name)->setValue(value);
    };
    // Saving at one value and then moving to another before restoring means the final check can
    // only pass if the restore itself set the values.
    setAll(values().saved);
    juce::MemoryBlock state;
    instance->getStateInformation(state);
    setAll(values().beforeRestore);
    instance->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    // Compared with EXPECT_EQ rather than a tolerance: the host must read exactly the snapped 0 or
    // 1.
    for (const auto& control : switches)
        EXPECT_EQ(findParameter(*instance, control.name)->getValue(), snappedSwitch(values().saved))
            << control.name;
}

// The same round trip through the CLAP module, addressed by parameter ID.
TEST_P(ClapSwitchRoundTripTest, HostReadsExactSwitchValuesAfterARestore)
{
    ClapModule module(variant().clap);
    ASSERT_TRUE(module.loaded());
    TestHost host;
    Instance instance(module, host);
    ASSERT_TRUE(instance.initialised);

    const auto setAll = [&](float value) {
        for (const auto& control : switches)
            instance.set(control.id, value);
    };
    setAll(values().saved);
    const auto state = instance.save();
    setAll(values().beforeRestore);
    // A refused load fails the test here, before any value is read.
    ASSERT_TRUE(instance.load(state));

    for (const auto& control : switches)
        EXPECT_EQ(instance.value(control.id), snappedSwitch(values().saved)) << control.id;
}

// Each suite pairs the variants from builtVariants, called with its own pair of flags, with every
// switchHostValues row; the allow macro keeps gtest from failing a suite that gets no rows.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Vst3SwitchRoundTripTest);
INSTANTIATE_TEST_SUITE_P(Variants,
                         Vst3SwitchRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(builtVariants(false, true)),
                                            ::testing::ValuesIn(switchHostValues)),
                         rowName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ClapSwitchRoundTripTest);
INSTANTIATE_TEST_SUITE_P(Variants,
                         ClapSwitchRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(builtVariants(true, false)),
                                            ::testing::ValuesIn(switchHostValues)),
                         rowName);
} // namespace
} // namespace zorvek::test

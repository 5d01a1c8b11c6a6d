// On/off parameters hold exactly 0 or 1, whatever value a host sends: what the host reads back is
// then what the state saves and what a restore brings back, even when the value set between save
// and restore meant the same switch state.

#include "processor/ZorvekProcessor.h"
#include "processor/parameters/SwitchParameter.h"
#include "tests/processor/ProcessorTestSupport.h"
#include "tests/support/RowName.h"
#include "tests/support/SwitchHostValues.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <tuple>

namespace zorvek
{
namespace
{
using test::snappedSwitch;
using test::SwitchHostValues;

// Combine pairs each of these ids with every entry of test::switchHostValues, so each switch runs
// every pair of saved and before-restore values.
const char* const switchIds[]{"footswitch", "bypass", "bufferedBypass", "calibrationSource"};

using SwitchCase = std::tuple<const char*, SwitchHostValues>;

class SwitchParameterTest : public ::testing::TestWithParam<SwitchCase>
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_P(SwitchParameterTest, HostValuesSnapAndRoundTripThroughTheState)
{
    const auto& [id, values] = GetParam();
    ZorvekProcessor processor;
    auto* parameter = processor.apvts.getParameter(id);
    ASSERT_NE(parameter, nullptr);

    // Both the host-facing value and test::valueOf must already read the snapped value, so the
    // state saved next holds exactly 0 or 1.
    parameter->setValueNotifyingHost(values.saved);
    EXPECT_EQ(parameter->getValue(), snappedSwitch(values.saved));
    EXPECT_EQ(test::valueOf(processor, id), snappedSwitch(values.saved));
    juce::MemoryBlock state;
    processor.getStateInformation(state);

    // A different value is set before the restore. Even when it snaps to the same switch state as
    // the saved value, the restore must bring back the saved value's snap.
    parameter->setValueNotifyingHost(values.beforeRestore);
    EXPECT_EQ(parameter->getValue(), snappedSwitch(values.beforeRestore));

    processor.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(parameter->getValue(), snappedSwitch(values.saved));
    EXPECT_EQ(test::valueOf(processor, id), snappedSwitch(values.saved));
}

TEST(SwitchParameterValueTest, AnyValueSetReadsAsExactlyOffOrOn)
{
    SwitchParameter parameter(juce::ParameterID{"switch", 1}, "Switch", false);
    // The calls go through juce::AudioProcessorParameter's interface, the one a host uses.
    auto& asHostSees = static_cast<juce::AudioProcessorParameter&>(parameter);
    // The threshold is 0.5: values below it read 0, and values from 0.5 up read 1. Out-of-range
    // values such as -3 and 7 fall on the nearer end, and NaN reads as off.
    const std::pair<float, float> setAndRead[]{{0.0f, 0.0f},
                                               {0.49f, 0.0f},
                                               {0.5f, 1.0f},
                                               {0.51f, 1.0f},
                                               {1.0f, 1.0f},
                                               {-3.0f, 0.0f},
                                               {7.0f, 1.0f},
                                               {std::numeric_limits<float>::quiet_NaN(), 0.0f}};
    for (const auto& [set, read] : setAndRead)
    {
        asHostSees.setValue(set);
        EXPECT_EQ(asHostSees.getValue(), read) << set;
    }
}

// Every switch id times every host-value pair becomes one row, named by test::rowName.
INSTANTIATE_TEST_SUITE_P(Switches,
                         SwitchParameterTest,
                         ::testing::Combine(::testing::ValuesIn(switchIds),
                                            ::testing::ValuesIn(test::switchHostValues)),
                         test::rowName);
} // namespace
} // namespace zorvek

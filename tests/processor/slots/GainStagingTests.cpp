/*
 * Tests the gain staging around a model slot: the calibration target in dBu and the conversion of
 * a dB exponent to a linear gain. It also tests the per-block gain ramp, which remembers the last
 * gain it applied, and runSlotWithGainStaging, which wraps a slot's model between an input and an
 * output gain. The ramp and the slot runner share a caller-held previous gain (SlotGains for a
 * slot) that each call updates, so consecutive blocks glide on from where the last one ended.
 */
#include "processor/slots/GainStaging.h"
#include "tests/processor/StandInModels.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvek
{
namespace
{
// A buffer with every sample at 1, so each output sample reads directly as the gain applied to it.
juce::AudioBuffer<float> ones(int channels, int samples)
{
    juce::AudioBuffer<float> buffer(channels, samples);
    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 1.0f, samples);
    return buffer;
}

TEST(GainStaging, CalibrationTargetFollowsTheSource)
{
    // The first argument selects the source: at 0 and 0.4 the target stays 4 dBu whatever the
    // level, while at 1 it equals the level.
    EXPECT_EQ(calibrationTargetDbu(0.0f, 22.5f), 4.0f) << "Line ignores the level";
    EXPECT_EQ(calibrationTargetDbu(0.4f, -20.0f), 4.0f);
    EXPECT_EQ(calibrationTargetDbu(1.0f, 22.5f), 22.5f) << "DI follows the level";
    EXPECT_EQ(calibrationTargetDbu(1.0f, -20.0f), -20.0f);
}

TEST(GainStaging, ExponentAtMinus100DbIsSilence)
{
    // -100 dB and anything below map to exactly zero rather than 10^-5; just above -100 dB gives a
    // positive gain.
    EXPECT_EQ(gainFromExponentDb(-100.0f), 0.0f);
    EXPECT_EQ(gainFromExponentDb(-250.0f), 0.0f);
    EXPECT_GT(gainFromExponentDb(-99.9f), 0.0f);
    EXPECT_FLOAT_EQ(gainFromExponentDb(-1.0f), std::pow(10.0f, -0.05f));
    EXPECT_FLOAT_EQ(gainFromExponentDb(6.0f), std::pow(10.0f, 0.3f));
}

TEST(GainRamp, GlidesGeometricallyFromThePreviousGain)
{
    auto buffer = ones(2, 4);
    float previous = 1.0f;
    applyGainRamp(juce::dsp::AudioBlock<float>(buffer), previous, 2.0f);

    // A ramp from 1 to 2 over four samples: the first sample keeps the previous gain, the last
    // reaches the target, and each step multiplies by 2^(1/3), giving 1, 1.26, 1.587, 2.
    const float ratio = static_cast<float>(std::pow(2.0, 1.0 / 3.0));
    const float expected[4] = {1.0f, ratio, ratio * ratio, 2.0f};
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(buffer.getSample(c, i), expected[i]) << c << "," << i;
    // The target is stored back as the start point for the next block.
    EXPECT_EQ(previous, 2.0f);

    // The same gain again is a constant, without ramp.
    auto next = ones(1, 4);
    applyGainRamp(juce::dsp::AudioBlock<float>(next), previous, 2.0f);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(next.getSample(0, i), 2.0f);
}

struct ConstantRow
{
    const char* name;
    float previous;
    int samples;
};

void PrintTo(const ConstantRow& row, std::ostream* os)
{
    *os << row.name;
}

class GainRampConstant : public testing::TestWithParam<ConstantRow>
{};

TEST_P(GainRampConstant, AppliesTheNewGainAtOnce)
{
    const auto& row = GetParam();
    auto buffer = ones(2, row.samples);
    float previous = row.previous;
    applyGainRamp(juce::dsp::AudioBlock<float>(buffer), previous, 0.5f);
    EXPECT_EQ(previous, 0.5f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < row.samples; ++i)
            EXPECT_EQ(buffer.getSample(c, i), 0.5f);
}

// Each row must skip the ramp: previous -1 as after a reset, a block of one sample, a previous
// gain of 0 from which no geometric ramp can start, and a previous gain within float tolerance of
// 0.5.
INSTANTIATE_TEST_SUITE_P(Rows,
                         GainRampConstant,
                         testing::Values(ConstantRow{"AfterReset", -1.0f, 64},
                                         ConstantRow{"OneSample", 3.0f, 1},
                                         ConstantRow{"FromSilence", 0.0f, 64},
                                         ConstantRow{"WithinTolerance", 0.50000001f, 64}),
                         test::rowName);

TEST(GainRamp, EmptyBlockKeepsThePreviousGain)
{
    juce::AudioBuffer<float> buffer(2, 0);
    float previous = 0.25f;
    // With no samples nothing is applied and previous is not updated, so the next non-empty block
    // still ramps from 0.25.
    applyGainRamp(juce::dsp::AudioBlock<float>(buffer), previous, 4.0f);
    EXPECT_EQ(previous, 0.25f);
}

TEST(GainStaging, SlotGainsBringTheLineLevelToTheModelAndBack)
{
    test::DelayStandInTable standIn;
    ModelSlots slots;
    slots.modelTable = standIn.table();
    slots.prepare({48000.0, 512, 2});
    ASSERT_TRUE(slots.hasModels(0) && slots.hasModels(1));

    // Line: input 4.0 - 5.0 = -1 dB; output (4.8 - 4.0) + 5.87 = 6.67 dB on slot 0 and
    // (4.3 - 4.0) + 6.59 = 6.89 dB on slot 1; the delay model itself has unit gain.
    const float expectedDb[2] = {-1.0f + 6.67f, -1.0f + 6.89f};
    for (unsigned slot = 0; slot < 2; ++slot)
    {
        SlotGains previous;
        auto buffer = ones(2, 256);
        runSlotWithGainStaging(slots, slot, juce::dsp::AudioBlock<float>(buffer), 4.0f, previous);
        EXPECT_NEAR(buffer.getSample(0, 15), 0.0f, 1e-6f);
        EXPECT_NEAR(
            juce::Decibels::gainToDecibels(buffer.getSample(1, 100)), expectedDb[slot], 1e-3f);
        // previous.input ends at 10^(-1/20), the linear form of -1 dB.
        EXPECT_FLOAT_EQ(previous.input, std::pow(10.0f, -0.05f));
    }
}

TEST(GainStaging, EmptySlotAppliesNoGain)
{
    ModelSlots slots;
    auto buffer = ones(2, 32);
    SlotGains previous;
    // An unprepared ModelSlots has no models, so the ones pass through untouched. Both remembered
    // gains stay at -1, the start value the AfterReset row shows makes the next ramp apply its
    // gain at once.
    runSlotWithGainStaging(slots, 0, juce::dsp::AudioBlock<float>(buffer), 20.0f, previous);
    EXPECT_EQ(buffer.getSample(1, 31), 1.0f);
    EXPECT_EQ(previous.input, -1.0f);
    EXPECT_EQ(previous.output, -1.0f);
}
} // namespace
} // namespace zorvek

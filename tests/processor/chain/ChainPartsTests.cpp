/*
 * Checks the chain's small parts against hand-worked values: a per-channel delay line fed in
 * irregular blocks, tolerant float comparison, a linear ramp, parameter sanitising, the latency
 * the chain reports with the delays that align its primary and buffered paths, and the switch
 * logic that picks crossfade targets. Table cases run as value-parameterised suites whose rows are
 * named by their name field through PrintTo and test::rowName. Each test builds its own objects,
 * so nothing carries over between tests.
 */
#include "processor/chain/ChainLatency.h"
#include "processor/chain/DelayLine.h"
#include "processor/chain/FloatCompare.h"
#include "processor/chain/LinearRamp.h"
#include "processor/chain/SwitchStates.h"
#include "processor/parameters/ParameterReader.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace zorvek
{
namespace
{
TEST(DelayLineTest, DelaysEachChannelByExactlyItsDelayAcrossBlockBoundaries)
{
    // Delay 0 must pass samples straight through, and 37 is longer than most blocks below, so
    // delayed samples must carry over several calls.
    for (const int delay : {0, 1, 5, 16, 37})
    {
        DelayLine line;
        line.prepare(2, delay);
        std::vector<float> out[2];
        // Input samples count from 1, so a delayed sample never equals the zeros the line emits
        // before its history fills; channel 1 carries negated values, so any mix-up between
        // channels shows.
        int next = 1;
        // The irregular sizes, including an empty block, total 80 samples per channel; outputs are
        // concatenated so the check runs on one continuous stream.
        for (const int blockSize : {1, 7, 16, 3, 40, 0, 13})
        {
            for (int channel = 0; channel < 2; ++channel)
            {
                std::vector<float> block((size_t)blockSize);
                for (int i = 0; i < blockSize; ++i)
                    block[(size_t)i] = (float)((next + i) * (channel == 0 ? 1 : -1));
                line.process(channel, block.data(), blockSize);
                out[channel].insert(out[channel].end(), block.begin(), block.end());
            }
            next += blockSize;
        }
        for (int channel = 0; channel < 2; ++channel)
            for (size_t i = 0; i < out[channel].size(); ++i)
            {
                // The first delay outputs are the line's initial silence; after that, output i
                // holds input i − delay, e.g. delay 5 and i = 7 expect 3 (−3 on channel 1).
                const float expected =
                    (int)i < delay ? 0.0f : (float)(((int)i - delay + 1) * (channel == 0 ? 1 : -1));
                ASSERT_EQ(out[channel][i], expected) << "delay " << delay << " sample " << i;
            }
    }
}

TEST(DelayLineTest, ChannelWithoutRingPassesUnchangedAndClearForgetsHistory)
{
    DelayLine line;
    line.prepare(1, 2);
    float samples[3] = {1.0f, 2.0f, 3.0f};
    // Only channel 0 was prepared, so channel 1 has no ring and its samples come back undelayed.
    line.process(1, samples, 3);
    EXPECT_EQ(samples[2], 3.0f);

    line.process(0, samples, 3);
    // After 1, 2, 3 the two-sample history holds 2 and 3, which would come out next; clear must
    // drop them so the next two outputs are zeros.
    line.clear();
    float next[2] = {4.0f, 5.0f};
    line.process(0, next, 2);
    EXPECT_EQ(next[0], 0.0f);
    EXPECT_EQ(next[1], 0.0f);
}

TEST(ApproximatelyEqualTest, UsesEpsilonOfTheLargerMagnitudeAndExactNonFinite)
{
    // Tolerance is relative: one epsilon above 1 counts as equal, four epsilons do not.
    EXPECT_TRUE(approximatelyEqual(1.0f, 1.0f + std::numeric_limits<float>::epsilon()));
    EXPECT_FALSE(approximatelyEqual(1.0f, 1.0f + 4 * std::numeric_limits<float>::epsilon()));
    // Near zero, the smallest normal float counts as equal to zero while 1e-30 does not.
    EXPECT_TRUE(approximatelyEqual(0.0f, std::numeric_limits<float>::min()));
    EXPECT_FALSE(approximatelyEqual(0.0f, 1e-30f));
    const float inf = std::numeric_limits<float>::infinity();
    // Non-finite values compare exactly: same-signed infinities are equal, opposite signs are not,
    // and NaN never equals NaN.
    EXPECT_TRUE(approximatelyEqual(inf, inf));
    EXPECT_FALSE(approximatelyEqual(inf, -inf));
    EXPECT_FALSE(approximatelyEqual(std::nanf(""), std::nanf("")));
}

TEST(LinearRampTest, RampsLinearlyOverItsLengthAndLandsExactly)
{
    LinearRamp ramp;
    // Length 4 takes the ramp from 0 to the target in steps of 0.25; once there, next keeps
    // returning the target exactly.
    ramp.reset(4);
    ramp.setTarget(1.0f);
    EXPECT_TRUE(ramp.isMoving());
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (const float value : expected)
        EXPECT_FLOAT_EQ(ramp.next(), value);
    EXPECT_FALSE(ramp.isMoving());
    EXPECT_EQ(ramp.getCurrent(), 1.0f);

    // A target within approximatelyEqual of the current value starts no new ramp.
    ramp.setTarget(1.0f + std::numeric_limits<float>::epsilon());
    EXPECT_FALSE(ramp.isMoving());

    ramp.reset(0);
    ramp.setTarget(0.0f);
    EXPECT_FALSE(ramp.isMoving());
    EXPECT_EQ(ramp.getCurrent(), 0.0f);
}

TEST(ParameterReaderTest, NonFiniteFallsBackToDefaultAndEverythingIsClamped)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Arguments are value, default, lower and upper bound: NaN and either infinity return the
    // default; finite values are clamped, e.g. 50 to 10 and −3 to 0.5.
    EXPECT_EQ(ParameterReader::sanitise(std::nanf(""), 2.875f, 0.5f, 10.0f), 2.875f);
    EXPECT_EQ(ParameterReader::sanitise(inf, 2.875f, 0.5f, 10.0f), 2.875f);
    EXPECT_EQ(ParameterReader::sanitise(-inf, 0.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(ParameterReader::sanitise(50.0f, 2.875f, 0.5f, 10.0f), 10.0f);
    EXPECT_EQ(ParameterReader::sanitise(-3.0f, 2.875f, 0.5f, 10.0f), 0.5f);
    EXPECT_EQ(ParameterReader::sanitise(4.0f, 2.875f, 0.5f, 10.0f), 4.0f);
}

struct LatencyRow
{
    const char* name;
    LatencyInputs inputs;
    ChainLatency expected;
};

// Lets gtest print a failing row by its name.
void PrintTo(const LatencyRow& row, std::ostream* os)
{
    *os << row.name;
}

class ChainLatencyTest : public ::testing::TestWithParam<LatencyRow>
{};

TEST_P(ChainLatencyTest, ReportsAndAlignsBothPaths)
{
    EXPECT_EQ(computeChainLatency(GetParam().inputs), GetParam().expected);
}

using Pair = std::optional<ResamplerHalfLengths>;

// Resampling is set for every rate except 48000, so the 48 kHz rows pass no resampler pairs.
LatencyInputs inputsOf(double sampleRate, Pair primaryPairs, bool bufferedModel, Pair bufferedPairs)
{
    LatencyInputs inputs;
    inputs.sampleRate = sampleRate;
    inputs.resampling = sampleRate != 48000.0;
    inputs.primaryResamplers = primaryPairs;
    inputs.bufferedHasModel = bufferedModel;
    inputs.bufferedResamplers = bufferedPairs;
    return inputs;
}

// Expected values are the reported latency, then that latency less the buffered path's rounded m,
// then less the primary's rounded l: at 96 kHz m = 31.8 rounds to 32 and 171 − 32 = 139; at 24 kHz
// l = 8 and 55 − 8 = 47.
INSTANTIATE_TEST_SUITE_P(
    SampleRates,
    ChainLatencyTest,
    ::testing::Values(
        // l = 16, m = 15.9.
        LatencyRow{"At48kWithBothModels", inputsOf(48000.0, {}, true, {}), {16, 0, 0}},
        // An empty buffered slot drops out of the latency; its path is aligned to the primary.
        LatencyRow{"At48kWithoutBufferedModel", inputsOf(48000.0, {}, false, {}), {16, 16, 0}},
        // l = 14.7 + 48 * 0.91875 + 44 + 3 = 105.8, m = 105.708125.
        LatencyRow{
            "At44k1WithResamplers",
            inputsOf(44100.0, ResamplerHalfLengths{44, 48}, true, ResamplerHalfLengths{44, 48}),
            {106, 0, 0}},
        // Slots without resamplers: l = 14.7.
        LatencyRow{"At44k1WithoutResamplers", inputsOf(44100.0, {}, false, {}), {15, 15, 0}},
        // l = 32 + 96 + 40 + 3 = 171, m = 31.8.
        LatencyRow{"At96kOnlyPrimaryResampled",
                   inputsOf(96000.0, ResamplerHalfLengths{40, 48}, true, {}),
                   {171, 139, 0}},
        // l = 16 * 0.5 = 8 without pairs; m = 7.95 + 24 + 20 + 3 = 54.95.
        LatencyRow{"At24kOnlyBufferedResampled",
                   inputsOf(24000.0, {}, true, ResamplerHalfLengths{20, 48}),
                   {55, 0, 47}}),
    test::rowName);

struct FootswitchDecidesRow
{
    const char* name;
    SwitchStates now, last;
    bool before, expected;
};

void PrintTo(const FootswitchDecidesRow& row, std::ostream* os)
{
    *os << row.name;
}

class FootswitchDecidesTest : public ::testing::TestWithParam<FootswitchDecidesRow>
{};

TEST_P(FootswitchDecidesTest, FollowsTheSwitchThatMoved)
{
    const auto& row = GetParam();
    EXPECT_EQ(nextFootswitchDecides(row.now, row.last, row.before), row.expected);
}

// Reading SwitchStates by position: a change of the first member alone gives true, of the second
// alone false, the first wins when both change, and no change keeps the previous result; the third
// turning off gives true, while it turning on keeps false although the first moved.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    FootswitchDecidesTest,
    ::testing::Values(
        FootswitchDecidesRow{
            "FootswitchMoved", {true, false, false}, {false, false, false}, false, true},
        FootswitchDecidesRow{
            "BypassMoved", {false, true, false}, {false, false, false}, true, false},
        FootswitchDecidesRow{"BothMoved", {true, true, false}, {false, false, false}, false, true},
        FootswitchDecidesRow{
            "NeitherMoved", {true, false, false}, {true, false, false}, false, false},
        FootswitchDecidesRow{
            "BufferedJustOff", {false, true, false}, {false, false, true}, false, true},
        FootswitchDecidesRow{
            "BufferedOnKeeps", {true, false, true}, {false, false, false}, false, false}),
    test::rowName);

TEST(CrossfadeTargetsTest, DryWinsOnHostBypassAndBufferedFollowsFootswitch)
{
    struct Row
    {
        SwitchStates switches;
        bool footswitchDecides;
        float dry, buffered;
    };
    // Dry is 1 whenever the second member is set, or when the first is set with footswitchDecides
    // and the third clear; buffered is 1 only with the first and third set, the second clear and
    // footswitchDecides; every other row leaves both at 0.
    const Row rows[] = {
        {{false, false, false}, true, 0.0f, 0.0f},
        {{true, false, false}, true, 1.0f, 0.0f},
        {{true, false, false}, false, 0.0f, 0.0f},
        {{false, true, false}, false, 1.0f, 0.0f},
        {{true, false, true}, true, 0.0f, 1.0f},
        {{true, true, true}, true, 1.0f, 0.0f},
        {{false, true, true}, true, 1.0f, 0.0f},
        {{false, false, true}, false, 0.0f, 0.0f},
    };
    for (const auto& row : rows)
    {
        // Exact comparison holds because each target is exactly 0 or 1.
        const auto targets = crossfadeTargetsFor(row.switches, row.footswitchDecides);
        EXPECT_EQ(targets.dry, row.dry);
        EXPECT_EQ(targets.buffered, row.buffered);
    }
}
} // namespace
} // namespace zorvek

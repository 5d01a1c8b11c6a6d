/*
 * Tests the two sample-rate converters that wrap a model running at 48 kHz. One group checks
 * ResamplerStage on its own. The other checks ResamplerPair, which converts host audio up, hands
 * it to a callback and converts the result back. A pair is prepared with the host rate, the
 * largest host block and the internal block size from ModelSlots::internalBlockSizeFor, then fed
 * host blocks in place through process. gainStep stands in for the model, runPair drives a pair
 * block by block, and pairDelay gives the latency that the impulse and reference checks expect.
 * Checks cover filter shape, latency, DC gain, irregular blocks, reset, and agreement with a
 * stored reference.
 */
#include "processor/resample/ResamplerPair.h"
#include "processor/resample/ResamplerStage.h"
#include "processor/slots/ModelSlots.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace zorvek
{
namespace
{
// Largest host block the pair is prepared for unless a test passes another; also the upper bound
// of the random block sizes below.
constexpr int maxHostBlock = 512;

auto gainStep(float gain)
{
    return [gain](const float* in, float* out, int k) {
        for (int i = 0; i < k; ++i)
            out[i] = gain * in[i];
    };
}

// Runs a signal through a freshly prepared pair in blocks of the given sizes (cycled).
std::vector<float> runPair(double hostRate,
                           const std::vector<float>& input,
                           const std::vector<int>& blocks,
                           float modelGain = 1.0f,
                           int hostMaxBlock = maxHostBlock)
{
    ResamplerPair pair;
    pair.prepare(hostRate, hostMaxBlock, ModelSlots::internalBlockSizeFor(hostRate, hostMaxBlock));
    std::vector<float> output(input);
    std::size_t start = 0;
    // b counts calls so the sizes cycle through blocks, and the last block is cut to what remains;
    // 2048 samples in 512-sample blocks take exactly four calls, and a zero-size entry just makes
    // an empty call.
    for (std::size_t b = 0; start < output.size(); ++b)
    {
        const auto size = std::min<std::size_t>(static_cast<std::size_t>(blocks[b % blocks.size()]),
                                                output.size() - start);
        // Processing is in place: output starts as a copy of input and each call overwrites its
        // own span.
        pair.process(output.data() + start, static_cast<int>(size), gainStep(modelGain));
        start += size;
    }
    return output;
}

// Expected latency in host samples: the up stage's half length round(hostRate/1000), at least 2,
// plus the down stage's half length of 48 at 48 kHz scaled to the host rate, plus 3. At 44100 Hz
// this is 44 + 44.1 + 3 = 91.1 samples; at 96000 Hz it is 96 + 96 + 3 = 195.
double pairDelay(double hostRate)
{
    const double halfLength0 = std::max(2.0, std::round(hostRate * 0.001));
    return halfLength0 + 48.0 * hostRate / 48000.0 + 3.0;
}

// One expected stage design: rates in and out, half length, whether the ratio takes the exact
// integer path, and the in and out factors, which are checked only on that path.
struct StageShape
{
    const char* name;
    double inRate;
    double outRate;
    int halfLength;
    bool exact;
    int inFactor;
    int outFactor;
};

// gtest calls this to print a row by its name in failure messages.
void PrintTo(const StageShape& row, std::ostream* os)
{
    *os << row.name;
}

class ResamplerStageShape : public testing::TestWithParam<StageShape>
{};

TEST_P(ResamplerStageShape, ChoosesThePathAndFactors)
{
    const auto& row = GetParam();
    ResamplerStage stage;
    // The cutoff is 95.5% of the lower rate's Nyquist frequency; for 44100 to 48000 that is 22050
    // × 0.955 = 21057.75 Hz.
    stage.prepare(row.inRate,
                  row.outRate,
                  row.halfLength,
                  std::min(row.inRate, row.outRate) * 0.5 * 0.955,
                  512);
    EXPECT_EQ(stage.usesExactPath(), row.exact);
    // The stage has 2 × halfLength taps.
    EXPECT_EQ(stage.getTaps(), 2 * row.halfLength);
    if (row.exact)
    {
        EXPECT_EQ(stage.getInFactor(), row.inFactor);
        EXPECT_EQ(stage.getOutFactor(), row.outFactor);
    }
    const auto& table = stage.getTable();
    // The table holds 512 entries per unit of half length plus two more: index halfLength × 512 is
    // the second-to-last entry, and the last entry must be exactly zero.
    ASSERT_EQ(table.size(), static_cast<std::size_t>(row.halfLength) * 512 + 2);
    EXPECT_EQ(table.back(), 0.0f);
    // Point h x 512 carries the window's edge value 1 / I0(8.6) times the sinc.
    const double d = std::min(row.inRate, row.outRate) * 0.955 / row.inRate;
    const double x = std::numbers::pi * d * row.halfLength;
    EXPECT_NEAR(table[table.size() - 2], d * std::sin(x) / x / std::cyl_bessel_i(0.0, 8.6), 1e-9);
}

// Exact rows are integer rate ratios in lowest terms, 44100:48000 = 147:160 and 96000:48000 = 2:1.
// A rate of 44101, or the fractional 44100.5, takes the other path, whose factors are not checked.
INSTANTIATE_TEST_SUITE_P(
    Rates,
    ResamplerStageShape,
    testing::Values(StageShape{"Up44100", 44100.0, 48000.0, 44, true, 147, 160},
                    StageShape{"Down44100", 48000.0, 44100.0, 48, true, 160, 147},
                    StageShape{"Up96000", 96000.0, 48000.0, 96, true, 2, 1},
                    StageShape{"Down96000", 48000.0, 96000.0, 48, true, 1, 2},
                    StageShape{"Down44101", 48000.0, 44101.0, 48, false, 0, 0},
                    StageShape{"Up44100Half", 44100.5, 48000.0, 44, false, 0, 0}),
    test::rowName);

TEST(ResamplerStage, NeedsOneNewSampleAndHonoursCapacity)
{
    ResamplerStage stage;
    // 21057.75 is 22050 × 0.955, the same cutoff the shape test derives for these rates.
    stage.prepare(44100.0, 48000.0, 44, 21057.75, 512);
    float out[16] = {};
    EXPECT_EQ(stage.process(nullptr, 0, out, 16), 0) << "a fresh stage has nothing to give";

    const float one = 1.0f;
    // Even with capacity 0 the input sample is consumed, which the next call proves by producing
    // output from nothing new.
    EXPECT_EQ(stage.process(&one, 1, out, 0), 0) << "capacity 0 consumes and returns 0";
    // The sample stored above is now buffered: zero new input still yields its outputs.
    EXPECT_GT(stage.process(nullptr, 0, out, 16), 0);
}

TEST(ResamplerPair, HalfLengthOfTheUpStageIsAtLeastTwo)
{
    ResamplerPair pair;
    // At 1000 Hz, round(1000 × 0.001) = 1 is raised to the minimum of 2; the down stage, on the
    // fixed 48 kHz side, stays at 48.
    pair.prepare(1000.0, 512, ModelSlots::internalBlockSizeFor(1000.0, 512));
    EXPECT_EQ(pair.up.getHalfLength(), 2);
    EXPECT_EQ(pair.down.getHalfLength(), 48);
    pair.prepare(96000.0, 512, ModelSlots::internalBlockSizeFor(96000.0, 512));
    EXPECT_EQ(pair.up.getHalfLength(), 96);
}

class ResamplerPairAtRate : public testing::TestWithParam<double>
{};

TEST_P(ResamplerPairAtRate, ImpulseIsDelayedByTheLatencyFormula)
{
    const double rate = GetParam();
    // 2048 samples hold the whole response: the longest expected delay among the rates, at 96000
    // Hz, is 195 samples.
    std::vector<float> signal(2048, 0.0f);
    signal[0] = 1.0f;
    const auto out = runPair(rate, signal, {maxHostBlock});

    // The chain has delay, so the first samples carry nothing of the impulse.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    double sum = 0.0;
    double moment = 0.0;
    for (std::size_t n = 0; n < out.size(); ++n)
    {
        sum += out[n];
        moment += static_cast<double>(n) * out[n];
    }
    // The sum of the impulse response is the DC gain; the first moment divided by the sum is the
    // response's centroid, which must land on the latency formula.
    EXPECT_NEAR(sum, 1.0, 2e-3) << "DC gain";
    EXPECT_NEAR(moment / sum, pairDelay(rate), 0.05);
}

TEST_P(ResamplerPairAtRate, QueueNeverRunsDryUnderIrregularBlocks)
{
    const double rate = GetParam();
    // The fixed seed 7 gives the same block sequence on every run; sizes range from 0 up to the
    // prepared maximum.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> size(0, maxHostBlock);
    std::vector<int> blocks(64);
    for (auto& b : blocks)
        b = size(random);
    // Two largest blocks back to back, then a single sample, placed early so this stress comes
    // right after start-up.
    blocks[3] = maxHostBlock;
    blocks[4] = maxHostBlock;
    blocks[5] = 1;

    const std::vector<float> ones(20000, 1.0f);
    const auto out = runPair(rate, ones, blocks);
    // Skips the start-up transient, the delay plus 200 samples; at 44100 Hz that is 91 + 200 =
    // 291.
    const auto settled = static_cast<std::size_t>(pairDelay(rate)) + 200;
    for (std::size_t n = settled; n < out.size(); ++n)
        ASSERT_NEAR(out[n], 1.0f, 2e-3f) << "sample " << n;
}

TEST_P(ResamplerPairAtRate, ResetRestoresTheFreshState)
{
    const double rate = GetParam();
    ResamplerPair pair;
    pair.prepare(rate, maxHostBlock, ModelSlots::internalBlockSizeFor(rate, maxHostBlock));
    std::vector<float> noise(700);
    std::mt19937 random(3);
    std::normal_distribution<float> gauss;
    for (auto& v : noise)
        v = gauss(random);

    // The reference run: 700 noise samples through a fresh pair, in blocks of 300 and 400.
    auto first = noise;
    pair.process(first.data(), 300, gainStep(1.0f));
    pair.process(first.data() + 300, 400, gainStep(1.0f));

    // A 123-sample block at gain 0.3 leaves the pair's buffers mid-stream and dirty before the
    // reset.
    auto scribble = noise;
    pair.process(scribble.data(), 123, gainStep(0.3f));

    auto second = noise;
    {
        // The reset and the following blocks must not allocate, and the output must match the
        // fresh run bit for bit.
        test::AllocationGuard guard;
        pair.reset();
        pair.process(second.data(), 300, gainStep(1.0f));
        pair.process(second.data() + 300, 400, gainStep(1.0f));
        EXPECT_EQ(guard.allocations(), 0u);
    }
    EXPECT_EQ(first, second);
}

// The rates lie both below and above 48 kHz and include 44101, which takes the non-exact path.
INSTANTIATE_TEST_SUITE_P(Rates,
                         ResamplerPairAtRate,
                         testing::Values(44100.0, 96000.0, 88200.0, 22050.0, 44101.0, 32000.0),
                         testing::PrintToStringParamName());

// The numpy reference in tools/resampler_reference evaluates the windowed sinc directly; the pair
// must match it within the single-precision rounding of its filters.
TEST(ResamplerPair, MatchesTheIndependentReference)
{
    std::ifstream file(std::string(ZORVEK_TEST_DATA_DIR) + "/resampler/pair_golden.json");
    ASSERT_TRUE(file.good());
    const auto fixture = nlohmann::json::parse(file);
    // At least four cases are required, so an emptied fixture cannot pass silently.
    ASSERT_GE(fixture.at("cases").size(), 4u);

    for (const auto& row : fixture.at("cases"))
    {
        // Each case gives a host rate, input, expected output as doubles, block sizes,
        // maxBlockSize and modelGain; its delaySamples must agree with pairDelay to 1e-9.
        const double rate = row.at("hostRate");
        SCOPED_TRACE(rate);
        const auto input = row.at("input").get<std::vector<float>>();
        const auto expected = row.at("output").get<std::vector<double>>();
        const auto blocks = row.at("blocks").get<std::vector<int>>();
        const int maxBlock = row.at("maxBlockSize");
        ASSERT_EQ(input.size(), expected.size());
        EXPECT_NEAR(row.at("delaySamples").get<double>(), pairDelay(rate), 1e-9);

        ResamplerPair pair;
        pair.prepare(rate, maxBlock, ModelSlots::internalBlockSizeFor(rate, maxBlock));
        auto output = input;
        std::size_t start = 0;
        for (const int size : blocks)
        {
            pair.process(output.data() + start, size, gainStep(row.at("modelGain").get<float>()));
            start += static_cast<std::size_t>(size);
        }
        // The blocks must cover the input exactly; otherwise part of the output would be compared
        // unprocessed.
        ASSERT_EQ(start, output.size());
        double worst = 0.0;
        for (std::size_t n = 0; n < output.size(); ++n)
            worst = std::max(worst, std::abs(output[n] - expected[n]));
        // 5e-6 is the allowance for single-precision filters measured against the reference.
        EXPECT_LT(worst, 5e-6);
    }
}
} // namespace
} // namespace zorvek

#include "processor/AudioChain.h"
#include "tests/processor/ChainTestSupport.h"
#include "tests/processor/StandInModels.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <span>
#include <string>
#include <vector>

// The chain's three paths around stand-in models of known delay and gain.
namespace zorvek
{
namespace
{
// Serves as the maximum block passed to prepare and as the default host block in run. Signal
// lengths are whole multiples of it.
constexpr int blockSize = 512;

// Line calibration: input 4.0 - 5.0 dB, output (4.8 - 4.0) + 5.87 dB on the primary model and
// (4.3 - 4.0) + 6.59 dB on the buffered-bypass model; the stand-in models have unit gain.
const float primaryPathGain = juce::Decibels::decibelsToGain(-1.0f + 6.67f);
// Works out to about 1.97 against about 1.92 for the primary path, so the buffered path is the
// loudest, and the click bound in ChainSwitching relies on that.
const float bufferedPathGain = juce::Decibels::decibelsToGain(-1.0f + 6.89f);

using test::Path;

// A chain over a model table with the tremolo at depth 0 and "Line" calibration.
class ChainHarness
{
public:
    // The table is given before any prepare, since prepare builds the models from it.
    explicit ChainHarness(std::span<const EmbeddedModel> table) { chain.setModelTable(table); }

    // Replaces every switch with the set for the path, so any footswitch or buffered-bypass
    // setting made earlier is overwritten.
    void selectPath(Path path) { controls.switches = test::switchesFor(path); }

    // The controls go in as well, so the chain is prepared for the path already selected.
    void prepare(double rate) { chain.prepare({rate, blockSize, 2}, controls); }

    // Runs a mono signal on both channels in blocks; returns channel 1.
    std::vector<float> run(const std::vector<float>& signal, int hostBlock = blockSize)
    {
        // Each channel gets the same input, so channel 1 alone stands for the output.
        std::vector<float> out(signal.size());
        juce::AudioBuffer<float> buffer(2, hostBlock);
        for (std::size_t start = 0; start < signal.size(); start += (std::size_t)hostBlock)
        {
            // The last block may be short: 3072 samples in blocks of 173 gives 17 full blocks
            // (2941 samples) and then one of 131.
            const int n = (int)std::min<std::size_t>((std::size_t)hostBlock, signal.size() - start);
            // Shrinking to n with avoidReallocating set keeps the storage for hostBlock samples,
            // because n never exceeds hostBlock.
            buffer.setSize(2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                std::copy_n(signal.data() + start, n, buffer.getWritePointer(c));
            chain.process(buffer, controls);
            std::copy_n(buffer.getReadPointer(1), n, out.data() + start);
        }
        return out;
    }

    AudioChain chain;
    ChainControls controls;
};

std::vector<float> noise(std::size_t length, unsigned seed)
{
    // The fixed seed makes the signal identical across paths and across runs.
    std::mt19937 random(seed);
    std::normal_distribution<float> gauss(0.0f, 0.05f);
    std::vector<float> signal(length);
    for (auto& v : signal)
        v = gauss(random);
    return signal;
}

// First moment of a response to an impulse at sample 0: the delay of a linear-phase path.
double centroid(const std::vector<float>& response)
{
    double sum = 0.0;
    double moment = 0.0;
    for (std::size_t n = 0; n < response.size(); ++n)
    {
        sum += response[n];
        moment += (double)n * response[n];
    }
    // The response must have a nonzero sum. A lone sample at index 16 gives exactly 16.
    return moment / sum;
}

TEST(ChainModelPaths, EffectBufferedAndDryLineUpSampleForSampleAt48k)
{
    test::DelayStandInTable standIn;
    const auto signal = noise(4 * blockSize, 1);
    std::vector<std::vector<float>> outputs;
    for (const auto path : {Path::effect, Path::buffered, Path::dry})
    {
        ChainHarness harness(standIn.table());
        harness.selectPath(path);
        harness.prepare(48000.0);
        EXPECT_EQ(harness.chain.getChainLatency().reported, 16);
        outputs.push_back(harness.run(signal));
    }

    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        const float dry = n < 16 ? 0.0f : signal[n - 16];
        // Outputs follow the loop order: 0 is effect, 1 is buffered, 2 is dry. The dry path must
        // match the input delayed by exactly 16 samples, with no tolerance.
        ASSERT_EQ(outputs[2][n], dry) << n;
        ASSERT_NEAR(outputs[0][n] / primaryPathGain, dry, 2e-5f) << n;
        ASSERT_NEAR(outputs[1][n] / bufferedPathGain, dry, 2e-5f) << n;
    }
}

class ChainModelPathsResampled : public testing::TestWithParam<double>
{};

TEST_P(ChainModelPathsResampled, PathsAlignWithinAFractionOfASample)
{
    const double rate = GetParam();
    test::DelayStandInTable standIn;
    std::vector<float> impulse(6 * blockSize, 0.0f);
    // The impulse is 0.5 rather than 1 so the response stays well inside full scale.
    impulse[0] = 0.5f;

    // The array is indexed by delays.size(), the number of paths already measured, so it stays in
    // step with the loop order.
    const float gains[3] = {primaryPathGain, bufferedPathGain, 1.0f};
    int reported = 0;
    std::vector<double> delays;
    for (const auto path : {Path::effect, Path::buffered, Path::dry})
    {
        ChainHarness harness(standIn.table());
        harness.selectPath(path);
        harness.prepare(rate);
        reported = harness.chain.getChainLatency().reported;
        // A host block of 173 does not divide 512, so the chain also sees partial and unaligned
        // blocks.
        const auto out = harness.run(impulse, 173);
        double sum = 0.0;
        for (const float v : out)
            sum += v;
        // The response sums to the impulse height times the path's gain, so dividing by both
        // checks the path's gain at DC to within 0.3%.
        EXPECT_NEAR(sum / (0.5 * gains[delays.size()]), 1.0, 3e-3)
            << "gain of path " << delays.size();
        delays.push_back(centroid(out));
    }
    const double expected =
        std::round(rate * 0.001) + 48.0 * rate / 48000.0 + 3.0 + 16.0 * rate / 48000.0;
    EXPECT_EQ(reported, juce::roundToInt(expected));
    // The dry path is a pure integer delay, so its centroid equals the rounded latency exactly.
    // The effect path must also land within 0.05 of the unrounded value.
    EXPECT_DOUBLE_EQ(delays[2], reported);
    EXPECT_NEAR(delays[0], reported, 0.5);
    EXPECT_NEAR(delays[1], reported, 0.5);
    EXPECT_NEAR(delays[0], expected, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Rates,
                         ChainModelPathsResampled,
                         testing::Values(44100.0, 96000.0),
                         testing::PrintToStringParamName());

struct SwitchRow
{
    const char* name;
    double rate;
    bool bufferedBypass;
};

void PrintTo(const SwitchRow& row, std::ostream* os)
{
    *os << row.name;
}

class ChainSwitching : public testing::TestWithParam<SwitchRow>
{};

TEST_P(ChainSwitching, FootswitchCrossfadesWithoutClicksOrAllocation)
{
    const auto& row = GetParam();
    test::DelayStandInTable standIn;
    ChainHarness harness(standIn.table());
    harness.controls.switches.bufferedBypass = row.bufferedBypass;
    harness.prepare(row.rate);

    const double frequency = 220.0;
    std::vector<float> sine(4096);
    juce::AudioBuffer<float> buffer(2, 256);
    float previous = 0.0f;
    float largestStep = 0.0f;
    std::size_t sample = 0;
    for (int block = 0; block < 160; ++block)
    {
        if (block % 20 == 10)
            harness.controls.switches.footswitch = (block / 20) % 2 == 0;
        for (int i = 0; i < 256; ++i, ++sample)
        {
            const auto v = 0.3f
                           * (float)std::sin(2.0 * juce::MathConstants<double>::pi * frequency
                                             * (double)sample / row.rate);
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
        }
        {
            // Only allocations made inside process are counted, not those of the harness or of
            // gtest.
            test::AllocationGuard guard;
            harness.chain.process(buffer, harness.controls);
            ASSERT_EQ(guard.allocations(), 0u) << "block " << block;
        }
        for (int i = 0; i < 256; ++i)
        {
            const float v = buffer.getSample(1, i);
            // The first three blocks are skipped while the output settles. Because previous
            // carries over between blocks, jumps at block edges are caught too.
            if (block > 2)
                largestStep = std::max(largestStep, std::abs(v - previous));
            previous = v;
        }
    }
    // The steepest slope of the loudest path's sine, with a margin; a click would jump by far more.
    const float slope = 0.3f * bufferedPathGain * 2.0f * juce::MathConstants<float>::pi
                        * (float)frequency / (float)row.rate;
    // At 48 kHz the slope is about 0.3 × 1.97 × 2π × 220 / 48000 ≈ 0.017, so any single step above
    // about 0.020 fails.
    EXPECT_LT(largestStep, 1.2f * slope);
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         ChainSwitching,
                         testing::Values(SwitchRow{"Dry48k", 48000.0, false},
                                         SwitchRow{"Buffered48k", 48000.0, true},
                                         SwitchRow{"Dry44k", 44100.0, false},
                                         SwitchRow{"Buffered44k", 44100.0, true}),
                         test::rowName);

struct LatencyRow
{
    const char* name;
    double rate;
    bool primaryBuilds;
    bool bufferedBuilds;
    // The latency the chain reports. The two extra fields are the delay added to each model path
    // so it lines up with that figure.
    int reported;
    int primaryExtra;
    int bufferedExtra;
};

void PrintTo(const LatencyRow& row, std::ostream* os)
{
    *os << row.name;
}

class ChainEmptySlots : public testing::TestWithParam<LatencyRow>
{};

// A slot that does not build adds no delay: the other paths are not left behind or ahead.
TEST_P(ChainEmptySlots, LatencyCountsOnlyBuiltSlots)
{
    const auto& row = GetParam();
    test::DelayStandInTable standIn;
    const auto good = standIn.table();
    const std::string failing = test::shapeDocument(3, 1);
    // Only the document pointers are swapped, and the string they point to outlives the harness.
    std::array<EmbeddedModel, 2> table{good[0], good[1]};
    if (!row.primaryBuilds)
        table[0].document = failing.c_str();
    if (!row.bufferedBuilds)
        table[1].document = failing.c_str();

    ChainHarness harness(table);
    harness.prepare(row.rate);
    const auto latency = harness.chain.getChainLatency();
    EXPECT_EQ(latency.reported, row.reported);
    EXPECT_EQ(latency.primaryExtraDelay, row.primaryExtra);
    EXPECT_EQ(latency.bufferedExtraDelay, row.bufferedExtra);

    // With both slots empty the effect path is the input itself, undelayed and at unit gain.
    if (!row.primaryBuilds && !row.bufferedBuilds)
    {
        const auto signal = noise(1024, 2);
        // Compared for exact equality, so even a one-sample shift or a rounding change in the gain
        // fails.
        EXPECT_EQ(harness.run(signal), signal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows,
    ChainEmptySlots,
    testing::Values(LatencyRow{"Both48k", 48000.0, true, true, 16, 0, 0},
                    LatencyRow{"NoBuffered48k", 48000.0, true, false, 16, 0, 16},
                    LatencyRow{"NoPrimary48k", 48000.0, false, true, 16, 16, 0},
                    LatencyRow{"Neither48k", 48000.0, false, false, 0, 0, 0},
                    LatencyRow{"Both44k", 44100.0, true, true, 106, 0, 0},
                    LatencyRow{"NoPrimary44k", 44100.0, false, true, 106, 106, 0},
                    LatencyRow{"Neither44k", 44100.0, false, false, 0, 0, 0}),
    test::rowName);

TEST(ChainModelPaths, ThrowingModelResetNeverLeavesPrepareOrProcess)
{
    // The first Reset (at build) throws for one table, the second (the state reset) for the other.
    for (const int throwFrom : {1, 2, 3})
    {
        SCOPED_TRACE(throwFrom);
        const std::string document = test::shapeDocument(1, 1, throwFrom);
        // Both entries share one document string that lives until the end of the loop pass, longer
        // than the harness.
        const std::array<EmbeddedModel, 2> table{
            EmbeddedModel{"Primary", document.c_str(), nullptr, 0},
            EmbeddedModel{"BufferedBypass", document.c_str(), nullptr, 0}};
        ChainHarness harness(table);
        EXPECT_NO_THROW(harness.prepare(44100.0));
        const auto signal = noise(2048, 3);
        std::vector<float> out;
        EXPECT_NO_THROW(out = harness.run(signal));
        // Whichever model reset throws, the output must still contain only finite samples.
        for (const float v : out)
            ASSERT_TRUE(std::isfinite(v));
    }
}
} // namespace
} // namespace zorvek

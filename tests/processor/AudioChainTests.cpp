/*
 * Drives AudioChain directly, with no plug-in around it. The tests cover the footswitch fade, the
 * silence gate, cleaning up non-finite or huge input and output, fallbacks for unusable prepare
 * specs, reset returning the chain to the state of a fresh prepare, and processing without
 * allocation after prepare. Every test prepares a chain with a spec of sample rate, block size and
 * channel count plus a ChainControls, then feeds buffers through process, often through
 * processInBlocks, which slices a copy of the signal into views over its channels. Most checks
 * compare bit for bit, either against the input delayed by getChainLatency().reported or against a
 * second chain that was freshly prepared.
 */
#include "processor/AudioChain.h"
#include "tests/processor/ChainTestSupport.h"
#include "tests/processor/StandInModels.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

// The audio chain on its own, with the controls a slice runs with given explicitly.
namespace zorvek
{
namespace
{
using test::expectDelayedCopy;
using test::noise;
using test::processInBlocks;

// Only the footswitch is turned on; rate, wave and depth keep ChainControls' defaults.
ChainControls dryControls()
{
    ChainControls controls;
    controls.switches.footswitch = true;
    return controls;
}

// Switches keep their defaults, which these tests use as the effect path, so only the effect
// settings are given.
ChainControls effectControls()
{
    ChainControls controls;
    controls.rateHz = 7.0f;
    controls.wave = 0.3f;
    controls.depth = 0.7f;
    return controls;
}

juce::AudioBuffer<float> constant(float value, int numSamples)
{
    juce::AudioBuffer<float> buffer(2, numSamples);
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), value, numSamples);
    return buffer;
}

// ASSERT inside this helper only leaves the helper at the first mismatch; the calling test keeps
// running.
void expectEqualSamples(const juce::AudioBuffer<float>& actual,
                        const juce::AudioBuffer<float>& expected)
{
    ASSERT_EQ(actual.getNumSamples(), expected.getNumSamples());
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ(actual.getSample(channel, i), expected.getSample(channel, i))
                << "channel " << channel << " sample " << i;
}

TEST(AudioChain, FootswitchFadesToTheDrySignalWithinTenMilliseconds)
{
    AudioChain chain;
    const auto effect = effectControls();
    // The chain first runs 9600 samples (200 ms at 48 kHz) of effect, so the dry output after the
    // switch reads from real history and not from zeros.
    chain.prepare({48000.0, 512, 2}, effect);
    const auto input = noise(2, 9600);
    const auto first = processInBlocks(chain, input, 512, effect);

    auto footswitchOn = effect;
    footswitchOn.switches.footswitch = true;
    juce::AudioBuffer<float> second(input);
    chain.process(second, footswitchOn);

    // One 10 ms ramp of 480 samples, then the delayed dry signal: exactly from the next slice of
    // 512 on, and up to rounding in the rest of the slice where the ramp ended.
    const int latency = chain.getChainLatency().reported;
    // The input is laid down twice, end to end, because second replays the same input right after
    // first. For i < latency, index 9600 + i - latency falls into the tail of the first run, which
    // is exactly what the chain's delay line holds.
    juce::AudioBuffer<float> history(2, 2 * 9600);
    for (int channel = 0; channel < 2; ++channel)
    {
        history.copyFrom(channel, 0, input, channel, 0, 9600);
        history.copyFrom(channel, 9600, input, channel, 0, 9600);
    }
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 480; i < 9600; ++i)
        {
            const float dry = history.getSample(channel, 9600 + i - latency);
            // Samples 480 to 511 finish the slice in which the ramp ended, so they match only to
            // 1e-6; from 512 on they must be bit-exact.
            if (i < 512)
                ASSERT_NEAR(second.getSample(channel, i), dry, 1e-6f) << i;
            else
                ASSERT_EQ(second.getSample(channel, i), dry) << i;
        }
    // Sample 10 is still inside the ramp, so it must differ from the dry value; this shows the
    // switch faded instead of jumping.
    EXPECT_NE(second.getSample(0, 10), history.getSample(0, 9600 + 10 - latency));
    EXPECT_GT(first.getMagnitude(0, 9600), 0.0f);
    EXPECT_TRUE(chain.isFootswitchDecisive());
}

TEST(AudioChain, SilenceGateEngagesAfterThreeQuartersOfASecondAndReleasesAtOnce)
{
    AudioChain chain;
    chain.prepare({48000.0, 480, 2}, dryControls());

    // 75 silent blocks of 480 samples reach the 36000-sample limit with the last one.
    const float whisper = 5e-8f;
    // The level 5e-8 is non-zero but counts as silence, so a block that is not gated has a
    // non-zero magnitude, and a magnitude of exactly 0 means gated.
    for (int block = 1; block <= 76; ++block)
    {
        auto buffer = constant(whisper, 480);
        chain.process(buffer, dryControls());
        // Block 75 ends at 75 x 480 = 36000 samples, so blocks 1 to 74 pass the whisper and blocks
        // 75 and 76 come out all zero.
        const bool gated = block >= 75;
        EXPECT_EQ(buffer.getMagnitude(0, 480) == 0.0f, gated) << "block " << block;
    }

    auto signal = noise(2, 480);
    chain.process(signal, dryControls());
    // The check covers samples 16 to 479, past the 16-sample latency at 48 kHz, so noise must be
    // heard in the very block it arrives.
    EXPECT_GT(signal.getMagnitude(16, 464), 0.0f);

    auto quietAgain = constant(whisper, 480);
    chain.process(quietAgain, dryControls());
    // Quiet input right after the noise still passes: the silence count starts again and does not
    // resume from where it was.
    EXPECT_GT(quietAgain.getMagnitude(16, 464), 0.0f);
}

TEST(AudioChain, NonFiniteAndHugeInputIsSanitisedOnEveryPath)
{
    struct Row
    {
        const char* name;
        float input, dryOutput;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // dryOutput is what the dry path gives at the injected sample. NaN becomes 0, anything beyond
    // +-64 (infinities included) is clamped to +-64, and 0.5 passes unchanged.
    const Row rows[] = {
        {"NaN", std::nanf(""), 0.0f},
        {"PlusInfinity", inf, 64.0f},
        {"MinusInfinity", -inf, -64.0f},
        {"Hundred", 100.0f, 64.0f},
        {"HugeNegative", -1e30f, -64.0f},
        {"Legal", 0.5f, 0.5f},
    };

    // Every row runs under both control sets; the effect run only requires finite output, and the
    // dry run also checks the exact value.
    for (const auto& controls : {effectControls(), dryControls()})
        for (const auto& row : rows)
        {
            AudioChain chain;
            chain.prepare({48000.0, 512, 2}, controls);
            auto input = noise(2, 2048);
            // The bad samples land in the first three blocks of 512, two of them side by side.
            for (const int i : {100, 101, 700, 1500})
                for (int channel = 0; channel < 2; ++channel)
                    input.setSample(channel, i, row.input);

            const auto output = processInBlocks(chain, input, 512, controls);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < output.getNumSamples(); ++i)
                    ASSERT_TRUE(std::isfinite(output.getSample(channel, i)))
                        << row.name << " " << i;
            if (controls.switches.footswitch)
            {
                // The sample injected at 700 leaves channel 0 exactly latency samples later.
                EXPECT_EQ(output.getSample(0, 700 + chain.getChainLatency().reported),
                          row.dryOutput)
                    << row.name;
            }
        }
}

TEST(AudioChain, UnusableSpecFallsBackTo48kHzAndCapsTheBlockSize)
{
    struct Row
    {
        const char* name;
        double sampleRate;
        int blockSize;
        double expectedRate;
        int expectedMaxBlock;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // A non-finite, zero or negative rate becomes 48 kHz. A block size below 512 (256, -7) yields
    // 512, a huge one is capped at maxPreparedBlockSize, and a usable spec is kept as given.
    const Row rows[] = {
        {"NaNRate", std::nan(""), 256, 48000.0, 512},
        {"InfiniteRate", inf, 1024, 48000.0, 1024},
        {"ZeroRate", 0.0, 512, 48000.0, 512},
        {"NegativeRate", -44100.0, 512, 48000.0, 512},
        {"NegativeBlock", 48000.0, -7, 48000.0, 512},
        {"AbsurdBlock", 48000.0, 1 << 30, 48000.0, AudioChain::maxPreparedBlockSize},
        {"Usable", 96000.0, 700, 96000.0, 700},
    };
    for (const auto& row : rows)
    {
        AudioChain chain;
        chain.prepare({row.sampleRate, row.blockSize, 2}, dryControls());
        EXPECT_EQ(chain.getSampleRate(), row.expectedRate) << row.name;
        EXPECT_EQ(chain.getMaxBlockSize(), row.expectedMaxBlock) << row.name;
        // Only rows that end at 48 kHz go on; there the reported latency is 16, and the dry path
        // must be an exact 16-sample delay from sample 480 on.
        if (row.expectedRate != 48000.0)
            continue;
        EXPECT_EQ(chain.getChainLatency().reported, 16) << row.name;

        const auto input = noise(2, 2000);
        // A single 2000-sample block is larger than the prepared maximum in several rows, so
        // process must also handle blocks beyond that size.
        expectDelayedCopy(processInBlocks(chain, input, 2000, dryControls()), input, 16, 480);
    }
}

struct ResetRow
{
    const char* name;
    double rate;
    test::Path path;
};

// gtest calls this to print a ResetRow, so failures and row names show its name and not raw bytes.
void PrintTo(const ResetRow& row, std::ostream* os)
{
    *os << row.name;
}

class AudioChainReset : public ::testing::TestWithParam<ResetRow>
{};

// Whatever ran before (every path, then a ramp halfway), a reset chain gives the same samples on
// the path as a freshly prepared one.
TEST_P(AudioChainReset, ReturnsToTheStateOfAFreshPrepare)
{
    const auto& row = GetParam();
    auto controlsFor = [](test::Path path) {
        auto controls = effectControls();
        controls.switches = test::switchesFor(path);
        return controls;
    };
    const auto controls = controlsFor(row.path);

    AudioChain used;
    used.prepare({row.rate, 512, 2}, controls);
    int seed = 10;
    // Each use gets new noise through ++seed. The last 200 samples on the row's own path come
    // right after a switch away, so reset arrives in the middle of a fade; at 44.1 kHz a 10 ms
    // fade is 441 samples.
    for (const auto path : {test::Path::buffered, test::Path::dry, test::Path::effect, row.path})
        processInBlocks(used, noise(2, 1200, ++seed), 512, controlsFor(path));
    const auto other = row.path == test::Path::dry ? test::Path::effect : test::Path::dry;
    processInBlocks(used, noise(2, 600, ++seed), 512, controlsFor(other));
    processInBlocks(used, noise(2, 200, ++seed), 512, controls);
    used.reset();

    AudioChain fresh;
    fresh.prepare({row.rate, 512, 2}, controls);

    const auto input = noise(2, 3000, 6);
    // Both chains get the same input (seed 6) and the same controls; any state that reset leaves
    // behind shows up as a sample mismatch.
    expectEqualSamples(processInBlocks(used, input, 512, controls),
                       processInBlocks(fresh, input, 512, controls));
}

INSTANTIATE_TEST_SUITE_P(Rows,
                         AudioChainReset,
                         ::testing::Values(ResetRow{"Effect44k", 44100.0, test::Path::effect},
                                           ResetRow{"Dry48k", 48000.0, test::Path::dry},
                                           ResetRow{"Buffered44k", 44100.0, test::Path::buffered}),
                         test::rowName);

// A model whose output overflows on the loudest input: the slice comes out zeroed where it was not
// finite, and the chain starts the next slice from a full reset.
TEST(AudioChain, NonFiniteOutputIsZeroedAndTheNextSliceStartsAfresh)
{
    // The same one-entry table goes into both chains, so the only difference between them is what
    // used has already processed.
    const test::TableOfOne table("Primary", test::shapeDocument(1, 1, 0, 64.0));
    const auto effect = effectControls();
    AudioChain used;
    used.setModelTable(table.entries);
    used.prepare({48000.0, 512, 2}, effect);
    processInBlocks(used, noise(2, 1500, 2), 512, effect);

    auto overflowing = noise(2, 512, 3);
    // A single 100.0 on channel 0 is the loudest input: that output sample must be 0, and every
    // other sample in the slice must be finite.
    overflowing.setSample(0, 200, 100.0f);
    used.process(overflowing, effect);
    EXPECT_EQ(overflowing.getSample(0, 200), 0.0f);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE(std::isfinite(overflowing.getSample(0, i))) << i;

    AudioChain fresh;
    fresh.setModelTable(table.entries);
    fresh.prepare({48000.0, 512, 2}, effect);
    const auto input = noise(2, 1024, 4);
    expectEqualSamples(processInBlocks(used, input, 512, effect),
                       processInBlocks(fresh, input, 512, effect));
}

TEST(AudioChain, ProcessingAndResetAllocateNothingAfterPrepare)
{
    AudioChain chain;
    auto controls = effectControls();
    chain.prepare({44100.0, 512, 2}, controls);
    auto input = noise(2, 4096);
    // The NaN at sample 5 also runs the cleanup path while the guard is counting.
    input.setSample(0, 5, std::nanf(""));

    // This buffer is allocated before the guard starts, so only allocations inside the loop are
    // counted.
    juce::AudioBuffer<float> block(2, 1500);
    test::AllocationGuard guard;
    // Rounds 0 and 1 run the effect, round 2 turns on buffered bypass, rounds 3 and 4 add the
    // footswitch, and round 5 resets first. Each round runs a 1500-sample block, a 37-sample view
    // and processBypassed.
    for (int round = 0; round < 6; ++round)
    {
        if (round == 2)
            controls.switches.bufferedBypass = true;
        if (round == 3)
            controls.switches.footswitch = true;
        if (round == 5)
            chain.reset();
        for (int channel = 0; channel < 2; ++channel)
            block.copyFrom(channel, 0, input, channel, 0, 1500);
        chain.process(block, controls);
        // The view is built over block's own channel pointers, not over a copy of the samples.
        juce::AudioBuffer<float> small(block.getArrayOfWritePointers(), 2, 0, 37);
        chain.process(small, controls);
        chain.processBypassed(small);
    }
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_EQ(guard.deallocations(), 0u);
}
} // namespace
} // namespace zorvek

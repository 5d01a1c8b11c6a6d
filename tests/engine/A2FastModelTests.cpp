/*
 * Compares the hand-written A2 model with the general WaveNet built from the same document, and
 * checks the A2 model's own behaviour. The behaviour checks cover block splits, prewarm from
 * snapshots, blocks larger than the reset size, empty blocks and processing without allocation.
 * build_a2 goes through the factory and expects the A2 model, while build_general parses the same
 * configuration directly into a general WaveNet. Each comparison resets both models to the same
 * rate and buffer size and feeds them identical input.
 */
#include "model_engine/factory/ModelFactory.h"
#include "model_engine/wavenet/WaveNet.h"
#include "model_engine/wavenet/WaveNetConfig.h"
#include "tests/engine/A2TestDocuments.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace a2_test;

std::unique_ptr<neural::DSP> build_a2(int channels, const std::vector<float>& weights)
{
    auto model = neural::build_model_from_json(document(completed_config(channels), weights));
    // EXPECT rather than ASSERT, so a wrong class is reported but the model is still returned to
    // the test.
    EXPECT_TRUE(is_a2_model(*model));
    return model;
}

std::unique_ptr<neural::DSP> build_general(int channels, const std::vector<float>& weights)
{
    // Parsing directly skips the factory's A2 dispatch, which is why the test can assert that the
    // result is a WaveNet.
    auto config = neural::wavenet::parse_wavenet_config(completed_config(channels), -1.0);
    return config->Create(weights, -1.0);
}

struct SplitCase
{
    const char* name;
    int channels;
    int max_buffer_size;
    std::vector<int> block_sizes;
    bool in_place;
};

void PrintTo(const SplitCase& row, std::ostream* os)
{
    *os << row.name;
}

class A2MatchesGeneralWaveNet : public ::testing::TestWithParam<SplitCase>
{};

// The hand-written model must compute the general WaveNet's function of the same document, through
// its prewarm and across block boundaries, ring wraps and the mirrored tails.
TEST_P(A2MatchesGeneralWaveNet, SameOutputWithinSinglePrecision)
{
    const auto& row = GetParam();
    // The seed differs by channel count: 1242 for 8 channels, 1237 for 3.
    const auto weights = random_weights(weight_count(row.channels), 1234u + row.channels);
    auto a2 = build_a2(row.channels, weights);
    auto general = build_general(row.channels, weights);
    ASSERT_NE(dynamic_cast<neural::wavenet::WaveNet*>(general.get()), nullptr);
    a2->Reset(48000.0, row.max_buffer_size);
    general->Reset(48000.0, row.max_buffer_size);

    const auto input = test_signal(5000, 77u);
    // The general model runs whole max_buffer_size blocks as the reference; only the A2 model gets
    // the row's split and in-place flag.
    const auto expected = run(*general, input, {row.max_buffer_size});
    const auto actual = run(*a2, input, row.block_sizes, row.in_place);
    EXPECT_LT(relative_error(actual, expected), 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    BlockSplits,
    A2MatchesGeneralWaveNet,
    ::testing::Values(SplitCase{"c8_whole_blocks", 8, 512, {512}, false},
                      SplitCase{"c8_single_frames", 8, 512, {1}, false},
                      SplitCase{"c8_small_blocks", 8, 512, {3, 2, 1, 4, 5}, false},
                      SplitCase{"c8_mixed_splits", 8, 512, {37, 512, 64, 1, 200, 13}, false},
                      SplitCase{"c8_in_place", 8, 256, {256, 17, 100}, true},
                      SplitCase{"c8_large_blocks", 8, 2048, {2048, 999}, false},
                      SplitCase{"c8_max_of_one", 8, 1, {1}, false},
                      SplitCase{"c3_whole_blocks", 3, 512, {512}, false},
                      SplitCase{"c3_mixed_splits", 3, 128, {1, 128, 7, 64}, false},
                      SplitCase{"c3_in_place", 3, 64, {64, 5}, true}),
    zorvek::test::rowName);

TEST(A2FastModel, SplitsDoNotChangeTheOutput)
{
    const auto weights = random_weights(weight_count(8), 5u);
    auto whole = build_a2(8, weights);
    auto split = build_a2(8, weights);
    whole->Reset(48000.0, 4096);
    split->Reset(48000.0, 4096);
    const auto input = test_signal(4096, 9u);
    const auto reference = run(*whole, input, {4096});
    // Block sizes growing from 1 to 233 must give the same output as whole 4096 blocks, within
    // 1e-6.
    EXPECT_LT(relative_error(run(*split, input, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233}),
                             reference),
              1e-6);
}

TEST(A2FastModel, SnapshotPrewarmEqualsRunningSilence)
{
    const auto weights = random_weights(weight_count(8), 21u);
    // Warmed twice: the second Reset refills the rings from the snapshots of the first.
    auto restored = build_a2(8, weights);
    restored->Reset(48000.0, 256);
    run(*restored, test_signal(3000, 3u), {256});
    restored->Reset(48000.0, 256);

    auto silent = build_a2(8, weights);
    // Prewarm is disabled, and exactly PrewarmSampleCount zeros are run by hand, as the reference
    // for what the snapshot prewarm must reproduce.
    silent->SetPrewarmOnReset(false);
    silent->Reset(48000.0, 256);
    run(*silent,
        std::vector<double>(static_cast<std::size_t>(restored->PrewarmSampleCount()), 0.0),
        {256});

    const auto input = test_signal(3000, 4u);
    const auto expected = run(*silent, input, {256});
    EXPECT_LT(relative_error(run(*restored, input, {256}), expected), 1e-6);
    EXPECT_EQ(restored->PrewarmSampleCount(), 6347);
}

TEST(A2FastModel, OversizeBlockResizesAndRestartsFromSilence)
{
    const auto weights = random_weights(weight_count(8), 8u);
    auto model = build_a2(8, weights);
    model->Reset(48000.0, 128);
    // After running at 128, the 600-sample block below is larger than the size given to Reset.
    run(*model, test_signal(1000, 1u), {128});

    auto fresh = build_a2(8, weights);
    fresh->SetPrewarmOnReset(false);
    fresh->Reset(48000.0, 600);

    const auto input = test_signal(600, 2u);
    const auto expected = run(*fresh, input, {600});
    // The oversize block must both grow max_buffer_size to 600 and restart from silence, matching
    // a fresh model reset to 600 without prewarm.
    const auto actual = run(*model, input, {600});
    EXPECT_EQ(model->max_buffer_size, 600);
    EXPECT_LT(relative_error(actual, expected), 1e-7);
}

TEST(A2FastModel, EmptyBlockChangesNothing)
{
    const auto weights = random_weights(weight_count(3), 2u);
    auto touched = build_a2(3, weights);
    auto untouched = build_a2(3, weights);
    touched->Reset(48000.0, 64);
    untouched->Reset(48000.0, 64);
    double sentinel = 42.0;
    double* pointer = &sentinel;
    // A zero-length block, in place, must leave the sample untouched.
    touched->Process(&pointer, &pointer, 0);
    EXPECT_EQ(sentinel, 42.0);
    const auto input = test_signal(200, 5u);
    // Exact equality on later output shows the empty block left the model's state unchanged as
    // well.
    EXPECT_EQ(run(*touched, input, {64}), run(*untouched, input, {64}));
}

TEST(A2FastModel, ProcessAllocatesNothingUpToTheMaximumBlock)
{
    for (const int channels : {8, 3})
    {
        auto model = build_a2(channels, random_weights(weight_count(channels), 6u));
        model->Reset(48000.0, 512);
        std::vector<double> buffer = test_signal(512, 7u);
        double* channel = buffer.data();
        // Allocations are counted from here on; every block size stays within the 512 passed to
        // Reset and is processed in place.
        zorvek::test::AllocationGuard guard;
        for (const int n : {512, 1, 7, 64, 511, 512})
            model->Process(&channel, &channel, n);
        EXPECT_EQ(guard.allocations(), 0u) << channels << " channels";
    }
}
} // namespace

/*
 * Checks the Conv1D layer against a direct-loop reference convolution, feeding one signal in many
 * block splits, so the history carried between Process calls must give the same result as a single
 * pass. Further tests trace an impulse through dilated taps and check weight counts for grouped
 * and depthwise shapes. They also check the constructor's error messages, short weight lists, the
 * history snapshot, and that Process allocates nothing once SetMaxBufferSize has been called.
 * Every layer is built by makeLayer, which also checks that SetWeights used up the whole weight
 * list.
 */
#include "model_engine/layers/Conv1D.h"
#include "tests/engine/ConvolutionReference.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
using neural::Conv1D;
using neural::WeightCursor;
using neural::test::ConvShape;
using zorvek::test::thrownMessage;

// Builds a layer and loads it from the flat list. The AtEnd expectation catches a layer that reads
// fewer values than the list holds, while reading too many throws WeightUnderrun, as the
// short-list test shows.
Conv1D makeLayer(const ConvShape& shape, const std::vector<float>& weights)
{
    Conv1D layer(shape.in, shape.out, shape.kernel, shape.bias, shape.dilation, shape.groups);
    WeightCursor cursor(weights);
    layer.SetWeights(cursor);
    EXPECT_TRUE(cursor.AtEnd()) << "the layer read " << cursor.Used() << " of " << weights.size();
    return layer;
}

/** Runs the whole signal through the layer in blocks of the given sizes (cycled). */
Eigen::MatrixXf runInBlocks(Conv1D& layer, const Eigen::MatrixXf& x, const std::vector<int>& sizes)
{
    // Each block's output is copied out right after its Process call, and only the first n columns
    // of GetOutput belong to that block.
    Eigen::MatrixXf y(layer.GetOutChannels(), x.cols());
    int start = 0;
    // The sizes cycle until the signal runs out, and the last block is cut to what is left. With
    // {37, 1, 13, 36, 2} on 300 frames, three rounds cover 267 frames and the next block shrinks
    // from 37 to 33.
    for (std::size_t i = 0; start < x.cols(); ++i)
    {
        const int n = std::min<int>(sizes[i % sizes.size()], static_cast<int>(x.cols()) - start);
        layer.Process(x.middleCols(start, n), n);
        y.middleCols(start, n) = layer.GetOutput().leftCols(n);
        start += n;
    }
    return y;
}

class Conv1DAgainstReference : public testing::TestWithParam<ConvShape>
{};

TEST_P(Conv1DAgainstReference, MatchesTheDirectLoopForAnyBlockSplit)
{
    const ConvShape shape = GetParam();
    const auto weights = neural::test::randomValues(neural::test::weightCount(shape), 7);
    const Eigen::MatrixXf x = neural::test::randomSignal(shape.in, 300, 11);
    const Eigen::MatrixXf expected = neural::test::referenceConvolution(shape, weights, x);

    Conv1D layer = makeLayer(shape, weights);
    ASSERT_EQ(layer.GetNumWeights(), static_cast<long>(weights.size()));
    EXPECT_EQ(layer.IsDepthwise(), neural::test::isDepthwise(shape));

    // Each split's maximum is at least every block size in it, so no block exceeds the size the
    // layer was prepared for.
    struct Split
    {
        int maxBufferSize;
        std::vector<int> sizes;
    };
    // Small maxima force many rewinds of the history ring; odd sizes leave ragged ends.
    for (const Split& split :
         {Split{300, {300}}, Split{1, {1}}, Split{37, {37, 1, 13, 36, 2}}, Split{64, {5, 64, 17}}})
    {
        // One layer serves all four splits. Each comparison against the zero-history reference
        // therefore relies on SetMaxBufferSize leaving no history from the previous split.
        layer.SetMaxBufferSize(split.maxBufferSize);
        const Eigen::MatrixXf y = runInBlocks(layer, x, split.sizes);
        // isApprox is relative and fails when both sides are near zero, so an absolute error below
        // 1e-5 is accepted as well.
        EXPECT_TRUE(y.isApprox(expected, 1e-5f) || (y - expected).cwiseAbs().maxCoeff() < 1e-5f)
            << "max " << split.maxBufferSize << ", largest error "
            << (y - expected).cwiseAbs().maxCoeff();
    }
}

// Fields are in, out, kernel, dilation, groups, bias. The shapes include depthwise ones (in == out
// == groups) and dilation 0, where every tap reads the current frame. They also include a
// look-back of (6 - 1) × 64 = 320 frames, longer than the 300-frame signal.
INSTANTIATE_TEST_SUITE_P(Shapes,
                         Conv1DAgainstReference,
                         testing::Values(ConvShape{1, 1, 3, 2, 1, false},
                                         ConvShape{3, 5, 3, 1, 1, true},
                                         ConvShape{2, 2, 1, 1, 1, true},
                                         ConvShape{4, 4, 3, 2, 4, true},
                                         ConvShape{4, 4, 2, 5, 4, false},
                                         ConvShape{6, 4, 2, 3, 2, true},
                                         ConvShape{8, 8, 4, 8, 2, true},
                                         ConvShape{4, 8, 3, 1, 4, false},
                                         ConvShape{2, 3, 3, 0, 1, true},
                                         ConvShape{16, 16, 6, 64, 1, true},
                                         // Two 8-wide, three 4-wide and scalar output rows, and
                                         // a shape without a fixed-size kernel.
                                         ConvShape{8, 16, 3, 7, 1, true},
                                         ConvShape{12, 12, 2, 3, 1, false},
                                         ConvShape{3, 6, 6, 41, 1, true},
                                         ConvShape{5, 7, 2, 1, 1, true},
                                         // A single output row: the head's dot products.
                                         ConvShape{8, 1, 16, 1, 1, true},
                                         ConvShape{16, 1, 3, 5, 1, false},
                                         ConvShape{12, 1, 2, 3, 1, true}),
                         [](const testing::TestParamInfo<ConvShape>& case_) {
                             return neural::test::shapeName(case_.param, true);
                         });

// Three unit taps at dilation 2 read frames t, t - 2 and t - 4, so a lone 1 followed by zeros
// shows up at outputs 0, 2 and 4 and nowhere else, one frame per call.
TEST(Conv1D, ImpulseReappearsAtEachDilatedTap)
{
    Conv1D layer = makeLayer({1, 1, 3, 2, 1, false}, {1.0f, 1.0f, 1.0f});
    layer.SetMaxBufferSize(1);
    std::vector<float> seen;
    for (float value : {1.0f, 0.0f, 0.0f, 0.0f, 0.0f})
    {
        Eigen::MatrixXf frame(1, 1);
        frame(0, 0) = value;
        layer.Process(frame, 1);
        seen.push_back(layer.GetOutput()(0, 0));
    }
    EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f, 1.0f}));
}

TEST(Conv1D, ReadsGroupedAndDepthwiseWeightCounts)
{
    // Depthwise: 4 channels × 3 taps plus 4 biases = 16. Grouped: 2 groups × 2 outputs × 3 inputs
    // per group × 5 taps = 60, plus 4 biases only when bias is on.
    EXPECT_EQ(Conv1D(4, 4, 3, true, 1, 4).GetNumWeights(), 4 * 3 + 4);
    EXPECT_EQ(Conv1D(6, 4, 5, true, 1, 2).GetNumWeights(), 2 * 2 * 3 * 5 + 4);
    EXPECT_EQ(Conv1D(6, 4, 5, false, 1, 2).GetNumWeights(), 2 * 2 * 3 * 5);
}

TEST(Conv1D, ShortWeightListThrowsWithoutReadingPastItsEnd)
{
    Conv1D layer(2, 2, 3, true, 1, 1);
    // This shape needs 2 × 2 × 3 + 2 = 14 values and is given 13. Used() staying 0 shows the count
    // is checked before any value is taken.
    const std::vector<float> weights(static_cast<std::size_t>(layer.GetNumWeights()) - 1, 1.0f);
    WeightCursor cursor(weights);
    EXPECT_THROW(layer.SetWeights(cursor), neural::WeightUnderrun);
    EXPECT_EQ(cursor.Used(), 0u);
}

TEST(Conv1D, RefusesShapesThatCannotBeBuilt)
{
    struct Row
    {
        int in, out, kernel, dilation, groups;
        const char* message;
    };
    // Each row breaks one rule, and the message must match exactly, including the values quoted in
    // it. Dilation 0 does not appear because it is a valid shape in the reference tests.
    const Row rows[] = {
        {6, 3, 2, 1, 2, "out_channels (3) must be divisible by numGroups (2)"},
        {5, 4, 2, 1, 2, "in_channels (5) must be divisible by numGroups (2)"},
        {4, 4, 2, 1, 0, "groups (0) must be at least 1"},
        {4, 4, 2, 1, -2, "groups (-2) must be at least 1"},
        {4, 4, 0, 1, 1, "kernel_size (0) must be at least 1"},
        {4, 4, 2, -1, 1, "dilation (-1) must not be negative"},
        {-4, 4, 2, 1, 1, "in_channels (-4) must not be negative"},
        {4, -1, 2, 1, 1, "out_channels (-1) must not be negative"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(thrownMessage<std::runtime_error>([&] {
                      Conv1D layer(row.in, row.out, row.kernel, true, row.dilation, row.groups);
                  }),
                  row.message);
}

TEST(Conv1D, RestoredSnapshotActsLikeAConstantInputForEver)
{
    // Kernel 4 at dilation 3 looks back (4 - 1) × 3 = 9 frames.
    const ConvShape shape{3, 2, 4, 3, 1, true};
    const auto weights = neural::test::randomValues(neural::test::weightCount(shape), 3);
    Conv1D layer = makeLayer(shape, weights);
    layer.SetMaxBufferSize(16);

    Eigen::MatrixXf x = neural::test::randomSignal(3, 10, 5);
    Eigen::VectorXf last(3);
    last << 0.25f, -0.5f, 0.75f;
    // The last frame is set to a known value so the snapshot taken right after this block holds
    // it.
    x.col(9) = last;
    layer.Process(x, 10);
    EXPECT_FALSE(layer.HasHistorySnapshot());
    layer.TakeHistorySnapshot();
    EXPECT_TRUE(layer.HasHistorySnapshot());

    // Disturb the history, then restore: the next output is the steady response to `last`.
    layer.Process(neural::test::randomSignal(3, 16, 9), 16);
    // After the restore, one frame of `last` must give the same output as 16 constant frames fed
    // to a fresh layer, whose look-back by then holds nothing but `last`. Only the first column of
    // `constant` is used here.
    layer.RestoreHistorySnapshot();
    Eigen::MatrixXf constant = last.replicate(1, 16);
    layer.Process(constant, 1);
    const Eigen::VectorXf restored = layer.GetOutput().col(0);

    Conv1D reference = makeLayer(shape, weights);
    reference.SetMaxBufferSize(16);
    reference.Process(constant, 16); // 16 frames cover the 9-frame look-back
    EXPECT_TRUE(restored.isApprox(reference.GetOutput().col(15), 1e-6f));

    // Loading weights again drops the snapshot.
    WeightCursor again(weights);
    layer.SetWeights(again);
    EXPECT_FALSE(layer.HasHistorySnapshot());
}

// Layers and signals are built before the guard, so only Process is counted. The shapes cover
// dense, depthwise, unbiased grouped and 64-channel layers, and n runs from 4096 down to 1,
// returning to the maximum after smaller blocks.
TEST(Conv1D, ProcessAllocatesNothingOnceSized)
{
    for (const ConvShape& shape : {ConvShape{16, 16, 3, 8, 1, true},
                                   ConvShape{8, 8, 3, 2, 8, true},
                                   ConvShape{8, 4, 2, 1, 2, false},
                                   ConvShape{64, 64, 3, 1, 1, true}})
    {
        Conv1D layer =
            makeLayer(shape, neural::test::randomValues(neural::test::weightCount(shape), 1));
        layer.SetMaxBufferSize(4096);
        const Eigen::MatrixXf x = neural::test::randomSignal(shape.in, 4096, 2);
        zorvek::test::AllocationGuard guard;
        for (int n : {4096, 1, 511, 64, 4096, 3})
            layer.Process(x, n);
        EXPECT_EQ(guard.allocations(), 0u) << shape.in << "x" << shape.out;
    }
}
} // namespace

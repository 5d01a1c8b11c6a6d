/*
 * Tests the DSP base class and its Buffer subclass through two small models that override Process.
 * CountingModel records each call Prewarm makes, and HistoryModel outputs the input from
 * receptive_field frames back in the Buffer history, which makes it a pure delay. The DSP tests
 * cover channel count checks, the base Process copy, how Prewarm splits its sample count into
 * blocks, and what Reset stores and when it prewarms. They also check that a repeated Reset or
 * Prewarm at an unchanged or smaller size allocates nothing, and the Buffer tests trace how the
 * history is laid out, grows and rewinds.
 */
#include "model_engine/dsp/Buffer.h"
#include "model_engine/dsp/DSP.h"
#include "tests/support/AllocationGuard.h"
#include "tests/support/ThrownMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace
{
using zorvek::test::thrownMessage;
/** A DSP with memory: counts the Process calls Prewarm makes. */
class CountingModel : public neural::DSP
{
public:
    CountingModel(int in, int out, int prewarmSamples)
        : neural::DSP(in, out, 48000.0)
        , samples(prewarmSamples)
    {}
    int PrewarmSampleCount() const override { return samples; }
    // Records each call's frame count, then lets the base class copy input to output.
    void Process(double** input, double** output, int num_frames) override
    {
        ++calls;
        framesSeen.push_back(num_frames);
        neural::DSP::Process(input, output, num_frames);
    }

    int samples;
    int calls = 0;
    std::vector<int> framesSeen;
};

/** Exposes the history of a Buffer model for inspection. */
class HistoryModel : public neural::Buffer
{
public:
    HistoryModel(int in, int receptiveField)
        : neural::Buffer(in, 1, receptiveField, -1.0)
    {}
    // UpdateBuffers places the block at input_buffer_offset, rewinding first when it would run
    // past the end. Each output sample is the input receptive_field frames earlier. The offset is
    // advanced only after the reads, so the next block lands right behind this one.
    void Process(double** input, double** output, int num_frames) override
    {
        UpdateBuffers(input, num_frames);
        for (int j = 0; j < num_frames; ++j)
            output[0][j] =
                input_buffers[0]
                             [static_cast<std::size_t>(input_buffer_offset + j - receptive_field)];
        input_buffer_offset += num_frames;
    }
};

TEST(DSP, RejectsChannelCountsBelowOne)
{
    for (const auto& [in, out] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-3, 2}})
        EXPECT_EQ(thrownMessage<std::runtime_error>([&] { neural::DSP model(in, out, 48000.0); }),
                  "Channel counts must be positive")
            << in << " x " << out;
}

// Channels present on both sides are copied and extra outputs are set to zero. oneToTwo is given
// both input pointers but reads only the first.
TEST(DSP, BaseProcessCopiesSharedChannelsAndZeroesTheRest)
{
    std::vector<double> a{1.0, 2.0, 3.0};
    std::vector<double> b{4.0, 5.0, 6.0};
    std::vector<double> outA(3, 9.0);
    std::vector<double> outB(3, 9.0);

    neural::DSP twoToOne(2, 1, -1.0);
    double* inputs[] = {a.data(), b.data()};
    double* oneOutput[] = {outA.data()};
    twoToOne.Process(inputs, oneOutput, 3);
    EXPECT_EQ(outA, a);

    neural::DSP oneToTwo(1, 2, -1.0);
    double* twoOutputs[] = {outA.data(), outB.data()};
    oneToTwo.Process(inputs, twoOutputs, 3);
    EXPECT_EQ(outA, a);
    EXPECT_EQ(outB, std::vector<double>(3, 0.0));
    EXPECT_EQ(b, (std::vector<double>{4.0, 5.0, 6.0})) << "the input must stay unchanged";
}

TEST(DSP, PrewarmOfAnUnsizedModelSizesItFor4096Frames)
{
    // With no size set, Prewarm sizes the model for 4096 frames, and a count of 0 leads to no
    // Process call.
    CountingModel model(1, 1, 0);
    model.Prewarm();
    EXPECT_EQ(model.max_buffer_size, 4096);
    EXPECT_EQ(model.calls, 0);
}

TEST(DSP, PrewarmFeedsWholeBlocksUntilTheCountIsReached)
{
    struct Row
    {
        int maxBufferSize;
        int expectedCalls;
        int expectedFrames;
    };
    // Prewarm calls Process with whole blocks of the maximum size until 1000 samples are covered.
    // A maximum of 512 takes two calls, 1024 frames in all, and a maximum of 1 takes 1000 calls.
    // Maxima of 1000 and 3000 each take one block, even if it overshoots the count.
    for (const Row row :
         {Row{512, 2, 512}, Row{1, 1000, 1}, Row{1000, 1, 1000}, Row{3000, 1, 3000}})
    {
        CountingModel model(1, 1, 1000);
        model.SetMaxBufferSize(row.maxBufferSize);
        model.Prewarm();
        EXPECT_EQ(model.calls, row.expectedCalls) << "max " << row.maxBufferSize;
        for (int frames : model.framesSeen)
            EXPECT_EQ(frames, row.expectedFrames);
    }
}

TEST(DSP, ResetStoresTheRateSizesAndPrewarmsOnlyWhenAsked)
{
    CountingModel model(1, 1, 100);
    model.SetPrewarmOnReset(false);
    // Reset stores the external rate and size but skips Prewarm while it is turned off.
    model.Reset(44100.0, 64);
    EXPECT_TRUE(model.has_external_sample_rate);
    EXPECT_EQ(model.external_sample_rate, 44100.0);
    EXPECT_EQ(model.max_buffer_size, 64);
    EXPECT_EQ(model.calls, 0);

    model.SetPrewarmOnReset(true);
    model.Reset(48000.0, 64);
    // 100 samples in blocks of 64 take two calls.
    EXPECT_EQ(model.calls, 2);
}

TEST(DSP, PrewarmAtAnUnchangedSizeAllocatesNothing)
{
    // Silence in, and distinct output channels.
    class SilenceCheck : public neural::DSP
    {
    public:
        SilenceCheck()
            : neural::DSP(2, 3, 48000.0)
        {}
        int PrewarmSampleCount() const override { return 1000; }
        // silent records that Prewarm feeds zeros. Each output channel c is filled with c, so
        // channels 0 and 1 read back 0 and 1 only when they do not share storage.
        void Process(double** input, double** output, int num_frames) override
        {
            for (int i = 0; i < num_frames; ++i)
            {
                silent = silent && input[0][i] == 0.0 && input[1][i] == 0.0;
                for (int c = 0; c < out_channels; ++c)
                    output[c][i] = c;
            }
            distinct = distinct && output[0][0] == 0.0 && output[1][0] == 1.0;
        }
        bool silent = true;
        bool distinct = true;
    };
    SilenceCheck model;
    model.Reset(48000.0, 64); // the first Reset at a size may allocate

    zorvek::test::AllocationGuard guard;
    model.Reset(48000.0, 64);
    model.Reset(48000.0, 17); // a smaller block fits the blocks kept
    model.Prewarm();
    EXPECT_EQ(guard.allocations(), 0u);
    EXPECT_TRUE(model.silent);
    EXPECT_TRUE(model.distinct);
}

TEST(DSP, FreshModelCarriesNoMetadata)
{
    neural::DSP model(1, 1, -1.0);
    EXPECT_FALSE(model.has_loudness);
    EXPECT_FALSE(model.has_input_level);
    EXPECT_FALSE(model.has_output_level);
    EXPECT_FALSE(model.has_external_sample_rate);
    EXPECT_EQ(model.expected_sample_rate, -1.0);
    EXPECT_TRUE(model.prewarm_on_reset);
    EXPECT_FALSE(model.AdaptsToSampleRate());
}

TEST(Buffer, HistoriesStartAt32ReceptiveFieldsAndGrowToAPowerOfTwo)
{
    // A receptive field of 100 gives histories of 32 × 100 = 3200 samples. Writing starts at
    // offset 100, after the zeroed look-back.
    HistoryModel model(2, 100);
    ASSERT_EQ(model.input_buffers.size(), 2u);
    EXPECT_EQ(model.input_buffers[0].size(), 3200u);
    EXPECT_EQ(model.input_buffer_offset, 100);

    std::vector<double> block(128, 0.5);
    double* inputs[] = {block.data(), block.data()};
    // A 128-frame block would fit at 100..227, yet each history comes back 8192 long. The block
    // still sits at 100..227 with zeros on both sides, and the history holds floats although the
    // input is double.
    model.UpdateBuffers(inputs, 128);
    for (const auto& history : model.input_buffers)
    {
        ASSERT_EQ(history.size(), 8192u);
        EXPECT_EQ(history[99], 0.0f);
        EXPECT_EQ(history[100], 0.5f);
        EXPECT_EQ(history[227], 0.5f);
        EXPECT_EQ(history[228], 0.0f);
    }
    ASSERT_EQ(model.output_buffers.size(), 1u);
    // The one output channel gets a zeroed buffer the size of the block.
    EXPECT_EQ(model.output_buffers[0], std::vector<float>(128, 0.0f));
}

TEST(Buffer, ABlockPastTheEndRewindsTheLookBackToTheFront)
{
    // A receptive field of 4 gives a 128-sample history. The offset is placed two short of the
    // end, and the four look-back samples are marked 1 to 4.
    HistoryModel model(1, 4);
    auto& history = model.input_buffers[0];
    ASSERT_EQ(history.size(), 128u);
    model.input_buffer_offset = 126;
    for (int k = 0; k < 4; ++k)
        history[static_cast<std::size_t>(122 + k)] = static_cast<float>(k + 1);

    std::vector<double> block{7.0, 8.0, 9.0};
    double* inputs[] = {block.data()};
    model.UpdateBuffers(inputs, 3); // 126 + 3 > 128: exactly one rewind, no growth

    ASSERT_EQ(history.size(), 128u);
    // The rewind copies the four look-back samples to the front and writes the block right after
    // them, leaving the offset at the receptive field, 4.
    EXPECT_EQ(model.input_buffer_offset, 4);
    const std::vector<float> front(history.begin(), history.begin() + 7);
    EXPECT_EQ(front, (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 7.0f, 8.0f, 9.0f}));
}

TEST(Buffer, OutputThroughTheLookBackIsTheSameForAnyBlockSplit)
{
    // Reads the sample receptive_field frames back: a pure delay, whatever the block sizes.
    std::vector<double> signal(700);
    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<double>(i + 1);

    // Block sizes from 1 up to the whole 700 frames must give the same delayed signal, and the
    // first five outputs read the zeroed look-back.
    for (int blockSize : {1, 7, 64, 700})
    {
        HistoryModel model(1, 5);
        std::vector<double> out(signal.size());
        for (std::size_t start = 0; start < signal.size();
             start += static_cast<std::size_t>(blockSize))
        {
            const int n = static_cast<int>(
                std::min<std::size_t>(static_cast<std::size_t>(blockSize), signal.size() - start));
            double* inputs[] = {signal.data() + start};
            double* outputs[] = {out.data() + start};
            model.Process(inputs, outputs, n);
        }
        for (std::size_t i = 0; i < signal.size(); ++i)
            ASSERT_EQ(out[i], i < 5 ? 0.0 : signal[i - 5]) << "block " << blockSize << " at " << i;
    }
}
} // namespace

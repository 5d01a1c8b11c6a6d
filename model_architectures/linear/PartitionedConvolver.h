#pragma once

#include "model_architectures/linear/RealFFT.h"

#include <cstdint>
#include <vector>

namespace neural::linear
{
/** Which input, impulse response and output one channel pair of a Linear model uses. */
struct ChannelPair
{
    int input = 0;
    int impulse_response = 0;
    int output = 0;
};

/** A half spectrum of N + 1 bins, real parts apart from imaginary parts. */
struct SplitSpectrum
{
    std::vector<float> re;
    std::vector<float> im;
};

/** Zero-latency non-uniformly partitioned FFT convolution: the first head_length taps are applied
    directly, the rest by stages of equal FFT blocks whose length doubles up to a largest partition.
    The products of every stage but the first are spread over the N frames after its block.

    A block is processed in runs of frames that end where some stage completes a block, so that the
    head, the output ring and the stages' input work on whole runs rather than frame by frame.
    Spectra are kept split (real parts, then imaginary parts) for the vector multiply-adds. */
class PartitionedConvolver
{
public:
    /** Builds the stages for impulse responses of receptive_field taps and fills head_blocks (the
        first head_length taps of each response, reversed). Allocates. [message thread] */
    PartitionedConvolver(const std::vector<std::vector<float>>& impulse_responses,
                         int receptive_field,
                         int head_length,
                         int largest_partition,
                         std::vector<ChannelPair> pairs,
                         std::vector<std::vector<float>>& head_blocks);

    /** Adds every pair's convolution output for frames 0 .. frames - 1 into
        output[pair.output]; the input sample of each channel at frame n is
        input_buffers[channel][position + n], with head_length - 1 samples of history before it.
        Allocates nothing. [audio thread] */
    void Process(const std::vector<std::vector<float>>& input_buffers,
                 int position,
                 double** output,
                 int frames) noexcept;

    /** One stage's layout, for inspection: (first tap, block length, block count). */
    struct Layout
    {
        int first_tap;
        int block_length;
        int block_count;
    };
    std::vector<Layout> StageLayout() const;
    int OutputRingLength() const noexcept { return output_ring_length; }
    int HeadLength() const noexcept { return head_length; }

private:
    struct StageChannelState
    {
        std::vector<float> input_block;
        std::vector<SplitSpectrum> input_spectra;
        SplitSpectrum accumulator;
        std::vector<float> block_output;
        int fill_position = 0;
        int write_slot = 0;
        int newest_slot = 0;
        std::uint64_t work_done = 0;
        int work_budget = 0;
        std::int64_t block_start = 0;
        bool pending = false;
    };

    struct ConvolutionStage
    {
        /** Real transforms of 2N points; the impulse spectra carry the inverse's 1 / 2N. */
        RealFFT fft;
        int first_tap = 0;
        int block_length = 0;
        int fft_length = 0;
        int bin_count = 0;
        int block_count = 0;
        bool is_first = false;
        // [impulse response][block]
        std::vector<std::vector<SplitSpectrum>> impulse_spectra;
        std::vector<StageChannelState> channel_states;
    };

    /** Does the products that frames frames of the spreading would do, and when the block's are
        all done, its inverse transform and overlap-add into the output ring. */
    void
    SpreadWork(ConvolutionStage& stage, StageChannelState& state, int pair, int frames) noexcept;
    /** Appends frames input samples to the stage's block; when it completes, transforms it and
        starts its work, which the first stage finishes at once. */
    void Feed(ConvolutionStage& stage,
              StageChannelState& state,
              int pair,
              const float* samples,
              int frames,
              std::int64_t last_frame) noexcept;
    void AddRing(int pair, const float* values, std::int64_t start, int count) noexcept;

    int head_length;
    int output_ring_length = 0;
    std::int64_t sample_counter = 0;
    std::vector<ConvolutionStage> stages;
    std::vector<std::vector<float>> output_rings;
    std::vector<ChannelPair> channel_pairs;
    const std::vector<std::vector<float>>& head_blocks;
};
} // namespace neural::linear

#pragma once

#include <complex>
#include <cstdint>
#include <unsupported/Eigen/FFT>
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

/** Zero-latency uniform-partitioned FFT convolution: the first head_length taps are applied
    directly, the rest by stages of equal FFT blocks whose length doubles up to a largest partition.
    The products of every stage but the first are spread over the N frames after its block. */
class PartitionedConvolver
{
public:
    using Complex = std::complex<float>;

    /** Builds the stages for impulse responses of receptive_field taps and fills head_blocks (the
        first head_length taps of each response, reversed). Allocates; runs every transform once so
        that Process allocates nothing. [message thread] */
    PartitionedConvolver(const std::vector<std::vector<float>>& impulse_responses,
                         int receptive_field,
                         int head_length,
                         int largest_partition,
                         std::vector<ChannelPair> pairs,
                         std::vector<std::vector<float>>& head_blocks);

    /** Adds every pair's convolution output for one frame into output[pair.output][frame]; the
        current input sample of each channel is input_buffers[channel][position]. Allocates nothing.
        [audio thread] */
    void ProcessFrame(const std::vector<std::vector<float>>& input_buffers,
                      int position,
                      double** output,
                      int frame) noexcept;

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
        std::vector<std::vector<Complex>> input_spectra;
        std::vector<Complex> accumulator;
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
        Eigen::FFT<float> fft;
        int first_tap = 0;
        int block_length = 0;
        int fft_length = 0;
        int bin_count = 0;
        int block_count = 0;
        bool is_first = false;
        // [impulse response][block][bin]
        std::vector<std::vector<std::vector<Complex>>> impulse_spectra;
        std::vector<StageChannelState> channel_states;
    };

    void SpreadWork(ConvolutionStage& stage, StageChannelState& state, int pair) noexcept;
    void Feed(ConvolutionStage& stage, StageChannelState& state, int pair, float sample) noexcept;

    int head_length;
    int output_ring_length = 0;
    std::int64_t sample_counter = 0;
    std::vector<ConvolutionStage> stages;
    std::vector<std::vector<float>> output_rings;
    std::vector<ChannelPair> channel_pairs;
    const std::vector<std::vector<float>>& head_blocks;
};
} // namespace neural::linear

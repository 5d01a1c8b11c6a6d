#include "linear/PartitionedConvolver.h"

#include <algorithm>

namespace neural::linear
{
PartitionedConvolver::PartitionedConvolver(const std::vector<std::vector<float>>& impulse_responses,
                                           int receptive_field,
                                           int head_length_,
                                           int largest_partition,
                                           std::vector<ChannelPair> pairs,
                                           std::vector<std::vector<float>>& head_blocks_)
    : head_length(head_length_)
    , channel_pairs(std::move(pairs))
    , head_blocks(head_blocks_)
{
    head_blocks_.assign(impulse_responses.size(),
                        std::vector<float>(static_cast<std::size_t>(head_length)));
    for (std::size_t r = 0; r < impulse_responses.size(); ++r)
        for (int k = 0; k < head_length; ++k)
            head_blocks_[r][static_cast<std::size_t>(k)] =
                impulse_responses[r][static_cast<std::size_t>(head_length - 1 - k)];

    // Stage layout: three head-sized blocks, then two of each doubling size, then the rest at the
    // largest partition. Every later stage then starts at twice its block length.
    // 64-bit offset: the last stage may end up to one block past the largest receptive field.
    std::int64_t offset = head_length;
    int size = head_length;
    std::size_t stageCount = 0;
    std::vector<Layout> layout;
    while (offset < receptive_field && size > 0)
    {
        const std::int64_t remaining = receptive_field - offset;
        auto count = static_cast<int>((remaining + size - 1) / size);
        if (layout.empty())
            count = std::min(count, 3);
        else if (size < largest_partition)
            count = std::min(count, 2);
        layout.push_back({static_cast<int>(offset), size, count});
        offset += static_cast<std::int64_t>(count) * size;
        if (size < largest_partition)
            size = std::min(2 * size, largest_partition);
        ++stageCount;
    }

    stages = std::vector<ConvolutionStage>(stageCount);
    int largestBlock = head_length;
    std::vector<float> padded;
    for (std::size_t i = 0; i < stageCount; ++i)
    {
        auto& stage = stages[i];
        const int n = layout[i].block_length;
        stage.fft.SetFlag(Eigen::FFT<float>::HalfSpectrum);
        stage.first_tap = layout[i].first_tap;
        stage.block_length = n;
        stage.fft_length = 2 * n;
        stage.bin_count = n + 1;
        stage.block_count = layout[i].block_count;
        stage.is_first = i == 0;
        largestBlock = std::max(largestBlock, n);

        const auto fftSize = static_cast<std::size_t>(2 * n);
        const auto bins = static_cast<std::size_t>(n + 1);
        padded.assign(fftSize, 0.0f);
        stage.impulse_spectra.resize(impulse_responses.size());
        for (std::size_t r = 0; r < impulse_responses.size(); ++r)
        {
            stage.impulse_spectra[r].assign(static_cast<std::size_t>(stage.block_count),
                                            std::vector<Complex>(bins));
            for (int b = 0; b < stage.block_count; ++b)
            {
                std::fill(padded.begin(), padded.end(), 0.0f);
                for (int t = 0; t < n; ++t)
                {
                    const long tap =
                        static_cast<long>(stage.first_tap) + static_cast<long>(b) * n + t;
                    if (tap < receptive_field)
                        padded[static_cast<std::size_t>(t)] =
                            impulse_responses[r][static_cast<std::size_t>(tap)];
                }
                stage.fft.fwd(stage.impulse_spectra[r][static_cast<std::size_t>(b)].data(),
                              padded.data(),
                              stage.fft_length);
            }
        }

        stage.channel_states.resize(channel_pairs.size());
        for (auto& state : stage.channel_states)
        {
            state.input_block.assign(fftSize, 0.0f);
            state.input_spectra.assign(static_cast<std::size_t>(stage.block_count),
                                       std::vector<Complex>(bins));
            state.accumulator.assign(bins, Complex{});
            state.block_output.assign(fftSize, 0.0f);
            state.fill_position = stage.is_first ? 0 : n / 2;
        }

        // Run both directions once: the transform object builds its plans and scratch on first use.
        std::vector<Complex> spectrum(bins);
        padded.assign(fftSize, 0.0f);
        stage.fft.fwd(spectrum.data(), padded.data(), stage.fft_length);
        stage.fft.inv(padded.data(), spectrum.data(), stage.fft_length);
    }

    output_ring_length = 4 * largestBlock;
    output_rings.assign(channel_pairs.size(),
                        std::vector<float>(static_cast<std::size_t>(output_ring_length), 0.0f));
}

std::vector<PartitionedConvolver::Layout> PartitionedConvolver::StageLayout() const
{
    std::vector<Layout> layout;
    for (const auto& stage : stages)
        layout.push_back({stage.first_tap, stage.block_length, stage.block_count});
    return layout;
}

void PartitionedConvolver::SpreadWork(ConvolutionStage& stage,
                                      StageChannelState& state,
                                      int pair) noexcept
{
    const auto bins = static_cast<std::uint64_t>(stage.bin_count);
    const std::uint64_t total = static_cast<std::uint64_t>(stage.block_count) * bins;
    const auto budget = static_cast<std::uint64_t>(std::max(state.work_budget, 1));
    const std::uint64_t remaining = total - state.work_done;
    const std::uint64_t target =
        std::min(total, state.work_done + (remaining + budget - 1) / budget);
    const auto& spectra = stage.impulse_spectra[static_cast<std::size_t>(
        channel_pairs[static_cast<std::size_t>(pair)].impulse_response)];

    while (state.work_done < target)
    {
        const auto block = static_cast<int>(state.work_done / bins);
        const auto bin = static_cast<std::size_t>(state.work_done % bins);
        int slot = state.newest_slot - block;
        if (slot < 0)
            slot += stage.block_count;
        state.accumulator[bin] += state.input_spectra[static_cast<std::size_t>(slot)][bin]
                                  * spectra[static_cast<std::size_t>(block)][bin];
        ++state.work_done;
    }
    --state.work_budget;

    if (state.work_done == total)
    {
        stage.fft.inv(state.block_output.data(), state.accumulator.data(), stage.fft_length);
        auto& ring = output_rings[static_cast<std::size_t>(pair)];
        const std::int64_t start = state.block_start + stage.first_tap;
        for (int c = 0; c < stage.fft_length - 1; ++c)
            ring[static_cast<std::size_t>((start + c) % output_ring_length)] +=
                state.block_output[static_cast<std::size_t>(c)];
        state.pending = false;
    }
}

void PartitionedConvolver::Feed(ConvolutionStage& stage,
                                StageChannelState& state,
                                int pair,
                                float sample) noexcept
{
    state.input_block[static_cast<std::size_t>(state.fill_position)] = sample;
    if (++state.fill_position < stage.block_length)
        return;

    state.newest_slot = state.write_slot;
    stage.fft.fwd(state.input_spectra[static_cast<std::size_t>(state.newest_slot)].data(),
                  state.input_block.data(),
                  stage.fft_length);
    std::fill(state.accumulator.begin(), state.accumulator.end(), Complex{});
    state.work_done = 0;
    state.work_budget = stage.is_first ? 1 : stage.block_length;
    state.block_start = sample_counter - stage.block_length + 1;
    state.pending = true;
    state.write_slot = (state.write_slot + 1) % stage.block_count;
    std::fill_n(state.input_block.begin(), stage.block_length, 0.0f);
    if (stage.is_first)
        SpreadWork(stage, state, pair);
    state.fill_position = 0;
}

void PartitionedConvolver::ProcessFrame(const std::vector<std::vector<float>>& input_buffers,
                                        int position,
                                        double** output,
                                        int frame) noexcept
{
    for (std::size_t p = 0; p < channel_pairs.size(); ++p)
    {
        const auto& pair = channel_pairs[p];
        const int pairIndex = static_cast<int>(p);
        for (auto& stage : stages)
        {
            auto& state = stage.channel_states[p];
            if (state.pending)
                SpreadWork(stage, state, pairIndex);
        }

        // A convolver without taps has no ring (receptive field 0 forced to the FFT method).
        float ringValue = 0.0f;
        if (output_ring_length > 0)
        {
            auto& slot =
                output_rings[p][static_cast<std::size_t>(sample_counter % output_ring_length)];
            ringValue = slot;
            slot = 0.0f;
        }

        const float* history =
            input_buffers[static_cast<std::size_t>(pair.input)].data() + position;
        const auto& head = head_blocks[static_cast<std::size_t>(pair.impulse_response)];
        float headValue = 0.0f;
        for (int k = 0; k < head_length; ++k)
            headValue += head[static_cast<std::size_t>(k)] * history[k - head_length + 1];

        double& out = output[pair.output][frame];
        out += static_cast<double>(headValue);
        out += static_cast<double>(ringValue);

        for (auto& stage : stages)
            Feed(stage, stage.channel_states[p], pairIndex, *history);
    }
    ++sample_counter;
}
} // namespace neural::linear

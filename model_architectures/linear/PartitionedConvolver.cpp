/*
 * Convolves each channel pair's input with its impulse response with no latency. The constructor
 * splits each response into a reversed head, applied directly, and stages of zero-padded FFT
 * blocks; Process then walks each call in runs. For each run and pair it advances every stage's
 * pending spectral products, adds the direct head, reads and clears the pair's output ring, and
 * then feeds the run's input to each stage. A completed block is transformed, and once its
 * products are finished it is inverse-transformed and overlap-added into the ring ahead of the
 * read position. sample_counter links block starts and ring positions across calls.
 */
#include "model_architectures/linear/PartitionedConvolver.h"

#include "model_architectures/linear/DirectConvolution.h"
#include "model_engine/layers/MultiplyAdd.h"
#include "model_engine/simd/FloatPack.h"

#include <algorithm>

namespace neural::linear
{
namespace
{
// Zeroed real and imaginary parts of bins entries each, the starting value of every spectrum and
// accumulator.
SplitSpectrum zeroSpectrum(std::size_t bins)
{
    return {std::vector<float>(bins, 0.0f), std::vector<float>(bins, 0.0f)};
}

/** accumulator += a x b over bins first .. end - 1, complex products on split spectra. */
void multiply_accumulate(const SplitSpectrum& a,
                         const SplitSpectrum& b,
                         SplitSpectrum& accumulator,
                         int first,
                         int end) noexcept
{
    using simd::FloatPack;
    const float* ar = a.re.data();
    const float* ai = a.im.data();
    const float* br = b.re.data();
    const float* bi = b.im.data();
    float* cr = accumulator.re.data();
    float* ci = accumulator.im.data();
    int k = first;
    // Whole registers come first, then the scalar loop finishes the bins past the last full
    // register, so end need not be a multiple of the register width.
    for (; k + FloatPack::size <= end; k += FloatPack::size)
    {
        const FloatPack xr = FloatPack::load(ar + k);
        const FloatPack xi = FloatPack::load(ai + k);
        const FloatPack yr = FloatPack::load(br + k);
        const FloatPack yi = FloatPack::load(bi + k);
        // Real part cr + ar br - ai bi, imaginary part ci + ar bi + ai br: the complex product
        // accumulated in place, as the scalar tail below does it.
        negative_multiply_add(xi, yi, multiply_add(xr, yr, FloatPack::load(cr + k))).store(cr + k);
        multiply_add(xi, yr, multiply_add(xr, yi, FloatPack::load(ci + k))).store(ci + k);
    }
    for (; k < end; ++k)
    {
        cr[k] = multiply_add(-ai[k], bi[k], multiply_add(ar[k], br[k], cr[k]));
        ci[k] = multiply_add(ai[k], br[k], multiply_add(ar[k], bi[k], ci[k]));
    }
}
} // namespace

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
    // The member head_blocks refers to this caller's vector, so the vector must outlive the
    // convolver. Entry k holds tap head_length - 1 - k, so the oldest of the head_length samples
    // ending at a frame meets the head's last tap, as convolution pairs them.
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
    // With head 64, largest partition 256 and 2000 taps, this gives 3 blocks of 64 from tap 64, 2
    // of 128 from tap 256, then ceil(1488 / 256) = 6 of 256 from tap 512, ending at tap 2048.
    while (offset < receptive_field && size > 0)
    {
        const std::int64_t remaining = receptive_field - offset;
        // Blocks needed to cover the remaining taps, rounded up; at the largest partition no cap
        // applies, so that stage takes all of them.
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

    stages.reserve(stageCount);
    int largestBlock = head_length;
    std::vector<float> padded;
    for (std::size_t i = 0; i < stageCount; ++i)
    {
        const int n = layout[i].block_length;
        // 2N points let an N-sample input block times an N-tap block give all 2N - 1 linear
        // outputs without circular wrap.
        ConvolutionStage stage{RealFFT(2 * n), 0, 0, 0, 0, 0, false, {}, {}};
        stage.first_tap = layout[i].first_tap;
        stage.block_length = n;
        stage.fft_length = 2 * n;
        stage.bin_count = n + 1;
        stage.block_count = layout[i].block_count;
        stage.is_first = i == 0;
        largestBlock = std::max(largestBlock, n);

        const auto fftSize = static_cast<std::size_t>(2 * n);
        const auto bins = static_cast<std::size_t>(n + 1);
        // The inverse transform leaves out its 1 / 2N; the impulse spectra carry it instead.
        const float scale = 1.0f / static_cast<float>(2 * n);
        padded.assign(fftSize, 0.0f);
        stage.impulse_spectra.resize(impulse_responses.size());
        for (std::size_t r = 0; r < impulse_responses.size(); ++r)
        {
            stage.impulse_spectra[r].assign(static_cast<std::size_t>(stage.block_count),
                                            zeroSpectrum(bins));
            for (int b = 0; b < stage.block_count; ++b)
            {
                std::fill(padded.begin(), padded.end(), 0.0f);
                for (int t = 0; t < n; ++t)
                {
                    const long tap =
                        static_cast<long>(stage.first_tap) + static_cast<long>(b) * n + t;
                    // The last stage may run past the receptive field (to tap 2048 in the example
                    // above); those taps stay zero.
                    if (tap < receptive_field)
                        padded[static_cast<std::size_t>(t)] =
                            scale * impulse_responses[r][static_cast<std::size_t>(tap)];
                }
                auto& spectrum = stage.impulse_spectra[r][static_cast<std::size_t>(b)];
                stage.fft.Forward(padded.data(), spectrum.re.data(), spectrum.im.data());
            }
        }

        stage.channel_states.resize(channel_pairs.size());
        for (auto& state : stage.channel_states)
        {
            state.input_block.assign(fftSize, 0.0f);
            state.input_spectra.assign(static_cast<std::size_t>(stage.block_count),
                                       zeroSpectrum(bins));
            state.accumulator = zeroSpectrum(bins);
            state.block_output.assign(fftSize, 0.0f);
            // Later stages start half a block in, so their first block holds N / 2 leading zeros:
            // with N = 128 it completes at frame 63 with block_start 63 - 128 + 1 = -64.
            state.fill_position = stage.is_first ? 0 : n / 2;
        }
        stages.push_back(std::move(stage));
    }

    // Ring slots are sample indices modulo this length; Process clears each slot as it reads it,
    // so AddRing can keep summing into slots ahead of the read position.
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

void PartitionedConvolver::AddRing(int pair,
                                   const float* values,
                                   std::int64_t start,
                                   int count) noexcept
{
    float* ring = output_rings[static_cast<std::size_t>(pair)].data();
    // start is an absolute sample index; a write that crosses the ring's end continues at slot 0.
    auto position = static_cast<int>(start % output_ring_length);
    for (int done = 0; done < count;)
    {
        const int run = std::min(count - done, output_ring_length - position);
        for (int i = 0; i < run; ++i)
            ring[position + i] += values[done + i];
        done += run;
        position = 0;
    }
}

void PartitionedConvolver::SpreadWork(ConvolutionStage& stage,
                                      StageChannelState& state,
                                      int pair,
                                      int frames) noexcept
{
    const auto bins = static_cast<std::uint64_t>(stage.bin_count);
    // Work is counted in bin products, block by block and bin by bin within a block.
    const std::uint64_t total = static_cast<std::uint64_t>(stage.block_count) * bins;
    // With 2 blocks of 129 bins (258 products), a budget of 128 and a 32-frame run, the target is
    // ceil(258 × 32 / 128) = 65. Once the budget is no larger than frames, all that is left is
    // done.
    const auto budget = static_cast<std::uint64_t>(std::max(state.work_budget, 1));
    const std::uint64_t remaining = total - state.work_done;
    // The share of frames frames out of the budget, rounded up; the last frames take the rest.
    const std::uint64_t target =
        budget <= static_cast<std::uint64_t>(frames)
            ? total
            : std::min(total, state.work_done + (remaining * frames + budget - 1) / budget);
    const auto& spectra = stage.impulse_spectra[static_cast<std::size_t>(
        channel_pairs[static_cast<std::size_t>(pair)].impulse_response)];

    while (state.work_done < target)
    {
        const auto block = static_cast<int>(state.work_done / bins);
        const auto first_bin = static_cast<int>(state.work_done % bins);
        // A step ends at the block's last bin or at the target, whichever comes first.
        const auto end_bin =
            static_cast<int>(std::min<std::uint64_t>(bins, target - state.work_done + first_bin));
        // Impulse block b multiplies the input spectrum b blocks older than the newest, found by
        // stepping back around the circular slot list.
        int slot = state.newest_slot - block;
        if (slot < 0)
            slot += stage.block_count;
        multiply_accumulate(state.input_spectra[static_cast<std::size_t>(slot)],
                            spectra[static_cast<std::size_t>(block)],
                            state.accumulator,
                            first_bin,
                            end_bin);
        state.work_done += static_cast<std::uint64_t>(end_bin - first_bin);
    }
    state.work_budget -= frames;

    // The inverse yields 2N - 1 samples, already scaled by 1 / 2N through the impulse spectra,
    // starting first_tap samples after the block's first input sample.
    if (state.work_done == total && state.pending)
    {
        stage.fft.Inverse(
            state.accumulator.re.data(), state.accumulator.im.data(), state.block_output.data());
        AddRing(pair,
                state.block_output.data(),
                state.block_start + stage.first_tap,
                stage.fft_length - 1);
        state.pending = false;
    }
}

void PartitionedConvolver::Feed(ConvolutionStage& stage,
                                StageChannelState& state,
                                int pair,
                                const float* samples,
                                int frames,
                                std::int64_t last_frame) noexcept
{
    // Process never lets a run pass block_length - fill_position, so samples land only in the
    // first half of input_block; the second half stays zero as padding.
    std::copy_n(samples, frames, state.input_block.begin() + state.fill_position);
    state.fill_position += frames;
    if (state.fill_position < stage.block_length)
        return;

    // The new spectrum becomes the newest and write_slot moves on, overwriting the oldest once
    // block_count blocks exist.
    state.newest_slot = state.write_slot;
    auto& spectrum = state.input_spectra[static_cast<std::size_t>(state.newest_slot)];
    stage.fft.Forward(state.input_block.data(), spectrum.re.data(), spectrum.im.data());
    std::fill(state.accumulator.re.begin(), state.accumulator.re.end(), 0.0f);
    std::fill(state.accumulator.im.begin(), state.accumulator.im.end(), 0.0f);
    state.work_done = 0;
    // The first stage's output starts at block_start + head_length, the frame right after this
    // block, so its budget of 1 is spent at once below. Later stages spread their work over the
    // following block_length frames.
    state.work_budget = stage.is_first ? 1 : stage.block_length;
    state.block_start = last_frame - stage.block_length + 1;
    state.pending = true;
    state.write_slot = (state.write_slot + 1) % stage.block_count;
    // Clears only the filled half, ready for the next block.
    std::fill_n(state.input_block.begin(), stage.block_length, 0.0f);
    if (stage.is_first)
        SpreadWork(stage, state, pair, 1);
    state.fill_position = 0;
}

void PartitionedConvolver::Process(const std::vector<std::vector<float>>& input_buffers,
                                   int position,
                                   double** output,
                                   int frames) noexcept
{
    for (int frame = 0; frame < frames;)
    {
        // A run ends on the next frame where some stage completes a block, or with the call.
        int run = frames - frame;
        // front() stands for every pair, because every pair feeds each stage the same frames. With
        // stages of 64 and 128 at fill 10 and 100, a 256-frame call first runs 28 frames.
        for (const auto& stage : stages)
            run = std::min(run, stage.block_length - stage.channel_states.front().fill_position);
        const std::int64_t last_frame = sample_counter + run - 1;

        for (std::size_t p = 0; p < channel_pairs.size(); ++p)
        {
            const auto& pair = channel_pairs[p];
            const int pairIndex = static_cast<int>(p);
            // Work due during the run is done before its ring reads; nothing it writes lands
            // before the frame after the run's first.
            for (auto& stage : stages)
            {
                auto& state = stage.channel_states[p];
                if (state.pending)
                    SpreadWork(stage, state, pairIndex, run);
            }

            const float* samples =
                input_buffers[static_cast<std::size_t>(pair.input)].data() + position + frame;
            double* out = output[pair.output] + frame;
            // The head reads head_length - 1 samples back into the history the caller keeps before
            // position.
            add_direct_convolution(
                head_blocks[static_cast<std::size_t>(pair.impulse_response)].data(),
                head_length,
                samples - head_length + 1,
                run,
                out);

            // A convolver without taps has no ring (receptive field 0 forced to the FFT method).
            if (output_ring_length > 0)
            {
                float* ring = output_rings[p].data();
                auto read = static_cast<int>(sample_counter % output_ring_length);
                for (int done = 0; done < run;)
                {
                    const int count = std::min(run - done, output_ring_length - read);
                    for (int i = 0; i < count; ++i)
                    {
                        // Adding and clearing in one step leaves the slot zero for the next
                        // AddRing that wraps onto it.
                        out[done + i] += static_cast<double>(ring[read + i]);
                        ring[read + i] = 0.0f;
                    }
                    done += count;
                    read = 0;
                }
            }

            // Feed comes after the ring read, because the first stage's block, finished here,
            // writes from last_frame + 1, after this run.
            for (auto& stage : stages)
                Feed(stage, stage.channel_states[p], pairIndex, samples, run, last_frame);
        }
        // Advanced once per run, after every pair, because all pairs share sample_counter for
        // their ring positions and block starts.
        sample_counter += run;
        frame += run;
    }
}
} // namespace neural::linear

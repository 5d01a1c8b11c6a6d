#pragma once

// Included only by A2FastConfig.cpp: the model is named nowhere else, hence the unnamed namespace.

#include "model_engine/dsp/DSP.h"
#include "model_engine/simd/AlignedFloats.h"
#include "model_engine/wavenet/a2/A2Kernels.h"
#include "model_engine/wavenet/a2/A2Shape.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>

namespace neural::wavenet::a2_fast
{
using simd::AlignedFloats;

namespace
{
/** A ring of frames of C floats whose length is a power of two, followed by a mirror of its first
    max_frames frames (one chunk of Process), so that any run of up to max_frames frames starting
    inside the ring reads straight through without a wrap test:

        | frame 0 ... frame ring_length - 1 | copy of frames 0 .. max_frames - 1 |
*/
template <int C>
struct A2Ring
{
    AlignedFloats frames;
    int ring_length = 1;
    int ring_mask = 0;
    int write_pos = 0;
    int mirrored_frames = 0;

    /** Makes room for blocks of up to max_frames after history_frames of history and clears it;
        the next block is written at history_frames. Allocates. */
    void Size(int max_frames, int history_frames)
    {
        ring_length = 1;
        while (ring_length < max_frames + history_frames)
            ring_length *= 2;
        ring_mask = ring_length - 1;
        mirrored_frames = max_frames;
        frames.assign(static_cast<std::size_t>(ring_length + max_frames) * C, 0.0f);
        write_pos = history_frames;
    }

    /** Where the next block's frames go: m <= max_frames contiguous frames, which may run into the
        tail; Commit files them. */
    float* WriteRegion() noexcept { return frames.data() + write_pos * C; }

    /** Files the m frames written at WriteRegion() and advances write_pos. Copies only what
        landed in the tail back to the front, and what landed in the first max_frames to the tail.
     */
    void Commit(int m) noexcept
    {
        float* ring = frames.data();
        const int end = write_pos + m;
        if (end > ring_length)
            std::memcpy(ring,
                        ring + ring_length * C,
                        sizeof(float) * static_cast<std::size_t>(end - ring_length) * C);
        const int mirror_end = std::min(std::min(end, ring_length), mirrored_frames);
        if (write_pos < mirror_end)
            std::memcpy(ring + (ring_length + write_pos) * C,
                        ring + write_pos * C,
                        sizeof(float) * static_cast<std::size_t>(mirror_end - write_pos) * C);
        write_pos = end & ring_mask;
    }

    /** First of the m frames delayed by delay frames behind the block just written. */
    const float* Tap(int m, int delay) const noexcept
    {
        return frames.data() + ((write_pos - m - delay) & ring_mask) * C;
    }

    /** The newest frame written. */
    const float* Newest() const noexcept
    {
        return frames.data() + ((write_pos - 1) & ring_mask) * C;
    }

    /** Sets every frame, the tail included, to one frame; the next block is written at
        history_frames. */
    void Fill(const std::array<float, C>& frame, int history_frames) noexcept
    {
        const std::size_t count = frames.size() / C;
        for (std::size_t i = 0; i < count; ++i)
            std::copy(
                frame.begin(), frame.end(), frames.begin() + static_cast<std::ptrdiff_t>(i * C));
        write_pos = history_frames;
    }
};

/** One dilated layer of the A2 network. */
template <int C>
struct A2Layer
{
    int kernel_size = 0;
    int dilation = 0;
    int history_length = 0;
    /** kernel_size x C x C values, [tap][in][out]. */
    AlignedFloats conv_weights;
    alignas(32) std::array<float, C> conv_bias{};
    alignas(32) std::array<float, C> mixin_weights{};
    /** C x C values, [in][out]. */
    alignas(32) std::array<float, C * C> layer1x1_weights{};
    alignas(32) std::array<float, C> layer1x1_bias{};
    /** The convolution and 1x1 weights rearranged for the 8-channel kernels (a2_pack8). */
    AlignedFloats conv_packed;
    alignas(32) std::array<float, 64> layer1x1_packed{};
    /** The layer's input history. */
    A2Ring<C> ring;
    std::array<float, C> ring_snapshot{};

    A2LayerWeights Weights() const noexcept
    {
        return {conv_weights.data(),
                conv_bias.data(),
                mixin_weights.data(),
                layer1x1_weights.data(),
                layer1x1_bias.data(),
                conv_packed.data(),
                layer1x1_packed.data()};
    }

    /** Fills the packed copies once the weights are read. Allocates. */
    void PackWeights()
    {
        if constexpr (C == 8 && A2_PACKED_WEIGHTS)
        {
            conv_packed.assign(static_cast<std::size_t>(kernel_size) * A2_PACKED_TAP, 0.0f);
            a2_pack8(conv_weights.data(), kernel_size, conv_packed.data());
            a2_pack8(layer1x1_weights.data(), 1, layer1x1_packed.data());
        }
    }
};

/** The WaveNet of the fixed A2 shape with C channels, written out by hand: one ring per layer,
   fixed kernel sizes, and for C = 8 one register per frame. Produces the general WaveNet's output
   for the same document and weights. Built only by A2FastConfig::Create. */
template <int C>
class A2FastModel final : public DSP
{
public:
    static constexpr int HEAD_HISTORY = A2_HEAD_KERNEL_SIZE - 1;
    /** Process works through a block in chunks of this many frames. The rings need room for one
        chunk only, so that all 23 of them (about 0.5 MB) and the working buffers stay in the core's
        own caches whatever the block size; a ring that cycled through max_buffer_size frames would
        spill them for large blocks. */
    static constexpr int CHUNK_FRAMES = 96;

    explicit A2FastModel(double rate)
        : DSP(1, 1, rate)
    {
        for (int i = 0; i < A2_LAYER_COUNT; ++i)
        {
            auto& layer = layers[static_cast<std::size_t>(i)];
            layer.kernel_size = A2_KERNEL_SIZES[static_cast<std::size_t>(i)];
            layer.dilation = A2_DILATIONS[static_cast<std::size_t>(i)];
            layer.history_length = (layer.kernel_size - 1) * layer.dilation;
            layer.conv_weights.assign(static_cast<std::size_t>(layer.kernel_size) * C * C, 0.0f);
        }
        head_conv_weights.assign(static_cast<std::size_t>(A2_HEAD_KERNEL_SIZE) * C, 0.0f);
    }

    /** First call: runs silence through Process (the base prewarm) and snapshots every ring's
        newest frame. Later calls fill each ring with its snapshot instead. [message thread] */
    void Prewarm() override
    {
        if (has_snapshot)
        {
            for (auto& layer : layers)
                layer.ring.Fill(layer.ring_snapshot, layer.history_length);
            head_ring.Fill(head_ring_snapshot, HEAD_HISTORY);
            return;
        }
        DSP::Prewarm();
        for (auto& layer : layers)
            std::copy_n(layer.ring.Newest(), C, layer.ring_snapshot.begin());
        std::copy_n(head_ring.Newest(), C, head_ring_snapshot.begin());
        has_snapshot = true;
    }

    /** One channel in, one out (may be the same buffer). A block longer than max_buffer_size
        resizes the model first, on this thread, and restarts from silent history. Otherwise
        allocates nothing. [audio thread] */
    void Process(double** input, double** output, int num_frames) override
    {
        if (num_frames <= 0)
            return;
        if (num_frames > max_buffer_size)
            SetMaxBufferSize(num_frames);
        const double* in = input[0];
        double* out = output[0];
        for (int done = 0; done < num_frames;)
        {
            const int m = std::min(CHUNK_FRAMES, num_frames - done);
            ProcessChunk(in + done, out + done, m);
            done += m;
        }
    }

    int PrewarmSampleCount() const override { return prewarm_sample_count; }

    /** Sizes and clears every ring and working buffer; snapshots survive. Allocates.
        [message thread] */
    void SetMaxBufferSize(int size) override
    {
        max_buffer_size = size;
        const int frames = std::max(size, 0);
        const auto chunk = static_cast<std::size_t>(std::min(frames, CHUNK_FRAMES));
        layer_input.assign(chunk * C, 0.0f);
        layer_work.assign(chunk * C, 0.0f);
        input_samples.assign(chunk, 0.0f);
        output_samples.assign(chunk + 8, 0.0f);
        for (auto& layer : layers)
            layer.ring.Size(static_cast<int>(chunk), layer.history_length);
        head_ring.Size(static_cast<int>(chunk), HEAD_HISTORY);
    }

    std::array<A2Layer<C>, A2_LAYER_COUNT> layers;
    alignas(32) std::array<float, C> rechannel_weights{};
    /** 16 x C values, [tap][in]. */
    AlignedFloats head_conv_weights;
    float head_conv_bias = 0.0f;
    float head_scale = 1.0f;
    A2Ring<C> head_ring;
    std::array<float, C> head_ring_snapshot{};
    // Working buffers of one chunk. Layer inputs and the activation sum live in the rings.
    /** Receives the last layer's residual output, which feeds nothing. */
    AlignedFloats layer_input;
    AlignedFloats layer_work;
    AlignedFloats input_samples;
    AlignedFloats output_samples;
    int prewarm_sample_count = 0;
    bool has_snapshot = false;

private:
    // Each layer writes the next layer's input straight into that layer's ring, and the
    // activations are summed straight into the head ring, so no block is copied between them.
    void ProcessChunk(const double* in, double* out, int m)
    {
        float* first_input = layers.front().ring.WriteRegion();
        for (int i = 0; i < m; ++i)
        {
            const auto x = static_cast<float>(in[i]);
            input_samples[static_cast<std::size_t>(i)] = x;
            for (int c = 0; c < C; ++c)
                first_input[i * C + c] = x * rechannel_weights[static_cast<std::size_t>(c)];
        }
        float* head_input = head_ring.WriteRegion();
        std::fill_n(head_input, m * C, 0.0f);

        for (std::size_t l = 0; l < layers.size(); ++l)
        {
            auto& layer = layers[l];
            const float* input = layer.ring.WriteRegion();
            layer.ring.Commit(m);
            // The last layer's residual output feeds nothing but is computed all the same.
            float* next_input =
                l + 1 < layers.size() ? layers[l + 1].ring.WriteRegion() : layer_input.data();
            const A2ChunkBuffers buffers{
                input_samples.data(), input, next_input, head_input, layer_work.data()};
            switch (layer.kernel_size)
            {
            case 6:
                RunLayer<6>(layer, buffers, m);
                break;
            case 15:
                RunLayer<15>(layer, buffers, m);
                break;
            default:
                throw std::runtime_error("A2FastModel: unexpected kernel_size "
                                         + std::to_string(layer.kernel_size));
            }
        }

        head_ring.Commit(m);
        const float* taps[A2_HEAD_KERNEL_SIZE];
        for (int t = 0; t < A2_HEAD_KERNEL_SIZE; ++t)
            taps[t] = head_ring.Tap(m, HEAD_HISTORY - t);
        if constexpr (C == 8)
            a2_head8<A2_HEAD_KERNEL_SIZE>(taps,
                                          head_conv_weights.data(),
                                          head_conv_bias,
                                          head_scale,
                                          output_samples.data(),
                                          m);
        else
            a2_head_direct<C, A2_HEAD_KERNEL_SIZE>(taps,
                                                   head_conv_weights.data(),
                                                   head_conv_bias,
                                                   head_scale,
                                                   output_samples.data(),
                                                   0,
                                                   m);
        for (int i = 0; i < m; ++i)
            out[i] = static_cast<double>(output_samples[static_cast<std::size_t>(i)]);
    }

    template <int K>
    static void RunLayer(const A2Layer<C>& layer, const A2ChunkBuffers& buffers, int m) noexcept
    {
        const float* taps[K];
        for (int t = 0; t < K; ++t)
            taps[t] = layer.ring.Tap(m, (K - 1 - t) * layer.dilation);
        if constexpr (C == 8)
            a2_layer8<K>(taps, layer.Weights(), buffers, m);
        else
            a2_layer_direct<C, K>(taps, layer.Weights(), buffers, 0, m);
    }
};
} // namespace
} // namespace neural::wavenet::a2_fast

#pragma once

// The arithmetic of one A2 layer and of the head over a chunk of frames. Frames are C consecutive
// floats (one value per channel); a ring tap is a pointer to its first frame, and the chunk's
// frames follow it contiguously (the rings' mirrored tails make that so).
//
// With AVX2 an 8-channel frame is one register. The kernel computes W x frame as eight broadcast
// multiply-adds over a block of frames, so that each weight column is loaded once per block:
//
//     acc[f] += W[tap][c][0..7] * broadcast(frame_f[c])      c = 0..7, f = 0..7
//
// Broadcast loads would make the load ports the limit (nine loads per eight multiply-adds), so
// channels 4..7 come from one 128-bit load of the frame's upper half and an in-lane shuffle each.
//
// SSE2 has no broadcast load, and a shuffle per channel would compete with the arithmetic, so the
// baseline kernel multiplies whole 4-channel halves of a frame by weights rearranged per output,
// and folds the four partial sums of every output with two 4 x 4 transposes at the end:
//
//     acc[o] += | w(0..3 -> o) | * | x0 x1 x2 x3 |  + | w(4..7 -> o) | * | x4 x5 x6 x7 |

#include "model_engine/layers/MultiplyAdd.h"

#if defined(__AVX2__) && defined(__FMA__)
#    include <immintrin.h>
#    define ZORVEK_A2_AVX2 1
#elif defined(__SSE2__)
#    include <emmintrin.h>
#    define ZORVEK_A2_SSE2 1
#endif

namespace neural::wavenet::a2_fast
{
/** One layer's weights as the kernels read them (C = channels). */
struct A2LayerWeights
{
    const float* conv;            // kernel_size x C x C, [tap][in][out]
    const float* conv_bias;       // C
    const float* mixin;           // C
    const float* layer1x1;        // C x C, [in][out]
    const float* layer1x1_bias;   // C
    const float* conv_packed;     // 8 channels only: the convolution for the SIMD kernels
    const float* layer1x1_packed; // 8 channels only: the 1x1 weights for the SIMD kernels
};

/** The working buffers of one chunk of m frames. */
struct A2ChunkBuffers
{
    const float* input_samples; // m: the input, also the condition
    const float* layer_input;   // C x m: this layer's input (the residual path)
    float* next_input;          // C x m: the next layer's input, layer_input + 1x1 (may alias it)
    float* head_sum;            // C x m: sum of the activations so far
    float* layer_work;          // C x m: this layer's activations
};

inline constexpr float A2_LEAKY_SLOPE = 0.01f;

/** Plain loops for any channel count: sum = bias, + taps in order, + mixin; then LeakyReLU, head
    sum, and residual += (bias + 1x1 products). */
template <int C, int K>
void a2_layer_direct(const float* const* taps,
                     const A2LayerWeights& w,
                     const A2ChunkBuffers& b,
                     int first,
                     int m) noexcept
{
    for (int i = first; i < m; ++i)
    {
        float sum[C];
        for (int o = 0; o < C; ++o)
            sum[o] = w.conv_bias[o];
        for (int t = 0; t < K; ++t)
        {
            const float* frame = taps[t] + i * C;
            const float* tap_weights = w.conv + t * C * C;
            for (int c = 0; c < C; ++c)
                for (int o = 0; o < C; ++o)
                    sum[o] = multiply_add(tap_weights[c * C + o], frame[c], sum[o]);
        }
        float* work = b.layer_work + i * C;
        float* head = b.head_sum + i * C;
        for (int o = 0; o < C; ++o)
        {
            float v = multiply_add(w.mixin[o], b.input_samples[i], sum[o]);
            v = v < 0.0f ? v * A2_LEAKY_SLOPE : v;
            work[o] = v;
            head[o] += v;
        }
        const float* residual = b.layer_input + i * C;
        float* next = b.next_input + i * C;
        for (int o = 0; o < C; ++o)
        {
            float product = w.layer1x1_bias[o];
            for (int c = 0; c < C; ++c)
                product = multiply_add(w.layer1x1[c * C + o], work[c], product);
            next[o] = residual[o] + product;
        }
    }
}

/** Head convolution for any channel count: out[i] = (bias + sum over taps and channels) x scale. */
template <int C, int K>
void a2_head_direct(const float* const* taps,
                    const float* weights,
                    float bias,
                    float scale,
                    float* out,
                    int first,
                    int m) noexcept
{
    for (int i = first; i < m; ++i)
    {
        float sum = bias;
        for (int t = 0; t < K; ++t)
            for (int c = 0; c < C; ++c)
                sum = multiply_add(weights[t * C + c], taps[t][i * C + c], sum);
        out[i] = sum * scale;
    }
}

/** Values of packed weights per tap of an 8-channel layer. */
inline constexpr int A2_PACKED_TAP = 64;

#if ZORVEK_A2_AVX2
/** The sum of eight registers, as a tree. */
inline __m256 a2_sum8(const __m256* parts) noexcept
{
    const __m256 quarter0 = _mm256_add_ps(parts[0], parts[1]);
    const __m256 quarter1 = _mm256_add_ps(parts[2], parts[3]);
    const __m256 quarter2 = _mm256_add_ps(parts[4], parts[5]);
    const __m256 quarter3 = _mm256_add_ps(parts[6], parts[7]);
    return _mm256_add_ps(_mm256_add_ps(quarter0, quarter1), _mm256_add_ps(quarter2, quarter3));
}

/** A register whose halves both hold four values, each value spread across every lane by an
    in-lane shuffle: with the upper half of a frame from one 128-bit load, channels 4..7 cost one
    load instead of four broadcast loads. */
inline void a2_spread4(__m256 halves, __m256* spread) noexcept
{
    spread[0] = _mm256_permute_ps(halves, 0x00);
    spread[1] = _mm256_permute_ps(halves, 0x55);
    spread[2] = _mm256_permute_ps(halves, 0xAA);
    spread[3] = _mm256_permute_ps(halves, 0xFF);
}

/** Channels 4..7 of an 8-channel frame, spread (a2_spread4). */
inline void a2_spread_upper(const float* frame, __m256* spread) noexcept
{
    a2_spread4(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(frame + 4)), spread);
}

/** One frame of an 8-channel layer, arranged for latency: the next layer waits for this one's
    output, so what does not depend on the newest input frame (the bias and the condition's mixin,
    the residual and the 1x1 bias) starts the sums before that frame arrives. Eight chains, one per
    input channel, keep the multiply-add units busy where one frame alone would chain every
    multiply-add through one register. As in the blocks, channels 4..7 are spread by shuffles; in
    the 1x1 they come straight from the activation's register. */
template <int K>
inline void
a2_layer8_frame(const float* const* taps, const A2LayerWeights& w, const A2ChunkBuffers& b) noexcept
{
    __m256 chain[8];
    chain[0] = _mm256_fmadd_ps(
        _mm256_load_ps(w.mixin), _mm256_broadcast_ss(b.input_samples), _mm256_load_ps(w.conv_bias));
#    pragma GCC unroll 8
    for (int c = 1; c < 8; ++c)
        chain[c] = _mm256_setzero_ps();
    for (int t = 0; t < K; ++t)
    {
        const float* frame = taps[t];
        const float* tap_weights = w.conv + t * 64;
#    pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            chain[c] = _mm256_fmadd_ps(
                _mm256_load_ps(tap_weights + c * 8), _mm256_broadcast_ss(frame + c), chain[c]);
        __m256 upper[4];
        a2_spread_upper(frame, upper);
#    pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            chain[4 + c] =
                _mm256_fmadd_ps(_mm256_load_ps(tap_weights + 32 + c * 8), upper[c], chain[4 + c]);
    }
    __m256 v = a2_sum8(chain);
    // LeakyReLU: max(v, 0.01 v) is v when v >= 0 and 0.01 v below.
    v = _mm256_max_ps(v, _mm256_mul_ps(v, _mm256_set1_ps(A2_LEAKY_SLOPE)));
    _mm256_store_ps(b.layer_work, v);
    _mm256_store_ps(b.head_sum, _mm256_add_ps(_mm256_load_ps(b.head_sum), v));

    chain[0] = _mm256_fmadd_ps(
        _mm256_load_ps(w.layer1x1),
        _mm256_broadcast_ss(b.layer_work),
        _mm256_add_ps(_mm256_load_ps(b.layer_input), _mm256_load_ps(w.layer1x1_bias)));
#    pragma GCC unroll 4
    for (int c = 1; c < 4; ++c)
        chain[c] = _mm256_mul_ps(_mm256_load_ps(w.layer1x1 + c * 8),
                                 _mm256_broadcast_ss(b.layer_work + c));
    __m256 upper[4];
    a2_spread4(_mm256_permute2f128_ps(v, v, 0x11), upper);
#    pragma GCC unroll 4
    for (int c = 0; c < 4; ++c)
        chain[4 + c] = _mm256_mul_ps(_mm256_load_ps(w.layer1x1 + 32 + c * 8), upper[c]);
    _mm256_store_ps(b.next_input, a2_sum8(chain));
}

/** F frames of an 8-channel layer; every pointer is at the block's first frame. */
template <int K, int F>
inline void
a2_layer8_block(const float* const* taps, const A2LayerWeights& w, const A2ChunkBuffers& b) noexcept
{
    static_assert(F > 1, "a2_layer8_frame computes single frames");
    __m256 acc[F];
#    pragma GCC unroll 16
    for (int f = 0; f < F; ++f)
        acc[f] = _mm256_setzero_ps();
    for (int t = 0; t < K; ++t)
    {
        const float* frames = taps[t];
        const float* tap_weights = w.conv + t * 64;
#    pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
        {
            const __m256 column = _mm256_load_ps(tap_weights + c * 8);
#    pragma GCC unroll 16
            for (int f = 0; f < F; ++f)
                acc[f] = _mm256_fmadd_ps(column, _mm256_broadcast_ss(frames + f * 8 + c), acc[f]);
        }
#    pragma GCC unroll 16
        for (int f = 0; f < F; ++f)
        {
            __m256 upper[4];
            a2_spread_upper(frames + f * 8, upper);
#    pragma GCC unroll 4
            for (int c = 0; c < 4; ++c)
                acc[f] =
                    _mm256_fmadd_ps(_mm256_load_ps(tap_weights + 32 + c * 8), upper[c], acc[f]);
        }
    }
    const __m256 bias = _mm256_load_ps(w.conv_bias);
    const __m256 mixin = _mm256_load_ps(w.mixin);
    const __m256 slope = _mm256_set1_ps(A2_LEAKY_SLOPE);
    float* work = b.layer_work;
    float* head = b.head_sum;
#    pragma GCC unroll 16
    for (int f = 0; f < F; ++f)
    {
        __m256 v = _mm256_add_ps(acc[f], bias);
        v = _mm256_fmadd_ps(mixin, _mm256_broadcast_ss(b.input_samples + f), v);
        // LeakyReLU: max(v, 0.01 v) is v when v >= 0 and 0.01 v below.
        v = _mm256_max_ps(v, _mm256_mul_ps(v, slope));
        _mm256_store_ps(work + f * 8, v);
        _mm256_store_ps(head + f * 8, _mm256_add_ps(_mm256_load_ps(head + f * 8), v));
    }
    const float* residual = b.layer_input;
#    pragma GCC unroll 16
    for (int f = 0; f < F; ++f)
        acc[f] = _mm256_load_ps(residual + f * 8);
#    pragma GCC unroll 8
    for (int c = 0; c < 8; ++c)
    {
        const __m256 column = _mm256_load_ps(w.layer1x1 + c * 8);
#    pragma GCC unroll 16
        for (int f = 0; f < F; ++f)
            acc[f] = _mm256_fmadd_ps(column, _mm256_broadcast_ss(work + f * 8 + c), acc[f]);
    }
    const __m256 bias1x1 = _mm256_load_ps(w.layer1x1_bias);
#    pragma GCC unroll 16
    for (int f = 0; f < F; ++f)
        _mm256_store_ps(b.next_input + f * 8, _mm256_add_ps(acc[f], bias1x1));
}

/** Eight frames of the 8-channel head: eight dot products of 16 x 8 values, summed across lanes
    by a transposing reduction. */
template <int K>
inline void a2_head8_block(
    const float* const* taps, const float* weights, float bias, float scale, float* out) noexcept
{
    __m256 acc[8];
#    pragma GCC unroll 8
    for (int f = 0; f < 8; ++f)
        acc[f] = _mm256_setzero_ps();
    for (int t = 0; t < K; ++t)
    {
        const __m256 tap_weights = _mm256_load_ps(weights + t * 8);
        const float* frames = taps[t];
#    pragma GCC unroll 8
        for (int f = 0; f < 8; ++f)
            acc[f] = _mm256_fmadd_ps(tap_weights, _mm256_load_ps(frames + f * 8), acc[f]);
    }
    const __m256 pairs01 = _mm256_hadd_ps(acc[0], acc[1]);
    const __m256 pairs23 = _mm256_hadd_ps(acc[2], acc[3]);
    const __m256 pairs45 = _mm256_hadd_ps(acc[4], acc[5]);
    const __m256 pairs67 = _mm256_hadd_ps(acc[6], acc[7]);
    const __m256 quads0123 = _mm256_hadd_ps(pairs01, pairs23);
    const __m256 quads4567 = _mm256_hadd_ps(pairs45, pairs67);
    const __m256 low = _mm256_permute2f128_ps(quads0123, quads4567, 0x20);
    const __m256 high = _mm256_permute2f128_ps(quads0123, quads4567, 0x31);
    const __m256 sums = _mm256_add_ps(_mm256_add_ps(low, high), _mm256_set1_ps(bias));
    _mm256_storeu_ps(out, _mm256_mul_ps(sums, _mm256_set1_ps(scale)));
}

/** One frame of the 8-channel head, summed in a2_head8_block's order: a frame's output does not
    depend on which of the two computes it. */
template <int K>
inline float
a2_head8_frame(const float* const* taps, const float* weights, float bias, float scale) noexcept
{
    __m256 acc = _mm256_setzero_ps();
    for (int t = 0; t < K; ++t)
        acc = _mm256_fmadd_ps(_mm256_load_ps(weights + t * 8), _mm256_load_ps(taps[t]), acc);
    const __m256 pairs = _mm256_hadd_ps(acc, acc);
    const __m256 quads = _mm256_hadd_ps(pairs, pairs);
    const __m128 halves =
        _mm_add_ss(_mm256_castps256_ps128(quads), _mm256_extractf128_ps(quads, 1));
    return (_mm_cvtss_f32(halves) + bias) * scale;
}

inline constexpr int A2_BLOCK_FRAMES = 8;
inline constexpr int A2_HEAD_BLOCK_FRAMES = 8;

/** Whether a2_layer8 reads the rearranged weights of a2_pack8. */
inline constexpr bool A2_PACKED_WEIGHTS = false;

/** The broadcast kernels read the weights as they are: nothing to rearrange. */
inline void a2_pack8(const float*, int, float*) noexcept
{}
#elif ZORVEK_A2_SSE2
/** Rearranges taps x [in][out] 8-channel weights for a2_layer8: per tap, per input half h, eight
    registers o holding inputs 4h..4h+3 to output o. */
inline void a2_pack8(const float* weights, int taps, float* packed) noexcept
{
    for (int t = 0; t < taps; ++t)
        for (int h = 0; h < 2; ++h)
            for (int out = 0; out < 8; ++out)
                for (int lane = 0; lane < 4; ++lane)
                    packed[t * A2_PACKED_TAP + (h * 8 + out) * 4 + lane] =
                        weights[t * 64 + (4 * h + lane) * 8 + out];
}

/** packed (one tap) applied to one frame's halves, output o summed in acc[o]'s four lanes. */
inline void a2_accumulate8(const float* packed, __m128 low, __m128 high, __m128* acc) noexcept
{
#    pragma GCC unroll 8
    for (int o = 0; o < 8; ++o)
    {
        acc[o] = _mm_add_ps(acc[o], _mm_mul_ps(_mm_load_ps(packed + o * 4), low));
        acc[o] = _mm_add_ps(acc[o], _mm_mul_ps(_mm_load_ps(packed + 32 + o * 4), high));
    }
}

/** Sums the lanes of four accumulators: | sum acc[0] .. sum acc[3] |. */
inline __m128 a2_fold4(__m128 a, __m128 b, __m128 c, __m128 d) noexcept
{
    _MM_TRANSPOSE4_PS(a, b, c, d);
    return _mm_add_ps(_mm_add_ps(a, b), _mm_add_ps(c, d));
}

/** One frame of an 8-channel layer; every pointer is at the frame. */
template <int K>
inline void
a2_layer8_frame(const float* const* taps, const A2LayerWeights& w, const A2ChunkBuffers& b) noexcept
{
    __m128 acc[8];
#    pragma GCC unroll 8
    for (int o = 0; o < 8; ++o)
        acc[o] = _mm_setzero_ps();
    for (int t = 0; t < K; ++t)
        a2_accumulate8(
            w.conv_packed + t * A2_PACKED_TAP, _mm_load_ps(taps[t]), _mm_load_ps(taps[t] + 4), acc);
    const __m128 x = _mm_set1_ps(b.input_samples[0]);
    const __m128 slope = _mm_set1_ps(A2_LEAKY_SLOPE);
    __m128 low = _mm_add_ps(a2_fold4(acc[0], acc[1], acc[2], acc[3]), _mm_load_ps(w.conv_bias));
    __m128 high =
        _mm_add_ps(a2_fold4(acc[4], acc[5], acc[6], acc[7]), _mm_load_ps(w.conv_bias + 4));
    low = _mm_add_ps(low, _mm_mul_ps(_mm_load_ps(w.mixin), x));
    high = _mm_add_ps(high, _mm_mul_ps(_mm_load_ps(w.mixin + 4), x));
    low = _mm_max_ps(low, _mm_mul_ps(low, slope));
    high = _mm_max_ps(high, _mm_mul_ps(high, slope));
    _mm_store_ps(b.layer_work, low);
    _mm_store_ps(b.layer_work + 4, high);
    _mm_store_ps(b.head_sum, _mm_add_ps(_mm_load_ps(b.head_sum), low));
    _mm_store_ps(b.head_sum + 4, _mm_add_ps(_mm_load_ps(b.head_sum + 4), high));

#    pragma GCC unroll 8
    for (int o = 0; o < 8; ++o)
        acc[o] = _mm_setzero_ps();
    a2_accumulate8(w.layer1x1_packed, low, high, acc);
    const float* residual = b.layer_input;
    _mm_store_ps(
        b.next_input,
        _mm_add_ps(_mm_add_ps(_mm_load_ps(residual), a2_fold4(acc[0], acc[1], acc[2], acc[3])),
                   _mm_load_ps(w.layer1x1_bias)));
    _mm_store_ps(
        b.next_input + 4,
        _mm_add_ps(_mm_add_ps(_mm_load_ps(residual + 4), a2_fold4(acc[4], acc[5], acc[6], acc[7])),
                   _mm_load_ps(w.layer1x1_bias + 4)));
}

/** Four frames of the 8-channel head, reduced across lanes with a 4 x 4 transpose. */
template <int K>
inline void a2_head8_block(
    const float* const* taps, const float* weights, float bias, float scale, float* out) noexcept
{
    __m128 acc[4];
#    pragma GCC unroll 4
    for (int f = 0; f < 4; ++f)
        acc[f] = _mm_setzero_ps();
    for (int t = 0; t < K; ++t)
    {
        const __m128 weights_low = _mm_load_ps(weights + t * 8);
        const __m128 weights_high = _mm_load_ps(weights + t * 8 + 4);
        const float* frames = taps[t];
#    pragma GCC unroll 4
        for (int f = 0; f < 4; ++f)
        {
            acc[f] = _mm_add_ps(acc[f], _mm_mul_ps(weights_low, _mm_load_ps(frames + f * 8)));
            acc[f] = _mm_add_ps(acc[f], _mm_mul_ps(weights_high, _mm_load_ps(frames + f * 8 + 4)));
        }
    }
    const __m128 sums = _mm_add_ps(a2_fold4(acc[0], acc[1], acc[2], acc[3]), _mm_set1_ps(bias));
    _mm_storeu_ps(out, _mm_mul_ps(sums, _mm_set1_ps(scale)));
}

/** One frame of the 8-channel head, summed in a2_head8_block's order: a frame's output does not
    depend on which of the two computes it. */
template <int K>
inline float
a2_head8_frame(const float* const* taps, const float* weights, float bias, float scale) noexcept
{
    __m128 acc = _mm_setzero_ps();
    for (int t = 0; t < K; ++t)
    {
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(weights + t * 8), _mm_load_ps(taps[t])));
        acc =
            _mm_add_ps(acc, _mm_mul_ps(_mm_load_ps(weights + t * 8 + 4), _mm_load_ps(taps[t] + 4)));
    }
    // (x0 + x1) + (x2 + x3), as a2_fold4 adds the lanes.
    const __m128 pairs = _mm_add_ps(acc, _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(2, 3, 0, 1)));
    const __m128 sum = _mm_add_ss(pairs, _mm_movehl_ps(pairs, pairs));
    return (_mm_cvtss_f32(sum) + bias) * scale;
}

inline constexpr bool A2_PACKED_WEIGHTS = true;
inline constexpr int A2_HEAD_BLOCK_FRAMES = 4;
#endif

#if ZORVEK_A2_AVX2 || ZORVEK_A2_SSE2
/** An 8-channel layer over m frames: with AVX2 in blocks of 8, then 4, then one by one. The block
    kernels take pointers already at their first frame, so that every address inside them is a
    register plus a constant. The taps are advanced in place rather than copied: a copy reads the
    caller's freshly stored pointers two at a time, which the core cannot forward from the stores,
    and that stall alone cost a single-frame call a quarter of its time. */
template <int K>
void a2_layer8(const float** taps, const A2LayerWeights& w, const A2ChunkBuffers& b, int m) noexcept
{
    A2ChunkBuffers block = b;
    const auto advance = [&](int frames) {
        for (int t = 0; t < K; ++t)
            taps[t] += frames * 8;
        block.input_samples += frames;
        block.layer_input += frames * 8;
        block.next_input += frames * 8;
        block.head_sum += frames * 8;
        block.layer_work += frames * 8;
    };
    int i = 0;
#    if ZORVEK_A2_AVX2
    for (; i + A2_BLOCK_FRAMES <= m; i += A2_BLOCK_FRAMES)
    {
        a2_layer8_block<K, A2_BLOCK_FRAMES>(taps, w, block);
        advance(A2_BLOCK_FRAMES);
    }
    for (; i + 4 <= m; i += 4)
    {
        a2_layer8_block<K, 4>(taps, w, block);
        advance(4);
    }
#    endif
    for (; i < m; ++i)
    {
        a2_layer8_frame<K>(taps, w, block);
        advance(1);
    }
}

/** The 8-channel head over m frames; advances the taps in place, as a2_layer8 does. */
template <int K>
void a2_head8(
    const float** taps, const float* weights, float bias, float scale, float* out, int m) noexcept
{
    const auto advance = [&](int frames) {
        for (int t = 0; t < K; ++t)
            taps[t] += frames * 8;
    };
    int i = 0;
    for (; i + A2_HEAD_BLOCK_FRAMES <= m; i += A2_HEAD_BLOCK_FRAMES)
    {
        a2_head8_block<K>(taps, weights, bias, scale, out + i);
        advance(A2_HEAD_BLOCK_FRAMES);
    }
    for (; i < m; ++i)
    {
        out[i] = a2_head8_frame<K>(taps, weights, bias, scale);
        advance(1);
    }
}
#else
inline constexpr bool A2_PACKED_WEIGHTS = false;

inline void a2_pack8(const float*, int, float*) noexcept
{}

template <int K>
void a2_layer8(const float** taps, const A2LayerWeights& w, const A2ChunkBuffers& b, int m) noexcept
{
    a2_layer_direct<8, K>(taps, w, b, 0, m);
}

template <int K>
void a2_head8(
    const float** taps, const float* weights, float bias, float scale, float* out, int m) noexcept
{
    a2_head_direct<8, K>(taps, weights, bias, scale, out, 0, m);
}
#endif
} // namespace neural::wavenet::a2_fast

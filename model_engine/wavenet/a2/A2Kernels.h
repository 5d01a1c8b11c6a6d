#pragma once

// The arithmetic of one A2 layer and of the head over a chunk of frames. Frames are C consecutive
// floats (one value per channel); a ring tap is a pointer to its first frame, and the chunk's
// frames follow it contiguously (the rings' mirrored tails make that so).
//
// Eight channels fill one 256-bit register, so the 8-channel kernels keep one frame per register
// and compute W x frame as eight broadcast multiply-adds, over a block of frames at a time so that
// each weight column is loaded once per block:
//
//     acc[f] += W[tap][c][0..7] * broadcast(frame_f[c])      c = 0..7, f = 0..F-1
//
// The baseline build does the same with two 128-bit halves per frame.

#include <cmath>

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
    const float* conv;          // kernel_size x C x C, [tap][in][out]
    const float* conv_bias;     // C
    const float* mixin;         // C
    const float* layer1x1;      // C x C, [in][out]
    const float* layer1x1_bias; // C
};

/** The working buffers of one chunk of m frames. */
struct A2ChunkBuffers
{
    const float* input_samples; // m: the input, also the condition
    float* layer_input;         // C x m: this layer's input, updated in place to the next one's
    float* head_sum;            // C x m: sum of the activations so far
    float* layer_work;          // C x m: this layer's activations
};

inline constexpr float A2_LEAKY_SLOPE = 0.01f;

inline float a2_multiply_add(float a, float b, float c) noexcept
{
#if defined(__FMA__)
    return std::fma(a, b, c);
#else
    return a * b + c;
#endif
}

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
                    sum[o] = a2_multiply_add(tap_weights[c * C + o], frame[c], sum[o]);
        }
        float* work = b.layer_work + i * C;
        float* head = b.head_sum + i * C;
        for (int o = 0; o < C; ++o)
        {
            float v = a2_multiply_add(w.mixin[o], b.input_samples[i], sum[o]);
            v = v < 0.0f ? v * A2_LEAKY_SLOPE : v;
            work[o] = v;
            head[o] += v;
        }
        float* residual = b.layer_input + i * C;
        for (int o = 0; o < C; ++o)
        {
            float product = w.layer1x1_bias[o];
            for (int c = 0; c < C; ++c)
                product = a2_multiply_add(w.layer1x1[c * C + o], work[c], product);
            residual[o] += product;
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
                sum = a2_multiply_add(weights[t * C + c], taps[t][i * C + c], sum);
        out[i] = sum * scale;
    }
}

#if ZORVEK_A2_AVX2
/** F frames of an 8-channel layer; every pointer is at the block's first frame. */
template <int K, int F>
inline void
a2_layer8_block(const float* const* taps, const A2LayerWeights& w, const A2ChunkBuffers& b) noexcept
{
    __m256 acc[F];
#    pragma GCC unroll 16
    for (int f = 0; f < F; ++f)
        acc[f] = _mm256_setzero_ps();
    for (int t = 0; t < K; ++t)
    {
        const float* frames = taps[t];
        const float* tap_weights = w.conv + t * 64;
#    pragma GCC unroll 8
        for (int c = 0; c < 8; ++c)
        {
            const __m256 column = _mm256_load_ps(tap_weights + c * 8);
#    pragma GCC unroll 16
            for (int f = 0; f < F; ++f)
                acc[f] = _mm256_fmadd_ps(column, _mm256_broadcast_ss(frames + f * 8 + c), acc[f]);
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
    float* residual = b.layer_input;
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
        _mm256_store_ps(residual + f * 8, _mm256_add_ps(acc[f], bias1x1));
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

inline constexpr int A2_BLOCK_FRAMES = 12;
#elif ZORVEK_A2_SSE2
/** F frames of an 8-channel layer, each frame as two 4-channel halves. */
template <int K, int F>
inline void
a2_layer8_block(const float* const* taps, const A2LayerWeights& w, const A2ChunkBuffers& b) noexcept
{
    __m128 low[F];
    __m128 high[F];
#    pragma GCC unroll 16
    for (int f = 0; f < F; ++f)
        low[f] = high[f] = _mm_setzero_ps();
    for (int t = 0; t < K; ++t)
    {
        const float* frames = taps[t];
        const float* tap_weights = w.conv + t * 64;
#    pragma GCC unroll 8
        for (int c = 0; c < 8; ++c)
        {
            const __m128 column_low = _mm_load_ps(tap_weights + c * 8);
            const __m128 column_high = _mm_load_ps(tap_weights + c * 8 + 4);
#    pragma GCC unroll 16
            for (int f = 0; f < F; ++f)
            {
                const __m128 value = _mm_set1_ps(frames[f * 8 + c]);
                low[f] = _mm_add_ps(low[f], _mm_mul_ps(column_low, value));
                high[f] = _mm_add_ps(high[f], _mm_mul_ps(column_high, value));
            }
        }
    }
    const __m128 bias_low = _mm_load_ps(w.conv_bias);
    const __m128 bias_high = _mm_load_ps(w.conv_bias + 4);
    const __m128 mixin_low = _mm_load_ps(w.mixin);
    const __m128 mixin_high = _mm_load_ps(w.mixin + 4);
    const __m128 slope = _mm_set1_ps(A2_LEAKY_SLOPE);
    float* work = b.layer_work;
    float* head = b.head_sum;
#    pragma GCC unroll 16
    for (int f = 0; f < F; ++f)
    {
        const __m128 x = _mm_set1_ps(b.input_samples[f]);
        __m128 v_low = _mm_add_ps(_mm_add_ps(low[f], bias_low), _mm_mul_ps(mixin_low, x));
        __m128 v_high = _mm_add_ps(_mm_add_ps(high[f], bias_high), _mm_mul_ps(mixin_high, x));
        v_low = _mm_max_ps(v_low, _mm_mul_ps(v_low, slope));
        v_high = _mm_max_ps(v_high, _mm_mul_ps(v_high, slope));
        _mm_store_ps(work + f * 8, v_low);
        _mm_store_ps(work + f * 8 + 4, v_high);
        _mm_store_ps(head + f * 8, _mm_add_ps(_mm_load_ps(head + f * 8), v_low));
        _mm_store_ps(head + f * 8 + 4, _mm_add_ps(_mm_load_ps(head + f * 8 + 4), v_high));
    }
    float* residual = b.layer_input;
#    pragma GCC unroll 16
    for (int f = 0; f < F; ++f)
    {
        low[f] = _mm_load_ps(residual + f * 8);
        high[f] = _mm_load_ps(residual + f * 8 + 4);
    }
#    pragma GCC unroll 8
    for (int c = 0; c < 8; ++c)
    {
        const __m128 column_low = _mm_load_ps(w.layer1x1 + c * 8);
        const __m128 column_high = _mm_load_ps(w.layer1x1 + c * 8 + 4);
#    pragma GCC unroll 16
        for (int f = 0; f < F; ++f)
        {
            const __m128 value = _mm_set1_ps(work[f * 8 + c]);
            low[f] = _mm_add_ps(low[f], _mm_mul_ps(column_low, value));
            high[f] = _mm_add_ps(high[f], _mm_mul_ps(column_high, value));
        }
    }
    const __m128 bias1x1_low = _mm_load_ps(w.layer1x1_bias);
    const __m128 bias1x1_high = _mm_load_ps(w.layer1x1_bias + 4);
#    pragma GCC unroll 16
    for (int f = 0; f < F; ++f)
    {
        _mm_store_ps(residual + f * 8, _mm_add_ps(low[f], bias1x1_low));
        _mm_store_ps(residual + f * 8 + 4, _mm_add_ps(high[f], bias1x1_high));
    }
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
    _MM_TRANSPOSE4_PS(acc[0], acc[1], acc[2], acc[3]);
    const __m128 sums = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(acc[0], acc[1]), _mm_add_ps(acc[2], acc[3])), _mm_set1_ps(bias));
    _mm_storeu_ps(out, _mm_mul_ps(sums, _mm_set1_ps(scale)));
}

inline constexpr int A2_BLOCK_FRAMES = 6;
#endif

#if ZORVEK_A2_AVX2 || ZORVEK_A2_SSE2
/** An 8-channel layer over m frames: blocks of A2_BLOCK_FRAMES, then 4, 2 and 1. The block
    kernels take pointers already at their first frame, so that every address inside them is a
    register plus a constant. */
template <int K>
void a2_layer8(const float* const* taps,
               const A2LayerWeights& w,
               const A2ChunkBuffers& b,
               int m) noexcept
{
    const float* block_taps[K];
    const auto at = [&](int first) {
        for (int t = 0; t < K; ++t)
            block_taps[t] = taps[t] + first * 8;
        return A2ChunkBuffers{b.input_samples + first,
                              b.layer_input + first * 8,
                              b.head_sum + first * 8,
                              b.layer_work + first * 8};
    };
    int i = 0;
    for (; i + A2_BLOCK_FRAMES <= m; i += A2_BLOCK_FRAMES)
        a2_layer8_block<K, A2_BLOCK_FRAMES>(block_taps, w, at(i));
    for (; i + 4 <= m; i += 4)
        a2_layer8_block<K, 4>(block_taps, w, at(i));
    if (i + 2 <= m)
    {
        a2_layer8_block<K, 2>(block_taps, w, at(i));
        i += 2;
    }
    if (i < m)
        a2_layer8_block<K, 1>(block_taps, w, at(i));
}

/** The 8-channel head over m frames. */
template <int K>
void a2_head8(const float* const* taps,
              const float* weights,
              float bias,
              float scale,
              float* out,
              int m) noexcept
{
#    if ZORVEK_A2_AVX2
    constexpr int block = 8;
#    else
    constexpr int block = 4;
#    endif
    const float* block_taps[K];
    int i = 0;
    for (; i + block <= m; i += block)
    {
        for (int t = 0; t < K; ++t)
            block_taps[t] = taps[t] + i * 8;
        a2_head8_block<K>(block_taps, weights, bias, scale, out + i);
    }
    a2_head_direct<8, K>(taps, weights, bias, scale, out, i, m);
}
#else
template <int K>
void a2_layer8(const float* const* taps,
               const A2LayerWeights& w,
               const A2ChunkBuffers& b,
               int m) noexcept
{
    a2_layer_direct<8, K>(taps, w, b, 0, m);
}

template <int K>
void a2_head8(const float* const* taps,
              const float* weights,
              float bias,
              float scale,
              float* out,
              int m) noexcept
{
    a2_head_direct<8, K>(taps, weights, bias, scale, out, 0, m);
}
#endif
} // namespace neural::wavenet::a2_fast

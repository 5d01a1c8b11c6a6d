#pragma once

#include "model_engine/layers/MultiplyAdd.h"
#include "model_engine/simd/FloatPack.h"

namespace neural::linear
{
/** out[n] += sum over k < taps of reversed[k] x history[n + k], for n < frames: the convolution
    with a reversed impulse response, history[n + taps - 1] being frame n's input. Eight outputs
    share every load of the response, so the loop runs on multiply-adds rather than loads.
    Allocates nothing. [audio thread] */
inline void add_direct_convolution(
    const float* reversed, int taps, const float* history, int frames, double* out) noexcept
{
    using simd::FloatPack;
    constexpr int lanes = FloatPack::size;
    constexpr int outputs = 8;
    const int whole = taps - taps % lanes;
    int n = 0;
    for (; n + outputs <= frames; n += outputs)
    {
        FloatPack sum[outputs];
#pragma GCC unroll 8
        for (int j = 0; j < outputs; ++j)
            sum[j] = FloatPack::zero();
        for (int k = 0; k < whole; k += lanes)
        {
            const FloatPack w = FloatPack::load(reversed + k);
            const float* x = history + n + k;
#pragma GCC unroll 8
            for (int j = 0; j < outputs; ++j)
                sum[j] = multiply_add(w, FloatPack::load(x + j), sum[j]);
        }
#pragma GCC unroll 8
        for (int j = 0; j < outputs; ++j)
        {
            float y = horizontal_sum(sum[j]);
            for (int k = whole; k < taps; ++k)
                y = multiply_add(reversed[k], history[n + j + k], y);
            out[n + j] += static_cast<double>(y);
        }
    }
    for (; n < frames; ++n)
    {
        FloatPack even = FloatPack::zero();
        FloatPack odd = FloatPack::zero();
        int k = 0;
        for (; k + 2 * lanes <= whole; k += 2 * lanes)
        {
            even =
                multiply_add(FloatPack::load(reversed + k), FloatPack::load(history + n + k), even);
            odd = multiply_add(FloatPack::load(reversed + k + lanes),
                               FloatPack::load(history + n + k + lanes),
                               odd);
        }
        if (k < whole)
            even =
                multiply_add(FloatPack::load(reversed + k), FloatPack::load(history + n + k), even);
        float y = horizontal_sum(even + odd);
        for (k = whole; k < taps; ++k)
            y = multiply_add(reversed[k], history[n + k], y);
        out[n] += static_cast<double>(y);
    }
}
} // namespace neural::linear

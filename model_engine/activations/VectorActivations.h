#pragma once

// tanh and the logistic sigmoid on whole registers, for the LSTM gates and the Tanh and Sigmoid
// activations. Measured against double-precision tanh and 1 / (1 + exp(-x)) over a dense grid
// (the tests hold these bounds):
//
//     tanh     relative error below 2.5e-7 (about 4 float ulp); exactly +-1 beyond |x| = 9
//     sigmoid  relative error below 2.5e-7 for x >= -86; below -86 the result stays at
//              sigmoid(-86), about 4.5e-38, an absolute error below 5e-38
//
// NaN stays NaN. Both rest on one exponential of a non-positive argument, so neither overflows.

#include "simd/FloatPack.h"

#include <algorithm>

namespace neural::activations
{
using simd::FloatPack;

/** exp(y) for -86 <= y <= 0: y = n ln 2 + r with |r| <= ln 2 / 2, exp(r) by its Taylor polynomial
    of degree 7 (truncation error below 1e-8), then 2^n added to the exponent bits. */
inline FloatPack exp_of_non_positive(FloatPack y) noexcept
{
    // Adding 1.5 x 2^23 rounds to an integer, which then sits in the low mantissa bits.
    const FloatPack magic = FloatPack::broadcast(12582912.0f);
    const FloatPack shifted = multiply_add(y, FloatPack::broadcast(1.44269504f), magic);
    const FloatPack n = shifted - magic;
    // ln 2 in two parts; the first has few enough bits that n x it is exact.
    FloatPack r = negative_multiply_add(n, FloatPack::broadcast(0.693359375f), y);
    r = negative_multiply_add(n, FloatPack::broadcast(-2.12194440e-4f), r);
    FloatPack p = FloatPack::broadcast(1.0f / 5040.0f);
    p = multiply_add(p, r, FloatPack::broadcast(1.0f / 720.0f));
    p = multiply_add(p, r, FloatPack::broadcast(1.0f / 120.0f));
    p = multiply_add(p, r, FloatPack::broadcast(1.0f / 24.0f));
    p = multiply_add(p, r, FloatPack::broadcast(1.0f / 6.0f));
    p = multiply_add(p, r, FloatPack::broadcast(0.5f));
    p = multiply_add(p, r, FloatPack::broadcast(1.0f));
    p = multiply_add(p, r, FloatPack::broadcast(1.0f));
    return add_to_bits(p, bits_difference_shifted(shifted, magic));
}

/** 1 / (1 + exp(-x)), as 1 / (1 + e) or e / (1 + e) with e = exp(-|x|), so that neither side
    cancels. */
inline FloatPack sigmoid_pack(FloatPack x) noexcept
{
    const FloatPack sign_bit = FloatPack::broadcast(-0.0f);
    const FloatPack one = FloatPack::broadcast(1.0f);
    // min passes its second operand's NaN.
    const FloatPack magnitude = min(FloatPack::broadcast(86.0f), bit_and_not(sign_bit, x));
    const FloatPack e = exp_of_non_positive(FloatPack::zero() - magnitude);
    const FloatPack numerator = select(less_than(x, FloatPack::zero()), e, one);
    return numerator / (one + e);
}

/** tanh(x): an odd Taylor polynomial to x^15 below |x| = 0.5 (where the next form would cancel),
    (1 - e) / (1 + e) with e = exp(-2|x|) above, and the sign of x. */
inline FloatPack tanh_pack(FloatPack x) noexcept
{
    const FloatPack sign_bit = FloatPack::broadcast(-0.0f);
    const FloatPack one = FloatPack::broadcast(1.0f);
    const FloatPack magnitude = bit_and_not(sign_bit, x);
    const FloatPack square = magnitude * magnitude;
    FloatPack p = FloatPack::broadcast(-929569.0f / 638512875.0f);
    p = multiply_add(p, square, FloatPack::broadcast(21844.0f / 6081075.0f));
    p = multiply_add(p, square, FloatPack::broadcast(-1382.0f / 155925.0f));
    p = multiply_add(p, square, FloatPack::broadcast(62.0f / 2835.0f));
    p = multiply_add(p, square, FloatPack::broadcast(-17.0f / 315.0f));
    p = multiply_add(p, square, FloatPack::broadcast(2.0f / 15.0f));
    p = multiply_add(p, square, FloatPack::broadcast(-1.0f / 3.0f));
    const FloatPack small = multiply_add(magnitude * square, p, magnitude);
    const FloatPack e = exp_of_non_positive(FloatPack::broadcast(-2.0f)
                                            * min(FloatPack::broadcast(9.0f), magnitude));
    const FloatPack large = (one - e) / (one + e);
    const FloatPack result = select(less_than(magnitude, FloatPack::broadcast(0.5f)), small, large);
    return bit_or(result, bit_and(x, sign_bit));
}

/** Applies function to count floats in place, whole registers first; the last partial register
    goes through a zero-padded copy, so every element is computed alike. */
template <typename Function>
inline void apply_by_packs(float* data, int count, Function function) noexcept
{
    int i = 0;
    for (; i + FloatPack::size <= count; i += FloatPack::size)
        function(FloatPack::load(data + i)).store(data + i);
    if (i < count)
    {
        float tail[FloatPack::size] = {};
        std::copy(data + i, data + count, tail);
        function(FloatPack::load(tail)).store(tail);
        std::copy(tail, tail + (count - i), data + i);
    }
}

/** tanh_pack over count floats in place. [any thread] */
inline void apply_tanh(float* data, int count) noexcept
{
    apply_by_packs(data, count, [](FloatPack x) { return tanh_pack(x); });
}

/** sigmoid_pack over count floats in place. [any thread] */
inline void apply_sigmoid(float* data, int count) noexcept
{
    apply_by_packs(data, count, [](FloatPack x) { return sigmoid_pack(x); });
}
} // namespace neural::activations

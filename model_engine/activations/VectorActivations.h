#pragma once

// tanh and the logistic sigmoid on whole registers, for the LSTM gates and the Tanh and Sigmoid
// activations. Measured against double-precision tanh and 1 / (1 + exp(-x)) over a dense grid
// (the tests hold these bounds):
//
//     tanh     relative error below 2.5e-7 (about 4 float ulp); exactly +-1 beyond |x| = 9.1
//     sigmoid  relative error below 2.5e-7 for x >= -86; below -86 the result is 0, an
//              absolute error below 4.5e-38 (float's own 1 / (1 + e^-x) is 0 from -88.7 on)
//
// Both also come undivided (the sigmoid's denominator, tanh as numerator and denominator), so that
// a caller such as the LSTM cell, which multiplies several of them, can share divisions.
//
// NaN stays NaN. Both rest on one exponential, of an argument no larger than 86 in magnitude, so
// nothing overflows.

#include "model_engine/simd/FloatPack.h"

#include <algorithm>

namespace neural::activations
{
using simd::FloatPack;

/** A constant as a whole register in memory. GCC builds a broadcast literal with a load and a
    shuffle, and in a loop short of registers it does so again on every pass; a whole register
    takes one load. */
struct alignas(32) VectorConstant
{
    float lanes[8];
};

inline FloatPack pack(const VectorConstant& constant) noexcept
{
    return FloatPack::load(constant.lanes);
}

/** The constants of the functions below, defined in Activations.cpp. */
struct VectorConstants
{
    VectorConstant round_to_exponent; // 1.5 x 2^23 + 127
    VectorConstant minus_log2_e;
    VectorConstant ln2;
    VectorConstant ln2_high; // ln 2 in two parts: few enough bits that n x ln2_high is exact
    VectorConstant ln2_low;
    VectorConstant q[5];      // q(s) = q[0] + q[1] s + ... + q[4] s^4
    VectorConstant exp2_p[5]; // p(f) = p[0] + p[1] f + ... + p[4] f^4, for exp2_parts
    VectorConstant exp2_limit;
    VectorConstant minus_exp2_limit;
    VectorConstant exp2_tanh_limit;
    VectorConstant minus_two_log2_e;
    VectorConstant sigmoid_limit;
    VectorConstant minus_sigmoid_limit;
    VectorConstant tanh_limit;
    VectorConstant minus_tanh_limit;
    VectorConstant one;
    VectorConstant minus_two;
};
extern const VectorConstants vector_constants;

/** An exponential as scale + factor x t, with scale = 2^n a power of two, so that callers finish
    with one multiply-add of their own (1 + e^-z or e^-z - 1): no sum is rounded twice and
    nothing cancels. */
struct ExpParts
{
    FloatPack scale;
    FloatPack factor;
    FloatPack t;
};

/** How exp_of_negated trades accuracy for work. */
enum class ExpForm
{
    /** |z| <= 87: ln 2 goes in two parts, the first with few enough bits that n x it is exact. */
    full,
    /** |z| <= 20: ln 2 in one part. r is then off by up to n x 2e-9, which reaches 5e-8 only
        where e^-z is below 1.6e-8 or above 6e7. Without fused multiply-adds n ln 2 is also
        rounded: r is off by up to |z| x 6e-8. */
    short_range,
};

/** e^-z = scale x (1 + t) (factor = scale) of Count registers side by side: -z = n ln 2 + r with
    |r| <= ln 2 / 2, and t = e^r - 1 = r + r^2 q(r) with q a minimax polynomial of degree 4
    (relative error of t below 1.4e-8). Stage by stage: Count independent dependency chains in
    program order, so that the core's scheduler holds all of them at once instead of waiting on
    one chain's ops while the next has not entered. */
template <int Count, ExpForm Form = ExpForm::full>
inline void exp_of_negated(const FloatPack* z, ExpParts* parts) noexcept
{
    // Adding 1.5 x 2^23 + 127 rounds to an integer, which then sits in the low mantissa bits as
    // 2^22 + 127 + n: shifted left by 23, those bits are the exponent field of 2^n (127 + n lies
    // in 1 .. 254 for |z| <= 87).
    const VectorConstants& c = vector_constants;
    const FloatPack magic = pack(c.round_to_exponent);
    FloatPack shifted[Count];
    FloatPack s[Count];
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k)
        shifted[k] = multiply_add(z[k], pack(c.minus_log2_e), magic);
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k)
    {
        // s = -r.
        const FloatPack n = shifted[k] - magic;
        if constexpr (Form != ExpForm::full)
            s[k] = multiply_add(n, pack(c.ln2), z[k]);
        else
            s[k] = multiply_add(n, pack(c.ln2_low), multiply_add(n, pack(c.ln2_high), z[k]));
    }
    // t = s^2 q(s) - s in Estrin's form: (s^2 low - s) + s^4 high, a short dependency chain.
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k)
    {
        const FloatPack square = s[k] * s[k];
        const FloatPack low = multiply_add(s[k], pack(c.q[1]), pack(c.q[0]));
        const FloatPack high =
            multiply_add(pack(c.q[4]), square, multiply_add(s[k], pack(c.q[3]), pack(c.q[2])));
        const FloatPack scale = low_bits_as_exponent(shifted[k]);
        parts[k] = {scale,
                    scale,
                    multiply_add(square * square, high, multiply_subtract(square, low, s[k]))};
    }
}

template <ExpForm Form = ExpForm::full>
inline ExpParts exp_of_negated(FloatPack z) noexcept
{
    ExpParts parts;
    exp_of_negated<1, Form>(&z, &parts);
    return parts;
}

/** 2^u = scale + factor x t of Count registers side by side, for |u| <= 124 (exp2_exponent) and
    callers whose sums come scaled by log2 e, as the LSTM's gate sums do. The reduction
    u = n + f (n an integer, |f| <= 1/2) is then exact and takes three additions; scale = 2^n,
    factor = 2^n f and t = (2^f - 1) / f, a polynomial of degree 4, so that the multiply by f
    stays beside the chain that leads to t. Relative error of 2^u below 3e-7, rounding of u aside;
    a sigmoid or tanh built on it is off by less than 2e-7 absolute. */
template <int Count>
inline void exp2_parts(const FloatPack* u, ExpParts* parts) noexcept
{
    const VectorConstants& c = vector_constants;
    const FloatPack magic = pack(c.round_to_exponent);
    FloatPack shifted[Count];
    FloatPack f[Count];
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k)
    {
        shifted[k] = u[k] + magic;
        f[k] = u[k] - (shifted[k] - magic);
    }
    FloatPack p[Count];
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k)
    {
        const FloatPack square = f[k] * f[k];
        const FloatPack low = multiply_add(f[k], pack(c.exp2_p[1]), pack(c.exp2_p[0]));
        const FloatPack high = multiply_add(
            square, pack(c.exp2_p[4]), multiply_add(f[k], pack(c.exp2_p[3]), pack(c.exp2_p[2])));
        p[k] = multiply_add(square, high, low);
    }
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k)
    {
        const FloatPack scale = low_bits_as_exponent(shifted[k]);
        parts[k] = {scale, scale * f[k], p[k]};
    }
}

/** u clamped to [-124, 124], the range of exp2_parts: 2^124 is e^86, where the sigmoid's exponent
    is clamped too. A sigmoid built on it stays at 1 / (1 + 2^124), about 4.7e-38, below
    x = -85.95: off by less than 5e-38. */
inline FloatPack exp2_exponent(FloatPack u) noexcept
{
    // max and min pass their second operand's NaN.
    return min(pack(vector_constants.exp2_limit), max(pack(vector_constants.minus_exp2_limit), u));
}

/** u clamped to [-124, 28], the exponent of a tanh built on exp2_parts (u = -2 log2 e x). tanh
    rounds to -1 from u = 26 (x = -9.01) on, so the clamp changes no result; it keeps tanh's
    denominator (tanh_fraction_for_product) within 1 + 2^28 in magnitude, so that times a sigmoid's
   it overflows only where the sigmoid is below 2^-100 (sigmoid_times). The lower end is
    exp2_exponent's, whose constant the LSTM cell holds anyway. */
inline FloatPack exp2_tanh_exponent(FloatPack u) noexcept
{
    // max and min pass their second operand's NaN.
    return min(pack(vector_constants.exp2_tanh_limit),
               max(pack(vector_constants.minus_exp2_limit), u));
}

/** A value as numerator / denominator, so that a caller combining several can share divisions. */
struct Fraction
{
    FloatPack numerator;
    FloatPack denominator;

    FloatPack value() const noexcept { return numerator / denominator; }
};

/** sigmoid x fraction with one division, from the sigmoid's denominator (sigmoid_denominator, at
    most 1 + 2^124 after exp2_exponent) and a tanh's fraction (tanh_fraction_for_product after
    exp2_tanh_exponent, its denominator within 1 + 2^28 in magnitude), its numerator possibly
    scaled.
    Built on exp2_parts, sigmoid x tanh is within 1e-6 relative of the exact product down to
    2^-100 (8e-31). Below that the denominators' product may overflow to infinity, and the result
    is then 0: off by less than 2^-100 times the fraction's value. */
inline FloatPack sigmoid_times(FloatPack sigmoid_denominator, const Fraction& fraction) noexcept
{
    return fraction.numerator / (sigmoid_denominator * fraction.denominator);
}

/** The sigmoid's exponent: e^-z with z = x clamped to [-86, 86]. */
inline FloatPack sigmoid_exponent(FloatPack x) noexcept
{
    // max and min pass their second operand's NaN.
    return min(pack(vector_constants.sigmoid_limit),
               max(pack(vector_constants.minus_sigmoid_limit), x));
}

/** 1 + e^-z from e^-z's parts. */
inline FloatPack sigmoid_denominator(const ExpParts& e) noexcept
{
    return multiply_add(e.factor, e.t, e.scale + pack(vector_constants.one));
}

/** 1 + e^-x with x clamped to [-86, 86]: the sigmoid is its reciprocal. */
inline FloatPack sigmoid_denominator(FloatPack x) noexcept
{
    return sigmoid_denominator(exp_of_negated(sigmoid_exponent(x)));
}

/** tanh's exponent: e^-z with z = 2x, x clamped to [-10, 10]. */
inline FloatPack tanh_exponent(FloatPack x) noexcept
{
    // max and min pass their second operand's NaN.
    const FloatPack clamped =
        min(pack(vector_constants.tanh_limit), max(pack(vector_constants.minus_tanh_limit), x));
    return clamped + clamped;
}

/** tanh(x) = m / (-2 - m) with m = e^-2x - 1, from e^-2x's parts. Computed as e^-2x - 1
    directly, m keeps its precision near 0, so no range needs another form and no sign needs
    handling; a zero comes out with either sign. The denominator lies in [-2 - e^20, -1]. */
inline Fraction tanh_fraction(const ExpParts& e) noexcept
{
    const FloatPack m = multiply_add(e.factor, e.t, e.scale - pack(vector_constants.one));
    return {m, pack(vector_constants.minus_two) - m};
}

/** tanh(x) = (1 - e^-2x) / (1 + e^-2x) from e^-2x's parts, numerator and denominator side by
    side: neither waits on the other, so that a division by the denominator waits one step less
    than on tanh_fraction's. The numerator keeps its precision near 0 as tanh_fraction's does; the
    denominator lies in [1, 1 + 2^28] after exp2_tanh_exponent. */
inline Fraction tanh_fraction_side_by_side(const ExpParts& e) noexcept
{
    const FloatPack one = pack(vector_constants.one);
    return {negative_multiply_add(e.factor, e.t, one - e.scale),
            multiply_add(e.factor, e.t, e.scale + one)};
}

/** tanh as a fraction for a product that takes one division (sigmoid_times), in the form that
    suits the build: with fused multiply-adds tanh_fraction_side_by_side, whose division waits one
    step less; without them, where the count of adds sets the pace, tanh_fraction, one add fewer.
    Either denominator is within 1 + 2^28 in magnitude after exp2_tanh_exponent. */
inline Fraction tanh_fraction_for_product(const ExpParts& e) noexcept
{
    if constexpr (FloatPack::size == 4)
        return tanh_fraction(e);
    else
        return tanh_fraction_side_by_side(e);
}

/** tanh(x) as a fraction, x clamped to [-10, 10]. */
inline Fraction tanh_fraction(FloatPack x) noexcept
{
    // The short range suffices: where n is large, e^-2x is tiny or huge and its error barely moves
    // the quotient.
    return tanh_fraction(exp_of_negated<ExpForm::short_range>(tanh_exponent(x)));
}

/** 0 below -86 rather than sigmoid(-86), so that an infinite value times it is NaN, as the
    formula's is. */
inline FloatPack sigmoid_pack(FloatPack x) noexcept
{
    const FloatPack sigmoid = pack(vector_constants.one) / sigmoid_denominator(x);
    return bit_and_not(less_than(x, pack(vector_constants.minus_sigmoid_limit)), sigmoid);
}

inline FloatPack tanh_pack(FloatPack x) noexcept
{
    return tanh_fraction(x).value();
}

/** tanh(a[k]) x sigmoid(b[k]) with one division each, the gate of a gated layer, for Count
    register pairs side by side, so that the core overlaps their dependency chains. A denominator
    may overflow to infinity only where sigmoid(b) is below 1e-29, and the result is then 0. */
template <int Count>
inline void
tanh_times_sigmoid_packs(const FloatPack* a, const FloatPack* b, FloatPack* out) noexcept
{
    FloatPack tanh_z[Count];
    FloatPack sigmoid_z[Count];
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k)
    {
        tanh_z[k] = tanh_exponent(a[k]);
        sigmoid_z[k] = sigmoid_exponent(b[k]);
    }
    // The short range suffices for tanh, as in tanh_fraction.
    ExpParts tanh_parts[Count];
    ExpParts sigmoid_parts[Count];
    exp_of_negated<Count, ExpForm::short_range>(tanh_z, tanh_parts);
    exp_of_negated<Count>(sigmoid_z, sigmoid_parts);
#pragma GCC unroll 16
    for (int k = 0; k < Count; ++k)
    {
        const Fraction tanh = tanh_fraction(tanh_parts[k]);
        out[k] = tanh.numerator / (tanh.denominator * sigmoid_denominator(sigmoid_parts[k]));
    }
}

/** tanh(a) x sigmoid(b): tanh_times_sigmoid_packs of one pair. */
inline FloatPack tanh_times_sigmoid_pack(FloatPack a, FloatPack b) noexcept
{
    FloatPack gated;
    tanh_times_sigmoid_packs<1>(&a, &b, &gated);
    return gated;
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

/** top[i] = tanh(top[i]) x sigmoid(bottom[i]) for count floats; the last partial register goes
    through zero-padded copies. [any thread] */
inline void apply_tanh_times_sigmoid(float* top, const float* bottom, int count) noexcept
{
    int i = 0;
    for (; i + FloatPack::size <= count; i += FloatPack::size)
        tanh_times_sigmoid_pack(FloatPack::load(top + i), FloatPack::load(bottom + i))
            .store(top + i);
    if (i < count)
    {
        float top_tail[FloatPack::size] = {};
        float bottom_tail[FloatPack::size] = {};
        std::copy(top + i, top + count, top_tail);
        std::copy(bottom + i, bottom + count, bottom_tail);
        tanh_times_sigmoid_pack(FloatPack::load(top_tail), FloatPack::load(bottom_tail))
            .store(top_tail);
        std::copy(top_tail, top_tail + (count - i), top + i);
    }
}

/** The gate of num_columns columns, stride floats apart, each with its channels tanh inputs above
    their channels sigmoid inputs: the top half of each column becomes tanh(top) x sigmoid(bottom),
    the same values, bit for bit, as apply_tanh_times_sigmoid column by column. With sum (columns
    sum_stride floats apart), each gated value is also added to its place in sum while it is in a
    register. Whole registers go a few at a time across columns; channels that fill no whole
    register go column by column. [any thread] */
inline void apply_tanh_times_sigmoid_columns(float* z,
                                             long stride,
                                             int channels,
                                             int num_columns,
                                             float* sum = nullptr,
                                             long sum_stride = 0) noexcept
{
    if (channels % FloatPack::size != 0)
    {
        for (int j = 0; j < num_columns; ++j)
        {
            float* top = z + j * stride;
            apply_tanh_times_sigmoid(top, top + channels, channels);
            if (sum != nullptr)
                for (int i = 0; i < channels; ++i)
                    sum[j * sum_stride + i] += top[i];
        }
        return;
    }
    const int packs_per_column = channels / FloatPack::size;
    const long total = static_cast<long>(packs_per_column) * num_columns;
    int column = 0;
    int pack_in_column = 0;
    // A register's place as offsets, not pointers: without a sum there is nothing to point into.
    struct Place
    {
        long in_z;
        long in_sum;
    };
    const auto next_place = [&] {
        const long row = static_cast<long>(pack_in_column) * FloatPack::size;
        const Place place{column * stride + row, column * sum_stride + row};
        if (++pack_in_column == packs_per_column)
        {
            pack_in_column = 0;
            ++column;
        }
        return place;
    };
    const auto store = [&](FloatPack gated, Place place) {
        gated.store(z + place.in_z);
        if (sum != nullptr)
            (FloatPack::load(sum + place.in_sum) + gated).store(sum + place.in_sum);
    };
    constexpr int group = 4;
    long index = 0;
    for (; index + group <= total; index += group)
    {
        Place places[group];
        FloatPack a[group];
        FloatPack b[group];
        FloatPack gated[group];
#pragma GCC unroll 16
        for (int k = 0; k < group; ++k)
        {
            places[k] = next_place();
            a[k] = FloatPack::load(z + places[k].in_z);
            b[k] = FloatPack::load(z + places[k].in_z + channels);
        }
        tanh_times_sigmoid_packs<group>(a, b, gated);
#pragma GCC unroll 16
        for (int k = 0; k < group; ++k)
            store(gated[k], places[k]);
    }
    for (; index < total; ++index)
    {
        const auto place = next_place();
        store(tanh_times_sigmoid_pack(FloatPack::load(z + place.in_z),
                                      FloatPack::load(z + place.in_z + channels)),
              place);
    }
}
} // namespace neural::activations

#pragma once

// A register of floats for the numeric kernels: eight lanes where the build has AVX2 and FMA, four
// with plain SSE2 otherwise. The kernels are written once against this type, so both instruction
// set variants share their arithmetic; only the lane count and the rounding of multiply_add differ.

#if defined(__AVX2__) && defined(__FMA__)
#    include <immintrin.h>
#    define ZORVEK_PACK_AVX2 1
#else
#    include <emmintrin.h>
#endif

namespace neural::simd
{
namespace detail
{
/** The lane sums of a, b, c and d, in that order, each added as horizontal_sum adds one pack's
    lanes: (x0 + x2) + (x1 + x3). */
inline __m128 lane_sums(__m128 a, __m128 b, __m128 c, __m128 d) noexcept
{
    const __m128 ab = _mm_add_ps(_mm_unpacklo_ps(a, b), _mm_unpackhi_ps(a, b));
    const __m128 cd = _mm_add_ps(_mm_unpacklo_ps(c, d), _mm_unpackhi_ps(c, d));
    return _mm_add_ps(_mm_movelh_ps(ab, cd), _mm_movehl_ps(cd, ab));
}
} // namespace detail

/** Sum of the four lanes of a 128-bit register: (x0 + x2) + (x1 + x3). */
inline float lane_sum(__m128 a) noexcept
{
    const __m128 pairs = _mm_add_ps(a, _mm_movehl_ps(a, a));
    return _mm_cvtss_f32(_mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, 0x55)));
}

#if ZORVEK_PACK_AVX2
struct FloatPack
{
    static constexpr int size = 8;
    __m256 v;

    static FloatPack load(const float* p) noexcept { return {_mm256_loadu_ps(p)}; }
    /** load from an address aligned to the register's width. */
    static FloatPack load_aligned(const float* p) noexcept { return {_mm256_load_ps(p)}; }
    static FloatPack broadcast(float x) noexcept { return {_mm256_set1_ps(x)}; }
    /** Every lane = block[Lane]. */
    template <int Lane>
    static FloatPack broadcast_lane(const float* block) noexcept
    {
        return {_mm256_broadcast_ss(block + Lane)};
    }
    static FloatPack zero() noexcept { return {_mm256_setzero_ps()}; }
    void store(float* p) const noexcept { _mm256_storeu_ps(p, v); }
};

inline FloatPack operator+(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_add_ps(a.v, b.v)};
}
inline FloatPack operator-(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_sub_ps(a.v, b.v)};
}
inline FloatPack operator*(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_mul_ps(a.v, b.v)};
}
inline FloatPack operator/(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_div_ps(a.v, b.v)};
}
/** a x b + c, one rounding. */
inline FloatPack multiply_add(FloatPack a, FloatPack b, FloatPack c) noexcept
{
    return {_mm256_fmadd_ps(a.v, b.v, c.v)};
}
/** c - a x b, one rounding. */
inline FloatPack negative_multiply_add(FloatPack a, FloatPack b, FloatPack c) noexcept
{
    return {_mm256_fnmadd_ps(a.v, b.v, c.v)};
}
/** a x b - c, one rounding. */
inline FloatPack multiply_subtract(FloatPack a, FloatPack b, FloatPack c) noexcept
{
    return {_mm256_fmsub_ps(a.v, b.v, c.v)};
}
/** b where either is NaN, like minps: callers put the value that must pass NaN second. */
inline FloatPack min(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_min_ps(a.v, b.v)};
}
inline FloatPack max(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_max_ps(a.v, b.v)};
}
inline FloatPack bit_and(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_and_ps(a.v, b.v)};
}
inline FloatPack bit_or(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_or_ps(a.v, b.v)};
}
/** ~a & b. */
inline FloatPack bit_and_not(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_andnot_ps(a.v, b.v)};
}
inline FloatPack bit_xor(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_xor_ps(a.v, b.v)};
}
/** All bits set in the lanes where a < b (false for NaN). */
inline FloatPack less_than(FloatPack a, FloatPack b) noexcept
{
    return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)};
}
/** if_true where mask is set, else if_false. */
inline FloatPack select(FloatPack mask, FloatPack if_true, FloatPack if_false) noexcept
{
    return {_mm256_blendv_ps(if_false.v, if_true.v, mask.v)};
}
/** The bits of a shifted left by 23: its low mantissa bits moved into the exponent field. */
inline FloatPack low_bits_as_exponent(FloatPack a) noexcept
{
    return {_mm256_castsi256_ps(_mm256_slli_epi32(_mm256_castps_si256(a.v), 23))};
}
/** Sum of the lanes. */
inline float horizontal_sum(FloatPack a) noexcept
{
    return lane_sum(_mm_add_ps(_mm256_castps256_ps128(a.v), _mm256_extractf128_ps(a.v, 1)));
}
/** horizontal_sum of four packs at once, into sums[0 .. 3], each sum the same to the bit. */
inline void horizontal_sums(const FloatPack* packs, float* sums) noexcept
{
    __m128 halves[4];
    for (int k = 0; k < 4; ++k)
        halves[k] =
            _mm_add_ps(_mm256_castps256_ps128(packs[k].v), _mm256_extractf128_ps(packs[k].v, 1));
    _mm_storeu_ps(sums, detail::lane_sums(halves[0], halves[1], halves[2], halves[3]));
}
/** The lanes in reverse order. */
inline FloatPack reverse(FloatPack a) noexcept
{
    return {_mm256_permute_ps(_mm256_permute2f128_ps(a.v, a.v, 1), 0x1b)};
}
/** Two registers as one sequence of 2 x size floats, split into its even and its odd elements. */
inline void deinterleave(FloatPack a, FloatPack b, FloatPack& even, FloatPack& odd) noexcept
{
    // The shuffles work within 128-bit halves; the 64-bit permute restores the order.
    even = {_mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a.v, b.v, 0x88)), 0xd8))};
    odd = {_mm256_castpd_ps(
        _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(a.v, b.v, 0xdd)), 0xd8))};
}
/** Chunks of Chunk lanes from a and b in turn (a's first, b's first, a's second, ...), as one
    sequence of 2 x size floats in low and high. Chunk is 1, 2 or 4. */
template <int Chunk>
inline void interleave(FloatPack a, FloatPack b, FloatPack& low, FloatPack& high) noexcept
{
    static_assert(Chunk == 1 || Chunk == 2 || Chunk == 4);
    __m256 first = a.v;
    __m256 second = b.v;
    if constexpr (Chunk == 1)
    {
        first = _mm256_unpacklo_ps(a.v, b.v);
        second = _mm256_unpackhi_ps(a.v, b.v);
    }
    else if constexpr (Chunk == 2)
    {
        first = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a.v), _mm256_castps_pd(b.v)));
        second = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a.v), _mm256_castps_pd(b.v)));
    }
    // The unpacks above work within 128-bit halves; this puts the halves in sequence.
    low = {_mm256_permute2f128_ps(first, second, 0x20)};
    high = {_mm256_permute2f128_ps(first, second, 0x31)};
}
#else
struct FloatPack
{
    static constexpr int size = 4;
    __m128 v;

    static FloatPack load(const float* p) noexcept { return {_mm_loadu_ps(p)}; }
    /** load from a 16-byte aligned address: without AVX only such a load folds into the
        arithmetic. */
    static FloatPack load_aligned(const float* p) noexcept { return {_mm_load_ps(p)}; }
    static FloatPack broadcast(float x) noexcept { return {_mm_set1_ps(x)}; }
    /** Every lane = block[Lane], block 16-byte aligned: one shuffle with its load folded in,
        where broadcast takes a load and a shuffle. (With AVX, broadcast is one load.) */
    template <int Lane>
    static FloatPack broadcast_lane(const float* block) noexcept
    {
        const __m128i four = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
        return {_mm_castsi128_ps(_mm_shuffle_epi32(four, Lane * 0x55))};
    }
    static FloatPack zero() noexcept { return {_mm_setzero_ps()}; }
    void store(float* p) const noexcept { _mm_storeu_ps(p, v); }
};

inline FloatPack operator+(FloatPack a, FloatPack b) noexcept
{
    return {_mm_add_ps(a.v, b.v)};
}
inline FloatPack operator-(FloatPack a, FloatPack b) noexcept
{
    return {_mm_sub_ps(a.v, b.v)};
}
inline FloatPack operator*(FloatPack a, FloatPack b) noexcept
{
    return {_mm_mul_ps(a.v, b.v)};
}
inline FloatPack operator/(FloatPack a, FloatPack b) noexcept
{
    return {_mm_div_ps(a.v, b.v)};
}
/** a x b + c, rounded twice: SSE2 has no fused form. */
inline FloatPack multiply_add(FloatPack a, FloatPack b, FloatPack c) noexcept
{
    return {_mm_add_ps(_mm_mul_ps(a.v, b.v), c.v)};
}
/** c - a x b. */
inline FloatPack negative_multiply_add(FloatPack a, FloatPack b, FloatPack c) noexcept
{
    return {_mm_sub_ps(c.v, _mm_mul_ps(a.v, b.v))};
}
/** a x b - c. */
inline FloatPack multiply_subtract(FloatPack a, FloatPack b, FloatPack c) noexcept
{
    return {_mm_sub_ps(_mm_mul_ps(a.v, b.v), c.v)};
}
inline FloatPack min(FloatPack a, FloatPack b) noexcept
{
    return {_mm_min_ps(a.v, b.v)};
}
inline FloatPack max(FloatPack a, FloatPack b) noexcept
{
    return {_mm_max_ps(a.v, b.v)};
}
inline FloatPack bit_and(FloatPack a, FloatPack b) noexcept
{
    return {_mm_and_ps(a.v, b.v)};
}
inline FloatPack bit_or(FloatPack a, FloatPack b) noexcept
{
    return {_mm_or_ps(a.v, b.v)};
}
inline FloatPack bit_and_not(FloatPack a, FloatPack b) noexcept
{
    return {_mm_andnot_ps(a.v, b.v)};
}
inline FloatPack bit_xor(FloatPack a, FloatPack b) noexcept
{
    return {_mm_xor_ps(a.v, b.v)};
}
inline FloatPack less_than(FloatPack a, FloatPack b) noexcept
{
    return {_mm_cmplt_ps(a.v, b.v)};
}
inline FloatPack select(FloatPack mask, FloatPack if_true, FloatPack if_false) noexcept
{
    return {_mm_or_ps(_mm_and_ps(mask.v, if_true.v), _mm_andnot_ps(mask.v, if_false.v))};
}
inline FloatPack low_bits_as_exponent(FloatPack a) noexcept
{
    return {_mm_castsi128_ps(_mm_slli_epi32(_mm_castps_si128(a.v), 23))};
}
inline float horizontal_sum(FloatPack a) noexcept
{
    return lane_sum(a.v);
}
inline void horizontal_sums(const FloatPack* packs, float* sums) noexcept
{
    _mm_storeu_ps(sums, detail::lane_sums(packs[0].v, packs[1].v, packs[2].v, packs[3].v));
}
inline FloatPack reverse(FloatPack a) noexcept
{
    return {_mm_shuffle_ps(a.v, a.v, 0x1b)};
}
inline void deinterleave(FloatPack a, FloatPack b, FloatPack& even, FloatPack& odd) noexcept
{
    even = {_mm_shuffle_ps(a.v, b.v, 0x88)};
    odd = {_mm_shuffle_ps(a.v, b.v, 0xdd)};
}
/** Chunk is 1 or 2. */
template <int Chunk>
inline void interleave(FloatPack a, FloatPack b, FloatPack& low, FloatPack& high) noexcept
{
    static_assert(Chunk == 1 || Chunk == 2);
    if constexpr (Chunk == 1)
    {
        low = {_mm_unpacklo_ps(a.v, b.v)};
        high = {_mm_unpackhi_ps(a.v, b.v)};
    }
    else
    {
        low = {_mm_movelh_ps(a.v, b.v)};
        high = {_mm_movehl_ps(b.v, a.v)};
    }
}
#endif
} // namespace neural::simd

#include "layers/ChannelProduct.h"

#include "layers/MultiplyAdd.h"

#include <algorithm>
#include <array>
#include <utility>

#if defined(__AVX2__) && defined(__FMA__)
#    include <immintrin.h>
#else
#    include <emmintrin.h>
#endif

// Small channel counts make a general matrix product spend its time packing and dispatching. These
// kernels keep a block of output frames in registers across every tap and input channel:
//
//     acc[f][o] += W_k[c][o] x input_(f + k x spacing)[c]      taps k, input channels c, frames f
//
// The output rows o are the vector lanes: each weight column is loaded once per block of frames and
// multiplied by one broadcast input value per frame. The frame block is sized so that the
// accumulators fill about eight registers. Row counts that no vector width divides run the same
// loops on scalars.

namespace neural
{
namespace
{
#if defined(__AVX2__) && defined(__FMA__)
struct Lanes8
{
    static constexpr int width = 8;
    using Vector = __m256;
    static Vector zero() noexcept { return _mm256_setzero_ps(); }
    static Vector load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static Vector broadcast(const float* p) noexcept { return _mm256_broadcast_ss(p); }
    static void store(float* p, Vector v) noexcept { _mm256_storeu_ps(p, v); }
    static Vector multiply_add(Vector a, Vector b, Vector c) noexcept
    {
        return _mm256_fmadd_ps(a, b, c);
    }
};
#endif

struct Lanes4
{
    static constexpr int width = 4;
    using Vector = __m128;
    static Vector zero() noexcept { return _mm_setzero_ps(); }
    static Vector load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static Vector broadcast(const float* p) noexcept { return _mm_set1_ps(*p); }
    static void store(float* p, Vector v) noexcept { _mm_storeu_ps(p, v); }
    static Vector multiply_add(Vector a, Vector b, Vector c) noexcept
    {
#if defined(__FMA__)
        return _mm_fmadd_ps(a, b, c);
#else
        return _mm_add_ps(_mm_mul_ps(a, b), c);
#endif
    }
};

struct Lanes1
{
    static constexpr int width = 1;
    using Vector = float;
    static Vector zero() noexcept { return 0.0f; }
    static Vector load(const float* p) noexcept { return *p; }
    static Vector broadcast(const float* p) noexcept { return *p; }
    static void store(float* p, Vector v) noexcept { *p = v; }
    static Vector multiply_add(Vector a, Vector b, Vector c) noexcept
    {
        return neural::multiply_add(a, b, c);
    }
};

/** The widest lanes that divide the row count. */
template <int Rows>
auto lanes_for_rows()
{
#if defined(__AVX2__) && defined(__FMA__)
    if constexpr (Rows % 8 == 0)
        return Lanes8{};
    else
#endif
        if constexpr (Rows % 4 == 0)
        return Lanes4{};
    else
        return Lanes1{};
}

template <typename Lanes, int Rows, int Cols, int Frames>
inline void product_block(const ChannelProductArgs& a, long first) noexcept
{
    using Vector = typename Lanes::Vector;
    constexpr int vectors = Rows / Lanes::width;
    Vector acc[Frames][vectors];
#pragma GCC unroll 16
    for (int f = 0; f < Frames; ++f)
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v)
            acc[f][v] = a.bias != nullptr ? Lanes::load(a.bias + v * Lanes::width) : Lanes::zero();
    for (int k = 0; k < a.taps; ++k)
    {
        const float* tap_weights = a.weights + k * Rows * Cols;
        const float* frames = a.input + (first + k * a.tap_spacing) * a.input_stride;
#pragma GCC unroll 16
        for (int c = 0; c < Cols; ++c)
        {
            Vector column[vectors];
#pragma GCC unroll 16
            for (int v = 0; v < vectors; ++v)
                column[v] = Lanes::load(tap_weights + c * Rows + v * Lanes::width);
#pragma GCC unroll 16
            for (int f = 0; f < Frames; ++f)
            {
                const Vector x = Lanes::broadcast(frames + f * a.input_stride + c);
#pragma GCC unroll 16
                for (int v = 0; v < vectors; ++v)
                    acc[f][v] = Lanes::multiply_add(column[v], x, acc[f][v]);
            }
        }
    }
#pragma GCC unroll 16
    for (int f = 0; f < Frames; ++f)
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v)
            Lanes::store(a.output + (first + f) * a.output_stride + v * Lanes::width, acc[f][v]);
}

template <int Rows, int Cols>
void channel_product(const ChannelProductArgs& a) noexcept
{
    using Lanes = decltype(lanes_for_rows<Rows>());
    constexpr int vectors = Rows / Lanes::width;
    constexpr int frames = std::max(1, 8 / vectors);
    long j = 0;
    for (; j + frames <= a.num_frames; j += frames)
        product_block<Lanes, Rows, Cols, frames>(a, j);
    for (; j < a.num_frames; ++j)
        product_block<Lanes, Rows, Cols, 1>(a, j);
}

constexpr std::array<int, 8> kernel_sizes = {1, 2, 3, 4, 6, 8, 12, 16};
constexpr int kernel_size_count = static_cast<int>(kernel_sizes.size());

constexpr int size_index(int size) noexcept
{
    for (int i = 0; i < kernel_size_count; ++i)
        if (kernel_sizes[static_cast<std::size_t>(i)] == size)
            return i;
    return -1;
}

template <std::size_t... Indices>
constexpr auto make_kernel_table(std::index_sequence<Indices...>) noexcept
{
    return std::array<ChannelProductKernel, sizeof...(Indices)>{
        &channel_product<kernel_sizes[Indices / kernel_sizes.size()],
                         kernel_sizes[Indices % kernel_sizes.size()]>...};
}

constexpr auto kernel_table =
    make_kernel_table(std::make_index_sequence<kernel_sizes.size() * kernel_sizes.size()>());
} // namespace

ChannelProductKernel find_channel_product(int rows, int cols) noexcept
{
    const int row_index = size_index(rows);
    const int col_index = size_index(cols);
    if (row_index < 0 || col_index < 0)
        return nullptr;
    return kernel_table[static_cast<std::size_t>(row_index * kernel_size_count + col_index)];
}
} // namespace neural

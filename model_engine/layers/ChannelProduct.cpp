#include "model_engine/layers/ChannelProduct.h"

#include "model_engine/layers/MultiplyAdd.h"
#include "model_engine/simd/FloatPack.h"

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
// loops on scalars. SSE2 has no broadcast load, so there the inputs come four at a time from one
// load and a shuffle spreads each across the lanes.

namespace neural
{
namespace
{
#if defined(__AVX2__) && defined(__FMA__)
struct Lanes8
{
    static constexpr int width = 8;
    static constexpr bool fused = true;
    using Vector = __m256;
    static Vector zero() noexcept { return _mm256_setzero_ps(); }
    static Vector load(const float* p) noexcept { return _mm256_loadu_ps(p); }
    static float sum_lanes(Vector v) noexcept { return simd::horizontal_sum({v}); }
    static Vector broadcast(const float* p) noexcept { return _mm256_broadcast_ss(p); }
    static constexpr bool shuffle_broadcasts = false;
    static void store(float* p, Vector v) noexcept { _mm256_storeu_ps(p, v); }
    static Vector add(Vector a, Vector b) noexcept { return _mm256_add_ps(a, b); }
    static Vector multiply_add(Vector a, Vector b, Vector c) noexcept
    {
        return _mm256_fmadd_ps(a, b, c);
    }
};
#endif

struct Lanes4
{
    static constexpr int width = 4;
#if defined(__FMA__)
    static constexpr bool fused = true;
#else
    static constexpr bool fused = false;
#endif
    using Vector = __m128;
    static Vector zero() noexcept
    {
        return _mm_setzero_ps();
    }
    static Vector load(const float* p) noexcept
    {
        return _mm_loadu_ps(p);
    }
    static Vector broadcast(const float* p) noexcept
    {
        return _mm_set1_ps(*p);
    }
    static float sum_lanes(Vector v) noexcept
    {
        return simd::lane_sum(v);
    }
    static Vector load_quad(const float* p) noexcept
    {
        return _mm_loadu_ps(p);
    }
    static Vector spread(Vector quad, int lane) noexcept
    {
        switch (lane)
        {
        case 0:
            return _mm_shuffle_ps(quad, quad, 0x00);
        case 1:
            return _mm_shuffle_ps(quad, quad, 0x55);
        case 2:
            return _mm_shuffle_ps(quad, quad, 0xAA);
        default:
            return _mm_shuffle_ps(quad, quad, 0xFF);
        }
    }
    // Without a broadcast load (before AVX) each broadcast is a load and a shuffle: one load of
    // four inputs and a shuffle for each spares the load ports a quarter of their work.
#if defined(__AVX__)
    static constexpr bool shuffle_broadcasts = false;
#else
    static constexpr bool shuffle_broadcasts = true;
#endif
    static void store(float* p, Vector v) noexcept
    {
        _mm_storeu_ps(p, v);
    }
    static Vector add(Vector a, Vector b) noexcept
    {
        return _mm_add_ps(a, b);
    }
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
    static constexpr bool fused = true;
    using Vector = float;
    static Vector zero() noexcept { return 0.0f; }
    static Vector load(const float* p) noexcept { return *p; }
    static Vector broadcast(const float* p) noexcept { return *p; }
    static constexpr bool shuffle_broadcasts = false;
    static void store(float* p, Vector v) noexcept { *p = v; }
    static Vector add(Vector a, Vector b) noexcept { return a + b; }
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

/** Strides known when the kernel is compiled, so that every address in the loops is a base plus a
    constant: InputStride floats between input frames (0: a.input_stride), and output and addend
    frames Rows floats apart when DenseOutput. */
template <int InputStride, bool DenseOutput>
struct Strides
{
    static long input(const ChannelProductArgs& a) noexcept
    {
        return InputStride > 0 ? InputStride : a.input_stride;
    }
    template <int Rows>
    static long output(const ChannelProductArgs& a) noexcept
    {
        return DenseOutput ? Rows : a.output_stride;
    }
    template <int Rows>
    static long addend(const ChannelProductArgs& a) noexcept
    {
        return DenseOutput ? Rows : a.addend_stride;
    }
};

/** Ends a column's step with every accumulator in a register. Left free, the compiler hoists all
    of a block's broadcasts ahead of the products, spills them and the accumulators, and runs each
    accumulator's sums as one long dependent chain. */
template <typename Vector, int Frames, int Vectors>
inline void hold_in_registers(Vector (&acc)[Frames][Vectors]) noexcept
{
#pragma GCC unroll 16
    for (int f = 0; f < Frames; ++f)
#pragma GCC unroll 16
        for (int v = 0; v < Vectors; ++v)
            asm("" : "+x"(acc[f][v]));
}

template <typename Lanes, int Rows, int Cols, int Frames, typename Stride>
inline void product_block(const ChannelProductArgs& a, long first) noexcept
{
    using Vector = typename Lanes::Vector;
    constexpr int vectors = Rows / Lanes::width;
    const long input_stride = Stride::input(a);
    const long output_stride = Stride::template output<Rows>(a);
    const long addend_stride = Stride::template addend<Rows>(a);
    Vector acc[Frames][vectors];
#pragma GCC unroll 16
    for (int f = 0; f < Frames; ++f)
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v)
            acc[f][v] = a.bias != nullptr ? Lanes::load(a.bias + v * Lanes::width) : Lanes::zero();
    if (a.addend != nullptr)
    {
        const float* addend = a.addend + first * addend_stride;
#pragma GCC unroll 16
        for (int f = 0; f < Frames; ++f)
#pragma GCC unroll 16
            for (int v = 0; v < vectors; ++v)
                acc[f][v] = Lanes::add(acc[f][v],
                                       Lanes::load(addend + f * addend_stride + v * Lanes::width));
    }
    for (int k = 0; k < a.taps; ++k)
    {
        const float* tap_weights = a.weights + k * Rows * Cols;
        const float* frames = a.input + (first + k * a.tap_spacing) * input_stride;
        [[maybe_unused]] Vector quad[Frames];
#pragma GCC unroll 16
        for (int c = 0; c < Cols; ++c)
        {
            // Inputs come from a quad where the columns hold a whole one.
            const bool spread = Lanes::shuffle_broadcasts && c / 4 * 4 + 4 <= Cols;
            if constexpr (Lanes::shuffle_broadcasts)
                if (spread && c % 4 == 0)
#pragma GCC unroll 16
                    for (int f = 0; f < Frames; ++f)
                        quad[f] = Lanes::load_quad(frames + f * input_stride + c);
            Vector column[vectors];
#pragma GCC unroll 16
            for (int v = 0; v < vectors; ++v)
                column[v] = Lanes::load(tap_weights + c * Rows + v * Lanes::width);
#pragma GCC unroll 16
            for (int f = 0; f < Frames; ++f)
            {
                Vector x;
                if constexpr (Lanes::shuffle_broadcasts)
                    x = spread ? Lanes::spread(quad[f], c % 4)
                               : Lanes::broadcast(frames + f * input_stride + c);
                else
                    x = Lanes::broadcast(frames + f * input_stride + c);
#pragma GCC unroll 16
                for (int v = 0; v < vectors; ++v)
                    acc[f][v] = Lanes::multiply_add(column[v], x, acc[f][v]);
            }
            hold_in_registers(acc);
        }
    }
    const float* extra_frames = a.extra.input + first * a.extra.input_stride;
    for (int c = 0; c < a.extra.cols; ++c)
    {
        Vector column[vectors];
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v)
            column[v] = Lanes::load(a.extra.weights + c * Rows + v * Lanes::width);
#pragma GCC unroll 16
        for (int f = 0; f < Frames; ++f)
        {
            const Vector x = Lanes::broadcast(extra_frames + f * a.extra.input_stride + c);
#pragma GCC unroll 16
            for (int v = 0; v < vectors; ++v)
                acc[f][v] = Lanes::multiply_add(column[v], x, acc[f][v]);
        }
    }
#pragma GCC unroll 16
    for (int f = 0; f < Frames; ++f)
#pragma GCC unroll 16
        for (int v = 0; v < vectors; ++v)
            Lanes::store(a.output + (first + f) * output_stride + v * Lanes::width, acc[f][v]);
}

template <int Rows, int Cols, typename Stride>
void product_blocks(const ChannelProductArgs& a) noexcept
{
    using Lanes = decltype(lanes_for_rows<Rows>());
    constexpr int vectors = Rows / Lanes::width;
    // Twelve accumulators keep both multiply-add pipes busy through their four-cycle latency.
    // Without fused multiply-adds each product needs a register of its own on the way to the add,
    // so eight leave room for those. A short block's rest goes in runs of four frames before single
    // ones.
    constexpr int frames = std::max(1, (Lanes::fused ? 12 : 8) / vectors);
    constexpr int rest_frames = std::min(frames, 4);
    long j = 0;
    for (; j + frames <= a.num_frames; j += frames)
        product_block<Lanes, Rows, Cols, frames, Stride>(a, j);
    if constexpr (rest_frames > 1)
        for (; j + rest_frames <= a.num_frames; j += rest_frames)
            product_block<Lanes, Rows, Cols, rest_frames, Stride>(a, j);
    for (; j < a.num_frames; ++j)
        product_block<Lanes, Rows, Cols, 1, Stride>(a, j);
}

/** Frames frames of a single output row. Each output is a dot product, so the columns go in the
    lanes, summed across them once per frame at the end, instead of one scalar lane per row. */
template <typename Lanes, int Cols, int Frames>
inline void row_block(const ChannelProductArgs& a, long first) noexcept
{
    using Vector = typename Lanes::Vector;
    constexpr int vectors = Cols / Lanes::width;
    Vector acc[Frames];
#pragma GCC unroll 4
    for (int f = 0; f < Frames; ++f)
        acc[f] = Lanes::zero();
    for (int k = 0; k < a.taps; ++k)
    {
        const float* tap_weights = a.weights + k * Cols;
        const float* frames = a.input + (first + k * a.tap_spacing) * a.input_stride;
#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v)
        {
            const Vector column = Lanes::load(tap_weights + v * Lanes::width);
#pragma GCC unroll 4
            for (int f = 0; f < Frames; ++f)
                acc[f] = Lanes::multiply_add(
                    column, Lanes::load(frames + f * a.input_stride + v * Lanes::width), acc[f]);
        }
    }
#pragma GCC unroll 4
    for (int f = 0; f < Frames; ++f)
    {
        const long j = first + f;
        float sum = Lanes::sum_lanes(acc[f]);
        if (a.bias != nullptr)
            sum += a.bias[0];
        if (a.addend != nullptr)
            sum += a.addend[j * a.addend_stride];
        for (int c = 0; c < a.extra.cols; ++c)
            sum =
                multiply_add(a.extra.weights[c], a.extra.input[j * a.extra.input_stride + c], sum);
        a.output[j * a.output_stride] = sum;
    }
}

/** A single output row of whole registers of columns: four frames at a time keep four chains in
    flight. */
template <typename Lanes, int Cols>
void row_blocks(const ChannelProductArgs& a) noexcept
{
    long j = 0;
    for (; j + 4 <= a.num_frames; j += 4)
        row_block<Lanes, Cols, 4>(a, j);
    for (; j < a.num_frames; ++j)
        row_block<Lanes, Cols, 1>(a, j);
}

template <int Rows, int Cols>
void channel_product(const ChannelProductArgs& a) noexcept
{
    using ColumnLanes = decltype(lanes_for_rows<Cols>());
    if constexpr (Rows == 1 && ColumnLanes::width > 1)
        row_blocks<ColumnLanes, Cols>(a);
    else
    {
        // The common layouts get compiled strides: a whole matrix's columns, or the top half of a
        // gated layer's doubled rows; anything else reads its strides at run time.
        const bool dense_output =
            a.output_stride == Rows && (a.addend == nullptr || a.addend_stride == Rows);
        if (dense_output && a.input_stride == Cols)
            product_blocks<Rows, Cols, Strides<Cols, true>>(a);
        else if (dense_output && a.input_stride == 2 * Cols)
            product_blocks<Rows, Cols, Strides<2 * Cols, true>>(a);
        else
            product_blocks<Rows, Cols, Strides<0, false>>(a);
    }
}

constexpr std::array<int, 10> row_sizes = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
constexpr std::array<int, 8> column_sizes = {1, 2, 3, 4, 6, 8, 12, 16};

template <std::size_t Count>
constexpr int size_index(const std::array<int, Count>& sizes, int size) noexcept
{
    for (std::size_t i = 0; i < Count; ++i)
        if (sizes[i] == size)
            return static_cast<int>(i);
    return -1;
}

template <std::size_t... Indices>
constexpr auto make_kernel_table(std::index_sequence<Indices...>) noexcept
{
    return std::array<ChannelProductKernel, sizeof...(Indices)>{
        &channel_product<row_sizes[Indices / column_sizes.size()],
                         column_sizes[Indices % column_sizes.size()]>...};
}

constexpr auto kernel_table =
    make_kernel_table(std::make_index_sequence<row_sizes.size() * column_sizes.size()>());
} // namespace

ChannelProductKernel find_channel_product(int rows, int cols) noexcept
{
    const int row_index = size_index(row_sizes, rows);
    const int col_index = size_index(column_sizes, cols);
    if (row_index < 0 || col_index < 0)
        return nullptr;
    return kernel_table[static_cast<std::size_t>(row_index) * column_sizes.size()
                        + static_cast<std::size_t>(col_index)];
}
} // namespace neural

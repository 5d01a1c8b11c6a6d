/*
 * Adds up what convolution layers will cost before they are built, routing every sum and product
 * through size_sum and size_product so huge shapes saturate. Each Add method feeds up to three
 * tallies: weights read from the document (through CountWeights), fixed bytes in
 * state.fixed_bytes, and per-frame bytes in state.bytes_per_frame. A shape a layer would refuse
 * clears shape_accepted and adds no weights, but its storage is still counted.
 */
#include "model_engine/layers/LayerSizing.h"

namespace neural
{
namespace
{
constexpr std::int64_t float_bytes = sizeof(float);
// A layer object with its handful of small allocations (weights, bias, buffers) beyond their
// numbers, and a tap's share: its own vector when a convolution keeps one per tap.
constexpr std::int64_t layer_bookkeeping = 512;
constexpr std::int64_t tap_bookkeeping = 64;
} // namespace

void LayerSizing::AddConv1D(std::int64_t in,
                            std::int64_t out,
                            std::int64_t kernel_size,
                            bool bias,
                            std::int64_t dilation,
                            int groups)
{
    const bool depthwise = in == out && in == groups;
    // A kernel below 1 or a negative dilation counts as refused.
    CountWeights(in, out, groups, kernel_size, bias, kernel_size < 1 || dilation < 0);
    // Example: in 4, out 8, K 3 stores 8 x 3 x 4 = 96 tap floats, dense even when grouped;
    // depthwise with in 4 stores 3 x 4 = 12.
    const std::int64_t taps =
        depthwise ? size_product(kernel_size, in) : Product({out, kernel_size, in});
    // The trailing in is the one-frame history snapshot.
    AddFloats(size_sum(size_sum(taps, bias ? out : 0), in));
    AddBytes(size_sum(layer_bookkeeping, size_product(kernel_size, tap_bookkeeping)));
    // Example: K 3, dilation 4 gives 2 x 4 = 8 frames; K 1 gives 0.
    const std::int64_t history = size_product(kernel_size > 1 ? kernel_size - 1 : 0, dilation);
    look_back = size_sum(look_back, history);
    // The ring's two history spans are fixed (8 frames, 4 channels: 64 floats); its
    // max_buffer_size block is in the in rows added next, beside the out output rows.
    AddFloats(Product({2, history, in}));
    AddRows(size_sum(in, out));
}

void LayerSizing::AddConv1x1(std::int64_t in, std::int64_t out, bool bias, int groups)
{
    const bool depthwise = in == out && in == groups;
    CountWeights(in, out, groups, 1, bias, false);
    AddFloats(size_sum(depthwise ? in : size_product(out, in), bias ? out : 0));
    AddBytes(layer_bookkeeping);
    AddRows(out);
}

void LayerSizing::AddRows(std::int64_t rows)
{
    state.bytes_per_frame = size_sum(state.bytes_per_frame, size_product(rows, float_bytes));
}

void LayerSizing::AddFloats(std::int64_t count)
{
    AddBytes(size_product(count, float_bytes));
}

void LayerSizing::AddBytes(std::int64_t count)
{
    state.fixed_bytes = size_sum(state.fixed_bytes, count);
}

void LayerSizing::AddWeights(std::int64_t count)
{
    weights = size_sum(weights, count);
}

std::int64_t LayerSizing::Product(std::initializer_list<std::int64_t> factors) noexcept
{
    std::int64_t result = 1;
    for (const auto factor : factors)
        result = size_product(result, factor);
    return result;
}

void LayerSizing::CountWeights(std::int64_t in,
                               std::int64_t out,
                               int groups,
                               std::int64_t kernel_size,
                               bool bias,
                               bool refused)
{
    // Short-circuiting rejects groups below 1 before the modulo could divide by zero.
    if (refused || groups < 1 || in < 0 || out < 0 || in % groups != 0 || out % groups != 0)
    {
        shape_accepted = false;
        return;
    }
    // Each of the groups reads (out / g) x (in / g) x K taps; depthwise one per channel and tap.
    const bool depthwise = in == out && in == groups;
    // Example: in 4, out 8, groups 2, K 3 reads 8 x 2 x 3 = 48 weights.
    AddWeights(depthwise ? size_product(in, kernel_size)
                         : Product({out, in / groups, kernel_size}));
    if (bias)
        AddWeights(out);
}
} // namespace neural

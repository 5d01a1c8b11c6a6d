#pragma once

namespace neural
{
/** A further pointwise product a channel product may add in: weights (rows x cols, column-major)
    times input(:, j) for output frame j. */
struct ChannelProductExtra
{
    const float* weights = nullptr;
    const float* input = nullptr;
    long input_stride = 0;
    int cols = 0;
};

/** One call of a channel product over a block of frames (column-major, one column per frame):

        output(:, j) = addend(:, j) + bias + sum over k of W_k x input(:, j + k x tap_spacing)
                       + extra.weights x extra.input(:, j)

    for j < num_frames, with W_k the rows x cols matrix of tap k. Strides count floats between
    consecutive columns. addend, bias and the extra product are optional (nullptr, or no extra
    columns); they let a caller fold a sum it would otherwise make in a pass of its own into the
    product. output must not overlap input or the extra input; it may be the addend itself. */
struct ChannelProductArgs
{
    const float* weights =
        nullptr; // rows x (taps x cols), column-major; tap k from column k x cols
    const float* bias = nullptr;
    const float* input = nullptr; // tap 0's first column
    long input_stride = 0;
    int taps = 1;
    long tap_spacing = 0;
    float* output = nullptr;
    long output_stride = 0;
    int num_frames = 0;
    const float* addend = nullptr;
    long addend_stride = 0;
    ChannelProductExtra extra;
};

using ChannelProductKernel = void (*)(const ChannelProductArgs&) noexcept;

/** A kernel compiled for rows x cols matrices, or nullptr for a shape without one (the caller then
    takes a general matrix product). Kernels exist for rows of 1, 2, 3, 4, 6, 8, 12, 16, 24 and 32
    (the doubled rows of a gated layer) with columns of 1, 2, 3, 4, 6, 8, 12 and 16. */
ChannelProductKernel find_channel_product(int rows, int cols) noexcept;
} // namespace neural

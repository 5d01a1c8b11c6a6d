#pragma once

namespace neural
{
/** One call of a channel product over a block of frames (column-major, one column per frame):

        output(:, j) = bias + sum over k of W_k x input(:, j + k x tap_spacing)

    for j < num_frames, with W_k the rows x cols matrix of tap k. Strides count floats between
    consecutive columns. bias is optional (nullptr); output must not overlap input. */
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
};

using ChannelProductKernel = void (*)(const ChannelProductArgs&) noexcept;

/** A kernel compiled for rows x cols matrices, or nullptr for a shape without one (the caller then
    takes a general matrix product). Kernels exist for every pair of 1, 2, 3, 4, 6, 8, 12 and 16. */
ChannelProductKernel find_channel_product(int rows, int cols) noexcept;
} // namespace neural

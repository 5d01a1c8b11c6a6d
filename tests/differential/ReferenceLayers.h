#pragma once

#include "tests/differential/ReferenceModel.h"
#include "tests/differential/WeightStream.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace differential::reference
{
/** Weight matrices of a grouped layer as the format lays them out: for each group, output row,
    input column and tap (innermost), one value at row group x out_g + j, column group x in_g + m
    of that tap's out x in matrix; every entry off the diagonal blocks is 0. Returned tap by tap,
    each matrix row-major. */
template <typename T>
std::vector<std::vector<T>>
read_grouped(WeightStream& weights, int in, int out, int groups, int taps)
{
    const int in_g = in / groups;
    const int out_g = out / groups;
    const auto values =
        weights.Weights(static_cast<std::size_t>(groups) * out_g * in_g * taps, in_g * taps);
    std::vector<std::vector<T>> matrices(static_cast<std::size_t>(taps),
                                         std::vector<T>(static_cast<std::size_t>(out) * in, T(0)));
    std::size_t next = 0;
    for (int g = 0; g < groups; ++g)
        for (int j = 0; j < out_g; ++j)
            for (int m = 0; m < in_g; ++m)
                for (int k = 0; k < taps; ++k)
                {
                    const auto row = static_cast<std::size_t>(g * out_g + j);
                    const auto column = static_cast<std::size_t>(g * in_g + m);
                    matrices[static_cast<std::size_t>(k)]
                            [row * static_cast<std::size_t>(in) + column] = T(values[next++]);
                }
    return matrices;
}

/** y (+)= W x for a row-major rows x cols matrix, over every column (the zeros of a grouped
    layer's off-diagonal blocks included, as a dense product has them), or over the diagonal
    alone for a depthwise layer. */
template <typename T>
void multiply_add(
    const std::vector<T>& matrix, int rows, int cols, bool depthwise, const T* x, T* y)
{
    for (int o = 0; o < rows; ++o)
    {
        const T* row = matrix.data() + static_cast<std::size_t>(o) * cols;
        if (depthwise)
        {
            y[o] += row[o] * x[o];
            continue;
        }
        T sum = 0;
        for (int i = 0; i < cols; ++i)
            sum += row[i] * x[i];
        y[o] += sum;
    }
}

/** The first rows x cols corner of a row-major matrix with cols_full columns. */
template <typename T>
std::vector<T> leading_block(const std::vector<T>& matrix, int cols_full, int rows, int cols)
{
    std::vector<T> block;
    for (int o = 0; o < rows; ++o)
        for (int i = 0; i < cols; ++i)
            block.push_back(matrix[static_cast<std::size_t>(o) * cols_full + i]);
    return block;
}

/** A per-frame (1x1) layer: y = W x (+ bias). Depthwise when in == out == groups. */
template <typename T>
struct Pointwise
{
    int in = 0;
    int out = 0;
    bool depthwise = false;
    std::vector<T> weights; // out x in, row-major
    std::vector<T> bias;    // out values, or none

    void Read(WeightStream& stream, int in_, int out_, int groups, bool has_bias)
    {
        in = in_;
        out = out_;
        depthwise = in == out && in == groups;
        weights = read_grouped<T>(stream, in, out, groups, 1)[0];
        bias.clear();
        if (has_bias)
            for (float value : stream.Biases(static_cast<std::size_t>(out)))
                bias.push_back(T(value));
    }
    void Apply(const T* x, T* y) const
    {
        for (int o = 0; o < out; ++o)
            y[o] = bias.empty() ? T(0) : bias[static_cast<std::size_t>(o)];
        multiply_add(weights, out, in, depthwise, x, y);
        for (int o = 0; o < out; ++o)
            track(y[o]);
    }
    /** The layer cut to its first rows outputs and cols inputs. */
    Pointwise Leading(int rows, int cols) const
    {
        Pointwise cut;
        cut.in = cols;
        cut.out = rows;
        cut.weights = leading_block(weights, in, rows, cols);
        if (!bias.empty())
            cut.bias.assign(bias.begin(), bias.begin() + rows);
        return cut;
    }
};

/** A causal dilated convolution with its own input history: tap k of K sees the input
    (K - 1 - k) x dilation frames back, frames before the last clearing being 0. */
template <typename T>
struct DilatedConv
{
    int in = 0;
    int out = 0;
    int kernel_size = 1;
    int dilation = 1;
    bool depthwise = false;
    std::vector<std::vector<T>> taps; // per tap, out x in row-major
    std::vector<T> bias;
    std::vector<T> history; // the last history_frames input frames, a ring
    int history_frames = 1;
    int newest = 0;

    void Read(WeightStream& stream,
              int in_,
              int out_,
              int kernel_size_,
              int dilation_,
              int groups,
              bool has_bias)
    {
        in = in_;
        out = out_;
        kernel_size = kernel_size_;
        dilation = dilation_;
        depthwise = in == out && in == groups;
        taps = read_grouped<T>(stream, in, out, groups, kernel_size);
        bias.clear();
        if (has_bias)
            for (float value : stream.Biases(static_cast<std::size_t>(out)))
                bias.push_back(T(value));
        Clear();
    }
    void Clear()
    {
        history_frames = (kernel_size - 1) * dilation + 1;
        history.assign(static_cast<std::size_t>(history_frames) * in, T(0));
        newest = 0;
    }
    void Step(const T* x, T* y)
    {
        newest = (newest + 1) % history_frames;
        std::copy(x, x + in, history.begin() + static_cast<std::ptrdiff_t>(newest) * in);
        for (int o = 0; o < out; ++o)
            y[o] = bias.empty() ? T(0) : bias[static_cast<std::size_t>(o)];
        for (int k = 0; k < kernel_size; ++k)
        {
            const int back = (kernel_size - 1 - k) * dilation;
            const int frame = (newest - back + history_frames) % history_frames;
            multiply_add(taps[static_cast<std::size_t>(k)],
                         out,
                         in,
                         depthwise,
                         history.data() + static_cast<std::size_t>(frame) * in,
                         y);
        }
        for (int o = 0; o < out; ++o)
            track(y[o]);
    }
    /** The layer cut to its first rows outputs and cols inputs, with a cleared history. */
    DilatedConv Leading(int rows, int cols) const
    {
        DilatedConv cut = *this;
        cut.in = cols;
        cut.out = rows;
        for (auto& tap : cut.taps)
            tap = leading_block(tap, in, rows, cols);
        if (!bias.empty())
            cut.bias.assign(bias.begin(), bias.begin() + rows);
        cut.Clear();
        return cut;
    }
};
} // namespace differential::reference

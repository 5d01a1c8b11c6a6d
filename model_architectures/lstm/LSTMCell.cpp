#include "lstm/LSTMCell.h"

#include "activations/VectorActivations.h"

#include <algorithm>

namespace neural::lstm
{
using simd::FloatPack;

namespace
{
/** Groups whose gate sums one pass keeps in registers: four registers each. */
constexpr int groups_per_pass = 3;

/** sum[k] += column c's k-th register x x[c], for columns 0 .. columns - 1 of column_stride
    floats each. */
template <int Count>
inline void add_columns(
    FloatPack* sum, const float* weights, long column_stride, const float* x, int columns) noexcept
{
    for (int c = 0; c < columns; ++c, weights += column_stride)
    {
        const FloatPack value = FloatPack::broadcast(x[c]);
#pragma GCC unroll 12
        for (int k = 0; k < Count; ++k)
            sum[k] = multiply_add(FloatPack::load(weights + k * FloatPack::size), value, sum[k]);
    }
}
} // namespace

LSTMCell::LSTMCell(int input_size_, int hidden_size_)
    : input_size(input_size_)
    , hidden_size(hidden_size_)
    , group_count((hidden_size_ + lanes - 1) / lanes)
{
    const auto rows = static_cast<std::size_t>(Rows());
    const auto stride = static_cast<std::size_t>(HiddenStride());
    input_weights.assign(static_cast<std::size_t>(input_size) * rows, 0.0f);
    hidden_weights.assign(static_cast<std::size_t>(hidden_size) * rows, 0.0f);
    packed_bias.assign(rows, 0.0f);
    projected.assign(static_cast<std::size_t>(max_frames) * rows, 0.0f);
    hidden_states.assign(static_cast<std::size_t>(max_frames + 1) * stride, 0.0f);
    cell_state.assign(stride, 0.0f);
}

long LSTMCell::WeightCount(long input_size_, long hidden_size_) noexcept
{
    return 4 * hidden_size_ * (input_size_ + hidden_size_) + 6 * hidden_size_;
}

void LSTMCell::SetWeights(WeightCursor& cursor)
{
    // Checked up front so that a short list leaves the layer untouched and nothing past it is read.
    cursor.Require(static_cast<std::size_t>(WeightCount(input_size, hidden_size)));
    const long rows = Rows();
    for (int gate = 0; gate < 4; ++gate)
        for (int unit = 0; unit < hidden_size; ++unit)
        {
            const long row = PackedRow(gate, unit);
            for (int column = 0; column < input_size; ++column)
                input_weights[static_cast<std::size_t>(column * rows + row)] = cursor.Next();
            for (int column = 0; column < hidden_size; ++column)
                hidden_weights[static_cast<std::size_t>(column * rows + row)] = cursor.Next();
        }
    for (int gate = 0; gate < 4; ++gate)
        for (int unit = 0; unit < hidden_size; ++unit)
            packed_bias[static_cast<std::size_t>(PackedRow(gate, unit))] = cursor.Next();
    for (int j = 0; j < hidden_size; ++j)
        hidden_states[static_cast<std::size_t>(j)] = cursor.Next();
    for (int j = 0; j < hidden_size; ++j)
        cell_state[static_cast<std::size_t>(j)] = cursor.Next();
}

void LSTMCell::ProjectInputs(const float* inputs, int input_stride, int frames) noexcept
{
    constexpr int count = 4 * groups_per_pass;
    const long rows = Rows();
    if (input_size == 1)
    {
        // A mono input, the usual case: one multiply-add per register and frame, with each
        // register's weights and bias loaded once for the whole run.
        for (long row = 0; row < rows; row += lanes)
        {
            const FloatPack weight = FloatPack::load(input_weights.data() + row);
            const FloatPack bias = FloatPack::load(packed_bias.data() + row);
            float* out = projected.data() + row;
#pragma GCC unroll 4
            for (int t = 0; t < frames; ++t)
                multiply_add(weight, FloatPack::broadcast(inputs[t * input_stride]), bias)
                    .store(out + t * rows);
        }
        return;
    }
    for (int t = 0; t < frames; ++t)
    {
        const float* x = inputs + static_cast<std::ptrdiff_t>(t) * input_stride;
        float* out = projected.data() + t * rows;
        // Whole passes of registers, then single registers for the rest.
        long row = 0;
        for (; row + count * lanes <= rows; row += count * lanes)
        {
            FloatPack sum[count];
#pragma GCC unroll 12
            for (int k = 0; k < count; ++k)
                sum[k] = FloatPack::load(packed_bias.data() + row + k * lanes);
            add_columns<count>(sum, input_weights.data() + row, rows, x, input_size);
#pragma GCC unroll 12
            for (int k = 0; k < count; ++k)
                sum[k].store(out + row + k * lanes);
        }
        for (; row < rows; row += lanes)
        {
            FloatPack sum = FloatPack::load(packed_bias.data() + row);
            add_columns<1>(&sum, input_weights.data() + row, rows, x, input_size);
            sum.store(out + row);
        }
    }
}

template <int Groups>
[[gnu::always_inline]] inline void LSTMCell::StepGroups(int first_group,
                                                        const float* projected_frame,
                                                        const float* hidden_before,
                                                        float* hidden_after) noexcept
{
    using activations::sigmoid_denominator;
    using activations::tanh_fraction;
    constexpr int count = 4 * Groups;
    const long offset = static_cast<long>(first_group) * 4 * lanes;
    FloatPack sum[count];
#pragma GCC unroll 12
    for (int k = 0; k < count; ++k)
        sum[k] = FloatPack::load(projected_frame + offset + k * lanes);
    add_columns<count>(sum, hidden_weights.data() + offset, Rows(), hidden_before, hidden_size);

#pragma GCC unroll 3
    for (int g = 0; g < Groups; ++g)
    {
        // The sigmoids as their denominators and tanh as a fraction: each product below then takes
        // one division.
        const FloatPack input_gate = sigmoid_denominator(sum[4 * g]);
        const FloatPack forget_gate = sigmoid_denominator(sum[4 * g + 1]);
        const auto candidate = tanh_fraction(sum[4 * g + 2]);
        const FloatPack output_gate = sigmoid_denominator(sum[4 * g + 3]);
        const int unit = (first_group + g) * lanes;
        float* cell = cell_state.data() + unit;
        const FloatPack c = FloatPack::load(cell) / forget_gate
                            + candidate.numerator / (input_gate * candidate.denominator);
        c.store(cell);
        const auto squashed = tanh_fraction(c);
        (squashed.numerator / (output_gate * squashed.denominator)).store(hidden_after + unit);
    }
}

void LSTMCell::Step(const float* inputs, int input_stride, int frames) noexcept
{
    ProjectInputs(inputs, input_stride, frames);
    const int stride = HiddenStride();
    for (int t = 0; t < frames; ++t)
    {
        const float* projected_frame = projected.data() + t * Rows();
        const float* before = hidden_states.data() + t * stride;
        float* after = hidden_states.data() + (t + 1) * stride;
        // Every pass reads the whole state before and writes only its groups' part of the state
        // after, so a later pass's products may overlap an earlier one's activations.
        int group = 0;
        for (; group + groups_per_pass <= group_count; group += groups_per_pass)
            StepGroups<groups_per_pass>(group, projected_frame, before, after);
        if (group_count - group == 2)
            StepGroups<2>(group, projected_frame, before, after);
        else if (group_count - group == 1)
            StepGroups<1>(group, projected_frame, before, after);
    }
    std::copy_n(hidden_states.begin() + frames * stride, stride, hidden_states.begin());
}
} // namespace neural::lstm

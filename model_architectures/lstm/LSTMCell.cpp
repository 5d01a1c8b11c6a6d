#include "lstm/LSTMCell.h"

#include "activations/VectorActivations.h"

#include <algorithm>

namespace neural::lstm
{
using simd::FloatPack;

LSTMCell::LSTMCell(int input_size_, int hidden_size_)
    : input_size(input_size_)
    , hidden_size(hidden_size_)
    , group_count((hidden_size_ + lanes - 1) / lanes)
{
    const auto rows = static_cast<std::size_t>(group_count) * 4 * lanes;
    packed_weights.assign(static_cast<std::size_t>(input_size + hidden_size) * rows, 0.0f);
    packed_bias.assign(rows, 0.0f);
    gates.assign(rows, 0.0f);
    input_and_hidden.assign(static_cast<std::size_t>(input_size + group_count * lanes), 0.0f);
    cell_state.assign(static_cast<std::size_t>(group_count * lanes), 0.0f);
}

long LSTMCell::WeightCount(long input_size_, long hidden_size_) noexcept
{
    return 4 * hidden_size_ * (input_size_ + hidden_size_) + 6 * hidden_size_;
}

void LSTMCell::SetWeights(WeightCursor& cursor)
{
    // Checked up front so that a short list leaves the layer untouched and nothing past it is read.
    cursor.Require(static_cast<std::size_t>(WeightCount(input_size, hidden_size)));
    const int columns = input_size + hidden_size;
    const long rows = static_cast<long>(group_count) * 4 * lanes;
    for (int gate = 0; gate < 4; ++gate)
        for (int unit = 0; unit < hidden_size; ++unit)
            for (int column = 0; column < columns; ++column)
                packed_weights[static_cast<std::size_t>(column * rows + PackedRow(gate, unit))] =
                    cursor.Next();
    for (int gate = 0; gate < 4; ++gate)
        for (int unit = 0; unit < hidden_size; ++unit)
            packed_bias[static_cast<std::size_t>(PackedRow(gate, unit))] = cursor.Next();
    for (int j = 0; j < hidden_size; ++j)
        input_and_hidden[static_cast<std::size_t>(input_size + j)] = cursor.Next();
    for (int j = 0; j < hidden_size; ++j)
        cell_state[static_cast<std::size_t>(j)] = cursor.Next();
}

template <int Groups>
void LSTMCell::GateProducts(int first_group) noexcept
{
    constexpr int count = 4 * Groups;
    const long rows = static_cast<long>(group_count) * 4 * lanes;
    const long offset = static_cast<long>(first_group) * 4 * lanes;
    FloatPack sum[count];
#pragma GCC unroll 12
    for (int k = 0; k < count; ++k)
        sum[k] = FloatPack::load(packed_bias.data() + offset + k * lanes);
    const int columns = input_size + hidden_size;
    const float* column_weights = packed_weights.data() + offset;
    for (int c = 0; c < columns; ++c, column_weights += rows)
    {
        const FloatPack x = FloatPack::broadcast(input_and_hidden[static_cast<std::size_t>(c)]);
#pragma GCC unroll 12
        for (int k = 0; k < count; ++k)
            sum[k] = multiply_add(FloatPack::load(column_weights + k * lanes), x, sum[k]);
    }
#pragma GCC unroll 12
    for (int k = 0; k < count; ++k)
        sum[k].store(gates.data() + offset + k * lanes);
}

void LSTMCell::Step(const float* input) noexcept
{
    std::copy_n(input, input_size, input_and_hidden.begin());
    // Three groups at a time keep twelve sums in registers; every gate sum is taken before the
    // hidden state changes.
    int group = 0;
    for (; group + 3 <= group_count; group += 3)
        GateProducts<3>(group);
    if (group_count - group == 2)
        GateProducts<2>(group);
    else if (group_count - group == 1)
        GateProducts<1>(group);

    for (int g = 0; g < group_count; ++g)
    {
        const float* sums = gates.data() + g * 4 * lanes;
        const FloatPack input_gate = activations::sigmoid_pack(FloatPack::load(sums));
        const FloatPack forget_gate = activations::sigmoid_pack(FloatPack::load(sums + lanes));
        const FloatPack candidate = activations::tanh_pack(FloatPack::load(sums + 2 * lanes));
        const FloatPack output_gate = activations::sigmoid_pack(FloatPack::load(sums + 3 * lanes));
        float* cell = cell_state.data() + g * lanes;
        const FloatPack c =
            multiply_add(forget_gate, FloatPack::load(cell), input_gate * candidate);
        c.store(cell);
        (output_gate * activations::tanh_pack(c))
            .store(input_and_hidden.data() + input_size + g * lanes);
    }
}
} // namespace neural::lstm

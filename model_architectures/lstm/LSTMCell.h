#pragma once

#include "layers/WeightCursor.h"
#include "simd/FloatPack.h"

#include <vector>

namespace neural::lstm
{
/** One LSTM layer stepped once per sample. Gate rows come in four blocks of H:
    input i | forget f | cell candidate g | output o. The hidden state h lives in the tail of
    input_and_hidden, right behind the layer's current input.

    The gate weights are stored for the register kernels: hidden units go in groups of one
    register's width V (the last group padded with zero weights), and each input column holds, per
    group, the four gates' rows of that group side by side:

        column c:  | i(g0) f(g0) g(g0) o(g0) | i(g1) f(g1) g(g1) o(g1) | ...   each V floats

    so that one broadcast of input c feeds four independent multiply-adds per group, and the gates
    of a group leave the product as whole registers, ready for the activations. */
class LSTMCell
{
public:
    /** Zeroed layer of input width input_size and hidden_size H. Allocates. [message thread] */
    LSTMCell(int input_size, int hidden_size);

    /** Reads weights (row by row, inputs then hidden columns), bias, initial h and initial c.
        Throws WeightUnderrun, reading nothing past the end. [message thread] */
    void SetWeights(WeightCursor& weights);

    /** One time step on input_size values. Allocates nothing. [audio thread] */
    void Step(const float* input) noexcept;

    /** The hidden state, H values. */
    const float* Hidden() const noexcept { return input_and_hidden.data() + input_size; }
    int HiddenSize() const noexcept { return hidden_size; }
    /** The cell state, H values. */
    const float* CellState() const noexcept { return cell_state.data(); }

    /** Weights the layer reads: 4H(I + H) + 6H. */
    static long WeightCount(long input_size, long hidden_size) noexcept;

private:
    static constexpr int lanes = simd::FloatPack::size;

    /** Index of gate row (gate block, unit) within one column of the packed weights. */
    static long PackedRow(int gate, int unit) noexcept
    {
        return static_cast<long>(unit / lanes) * 4 * lanes + gate * lanes + unit % lanes;
    }

    /** The gate sums of Groups groups from first_group on, into gates. */
    template <int Groups>
    void GateProducts(int first_group) noexcept;

    /** (I + H) columns of group_count x 4V rows. */
    std::vector<float> packed_weights;
    /** group_count x 4V, in the packed row order. */
    std::vector<float> packed_bias;
    /** group_count x 4V gate sums of the current step. */
    std::vector<float> gates;
    /** I inputs, then H hidden values padded to whole groups. */
    std::vector<float> input_and_hidden;
    /** H values padded to whole groups. */
    std::vector<float> cell_state;
    int input_size;
    int hidden_size;
    int group_count;
};
} // namespace neural::lstm

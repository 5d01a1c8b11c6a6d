#pragma once

#include "layers/WeightCursor.h"

#include <Eigen/Dense>

namespace neural::lstm
{
/** One LSTM layer stepped once per sample. Gate rows come in four blocks of H:
    input i | forget f | cell candidate g | output o. The hidden state h lives in the tail of
    input_and_hidden, right behind the layer's current input. */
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
    const Eigen::VectorXf& CellState() const noexcept { return cell_state; }

    /** Weights the layer reads: 4H(I + H) + 6H. */
    static long WeightCount(long input_size, long hidden_size) noexcept;

private:
    Eigen::MatrixXf weights;
    Eigen::VectorXf bias;
    Eigen::VectorXf input_and_hidden;
    Eigen::VectorXf gates;
    Eigen::VectorXf cell_state;
    int input_size;
    int hidden_size;
};
} // namespace neural::lstm

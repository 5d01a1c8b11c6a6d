#include "lstm/LSTMCell.h"

#include <cmath>

namespace neural::lstm
{
namespace
{
inline float sigmoid(float z) noexcept
{
    return 1.0f / (1.0f + std::exp(-z));
}
} // namespace

LSTMCell::LSTMCell(int input_size_, int hidden_size_)
    : weights(Eigen::MatrixXf::Zero(4 * hidden_size_, input_size_ + hidden_size_))
    , bias(Eigen::VectorXf::Zero(4 * hidden_size_))
    , input_and_hidden(Eigen::VectorXf::Zero(input_size_ + hidden_size_))
    , gates(Eigen::VectorXf::Zero(4 * hidden_size_))
    , cell_state(Eigen::VectorXf::Zero(hidden_size_))
    , input_size(input_size_)
    , hidden_size(hidden_size_)
{}

long LSTMCell::WeightCount(long input_size_, long hidden_size_) noexcept
{
    return 4 * hidden_size_ * (input_size_ + hidden_size_) + 6 * hidden_size_;
}

void LSTMCell::SetWeights(WeightCursor& cursor)
{
    // Checked up front so that a short list leaves the layer untouched and nothing past it is read.
    cursor.Require(static_cast<std::size_t>(WeightCount(input_size, hidden_size)));
    // Row-major in the document; Eigen stores column-major.
    for (Eigen::Index row = 0; row < weights.rows(); ++row)
        for (Eigen::Index column = 0; column < weights.cols(); ++column)
            weights(row, column) = cursor.Next();
    for (Eigen::Index i = 0; i < bias.size(); ++i)
        bias(i) = cursor.Next();
    for (int j = 0; j < hidden_size; ++j)
        input_and_hidden(input_size + j) = cursor.Next();
    for (int j = 0; j < hidden_size; ++j)
        cell_state(j) = cursor.Next();
}

void LSTMCell::Step(const float* input) noexcept
{
    for (int i = 0; i < input_size; ++i)
        input_and_hidden(i) = input[i];
    gates.noalias() = weights * input_and_hidden;
    gates += bias;

    const int h = hidden_size;
    // Every cell state first, then every hidden value: h feeds back only at the next step.
    for (int j = 0; j < h; ++j)
        cell_state(j) =
            sigmoid(gates(h + j)) * cell_state(j) + sigmoid(gates(j)) * std::tanh(gates(2 * h + j));
    for (int j = 0; j < h; ++j)
        input_and_hidden(input_size + j) = sigmoid(gates(3 * h + j)) * std::tanh(cell_state(j));
}
} // namespace neural::lstm

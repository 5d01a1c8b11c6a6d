/*
 * Routes the block and matrix forms of Apply to the contiguous Apply(float*, int) that each
 * derived activation implements.
 */
#include "model_engine/activations/Activation.h"

namespace neural::activations
{
void Activation::Apply(ColumnBlock block)
{
    Apply(block.data(), static_cast<int>(block.rows() * block.cols()));
}

void Activation::Apply(AnyBlock block)
{
    // When the stride equals the row count the columns are adjacent and the block is one run.
    // Otherwise each column is applied separately.
    if (block.outerStride() == block.rows())
    {
        Apply(block.data(), static_cast<int>(block.rows() * block.cols()));
        return;
    }
    for (Eigen::Index column = 0; column < block.cols(); ++column)
        Apply(block.col(column).data(), static_cast<int>(block.rows()));
}

void Activation::Apply(Eigen::MatrixXf& matrix)
{
    Apply(matrix.data(), static_cast<int>(matrix.rows() * matrix.cols()));
}
} // namespace neural::activations

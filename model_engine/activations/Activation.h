#pragma once

#include <Eigen/Dense>

namespace neural::activations
{
/** An element-wise non-linearity applied in place. Stateless apart from its parameters, so one
    object may be shared by any number of layers and threads. Every Apply allocates nothing.
    Derived classes override Apply(float*, int) and add `using Activation::Apply;`. */
class Activation
{
public:
    /** Whole columns of a column-major matrix: contiguous, element i lies in row i mod rows. */
    using ColumnBlock = Eigen::Block<Eigen::MatrixXf, Eigen::Dynamic, Eigen::Dynamic, true>;
    /** Any rectangular block. */
    using AnyBlock = Eigen::Block<Eigen::MatrixXf>;

    Activation() = default;
    virtual ~Activation() = default;

    /** The formula on count contiguous floats; nothing when count <= 0. [audio thread] */
    virtual void Apply(float* data, int count) = 0;
    /** The first columns of a signal, as layers pass them (`matrix.leftCols(n)`). [audio thread] */
    virtual void Apply(ColumnBlock block);
    /** Any block; walks it column by column when its columns are not adjacent. [audio thread] */
    virtual void Apply(AnyBlock block);
    /** A whole matrix. [audio thread] */
    virtual void Apply(Eigen::MatrixXf& matrix);
};
} // namespace neural::activations

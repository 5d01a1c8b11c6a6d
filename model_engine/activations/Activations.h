#pragma once

#include "model_engine/activations/Activation.h"

#include <cmath>
#include <vector>

namespace neural::activations
{
/** Rational tanh approximation; exceeds 1 slightly for large inputs (about 1.00674 at 100). */
inline float fast_tanh(float x) noexcept
{
    const float a = std::fabs(x);
    const float s = x * x;
    const float numerator =
        ((0.82122666f * a + 0.89322984f) * s + (2.4555075f * a + 2.4555075f)) * x;
    const float denominator = std::fabs((x * 0.8146427f) * a + x) * (s + 2.4450665f) + 2.4450665f;
    return numerator / denominator;
}

/** tanh(x), single precision, by tanh_pack (error bound in VectorActivations.h). */
class ActivationTanh : public Activation
{
public:
    using Activation::Apply;
    void Apply(float* data, int count) override;
};

/** x limited to -1 .. 1; NaN passes. */
class ActivationHardTanh : public Activation
{
public:
    using Activation::Apply;
    void Apply(float* data, int count) override;
};

/** fast_tanh(x). */
class ActivationFastTanh : public Activation
{
public:
    using Activation::Apply;
    void Apply(float* data, int count) override;
};

/** x when x > 0, else 0 (NaN becomes 0). */
class ActivationReLU : public Activation
{
public:
    using Activation::Apply;
    void Apply(float* data, int count) override;
};

/** x when x > 0, else x x negative_slope. */
class ActivationLeakyReLU : public Activation
{
public:
    constexpr explicit ActivationLeakyReLU(float negative_slope_ = 0.01f) noexcept
        : negative_slope(negative_slope_)
    {}
    using Activation::Apply;
    void Apply(float* data, int count) override;

    float negative_slope;
};

/** x when x > 0, else x x slope. Apply(data, count) takes slope i mod (number of slopes) for
   element i; the matrix and column-block forms take one slope per row (channel). One slope applies
   to every row; a list of another length than the rows is refused by CheckChannels. */
class ActivationPReLU : public Activation
{
public:
    /** Throws std::invalid_argument for an empty list. Allocates. */
    explicit ActivationPReLU(std::vector<float> negative_slopes_);
    /** Throws std::invalid_argument unless there is one slope or exactly one per channel. */
    void CheckChannels(int channels) const;

    using Activation::Apply;
    void Apply(float* data, int count) override;
    void Apply(ColumnBlock block) override;
    void Apply(Eigen::MatrixXf& matrix) override;

    std::vector<float> negative_slopes;

private:
    void ApplyPerRow(float* data, long rows, long columns) const noexcept;
};

/** 1 / (exp(-x) + 1), by sigmoid_pack (error bound in VectorActivations.h). */
class ActivationSigmoid : public Activation
{
public:
    using Activation::Apply;
    void Apply(float* data, int count) override;
};

/** SiLU: x x sigmoid(x). */
class ActivationSwish : public Activation
{
public:
    using Activation::Apply;
    void Apply(float* data, int count) override;
};

/** (x x clamp(x + 3, 0, 6)) / 6. */
class ActivationHardSwish : public Activation
{
public:
    using Activation::Apply;
    void Apply(float* data, int count) override;
};

/** Identity between min_val and max_val, slopes min_slope and max_slope outside. */
class ActivationLeakyHardTanh : public Activation
{
public:
    constexpr ActivationLeakyHardTanh(float min_val_ = -1.0f,
                                      float max_val_ = 1.0f,
                                      float min_slope_ = 0.01f,
                                      float max_slope_ = 0.01f) noexcept
        : min_val(min_val_)
        , max_val(max_val_)
        , min_slope(min_slope_)
        , max_slope(max_slope_)
    {}
    using Activation::Apply;
    void Apply(float* data, int count) override;

    float min_val;
    float max_val;
    float min_slope;
    float max_slope;
};

/** x / (|x| + 1). */
class ActivationSoftsign : public Activation
{
public:
    using Activation::Apply;
    void Apply(float* data, int count) override;
};
} // namespace neural::activations

#include "model_engine/activations/Activations.h"

#include "model_engine/activations/VectorActivations.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace neural::activations
{
namespace
{
constexpr VectorConstant all_lanes(float x)
{
    return {{x, x, x, x, x, x, x, x}};
}
} // namespace

const VectorConstants vector_constants{
    all_lanes(12583039.0f),
    all_lanes(-1.44269504f),
    all_lanes(0.693147182f),
    all_lanes(0.693359375f),
    all_lanes(-2.12194440e-4f),
    {all_lanes(4.9999998154e-1f),
     all_lanes(-1.6666543647e-1f),
     all_lanes(4.1667199848e-2f),
     all_lanes(-8.3665170819e-3f),
     all_lanes(1.3882513252e-3f)},
    {all_lanes(6.931471825e-1f),
     all_lanes(2.402228862e-1f),
     all_lanes(5.550429597e-2f),
     all_lanes(9.669306688e-3f),
     all_lanes(1.336341142e-3f)},
    all_lanes(124.0f),
    all_lanes(-124.0f),
    all_lanes(28.0f),
    all_lanes(-2.88539008f),
    all_lanes(86.0f),
    all_lanes(-86.0f),
    all_lanes(10.0f),
    all_lanes(-10.0f),
    all_lanes(1.0f),
    all_lanes(-2.0f),
};

void ActivationTanh::Apply(float* data, int count)
{
    apply_tanh(data, count);
}

void ActivationHardTanh::Apply(float* data, int count)
{
    // Comparisons written so that NaN falls through unchanged.
    for (int i = 0; i < count; ++i)
    {
        const float x = data[i];
        data[i] = x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    }
}

void ActivationFastTanh::Apply(float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = fast_tanh(data[i]);
}

void ActivationReLU::Apply(float* data, int count)
{
    // max(0, x) is 0 for NaN, like x > 0 ? x : 0, and vectorises where the select would not.
    for (int i = 0; i < count; ++i)
        data[i] = std::max(0.0f, data[i]);
}

void ActivationLeakyReLU::Apply(float* data, int count)
{
    // Written without a select so that the loop vectorises: a select lets the compiler skip the
    // store of positive values, and a conditional store stays scalar. The slope is read into a
    // local because through this it could alias data. NaN stays NaN, -0 stays -0.
    const float slope = negative_slope;
    for (int i = 0; i < count; ++i)
    {
        const float x = data[i];
        data[i] = std::max(x, 0.0f) + std::min(x, 0.0f) * slope;
    }
}

ActivationPReLU::ActivationPReLU(std::vector<float> negative_slopes_)
    : negative_slopes(std::move(negative_slopes_))
{
    if (negative_slopes.empty())
        throw std::invalid_argument("PReLU needs at least one negative slope");
}

void ActivationPReLU::CheckChannels(int channels) const
{
    if (negative_slopes.size() != 1 && negative_slopes.size() != static_cast<std::size_t>(channels))
        throw std::invalid_argument("PReLU has " + std::to_string(negative_slopes.size())
                                    + " negative slopes for " + std::to_string(channels)
                                    + " channels; give one slope or one per channel");
}

void ActivationPReLU::Apply(float* data, int count)
{
    const std::size_t slopeCount = negative_slopes.size();
    for (int i = 0; i < count; ++i)
    {
        const float slope = negative_slopes[static_cast<std::size_t>(i) % slopeCount];
        data[i] = data[i] > 0.0f ? data[i] : data[i] * slope;
    }
}

void ActivationPReLU::ApplyPerRow(float* data, long rows, long columns) const noexcept
{
    // One slope per row; a single slope serves every row. Any other mismatch is refused by
    // CheckChannels, and the modulo keeps even an unchecked one inside the list.
    const std::size_t slopeCount = negative_slopes.size();
    for (long column = 0; column < columns; ++column)
    {
        float* frame = data + column * rows;
        for (long row = 0; row < rows; ++row)
        {
            const float slope = negative_slopes[static_cast<std::size_t>(row) % slopeCount];
            frame[row] = frame[row] > 0.0f ? frame[row] : frame[row] * slope;
        }
    }
}

void ActivationPReLU::Apply(ColumnBlock block)
{
    ApplyPerRow(block.data(), static_cast<long>(block.rows()), static_cast<long>(block.cols()));
}

void ActivationPReLU::Apply(Eigen::MatrixXf& matrix)
{
    ApplyPerRow(matrix.data(), static_cast<long>(matrix.rows()), static_cast<long>(matrix.cols()));
}

void ActivationSigmoid::Apply(float* data, int count)
{
    apply_sigmoid(data, count);
}

void ActivationSwish::Apply(float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = data[i] * (1.0f / (std::exp(-data[i]) + 1.0f));
}

void ActivationHardSwish::Apply(float* data, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float x = data[i];
        float c = x + 3.0f;
        c = c < 0.0f ? 0.0f : (c > 6.0f ? 6.0f : c);
        data[i] = (x * c) * 0.16666667f;
    }
}

void ActivationLeakyHardTanh::Apply(float* data, int count)
{
    for (int i = 0; i < count; ++i)
    {
        const float x = data[i];
        if (x < min_val)
            data[i] = min_val + (x - min_val) * min_slope;
        else if (x > max_val)
            data[i] = max_val + (x - max_val) * max_slope;
    }
}

void ActivationSoftsign::Apply(float* data, int count)
{
    for (int i = 0; i < count; ++i)
        data[i] = data[i] / (std::fabs(data[i]) + 1.0f);
}
} // namespace neural::activations

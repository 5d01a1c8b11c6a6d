/*
 * Serves model weights either by reading a fixed list front to back or by drawing fresh random
 * values and appending them to that same list. Each weight getter checks random: null means read,
 * and otherwise it draws and records, so Drawn() afterwards holds the values in the order they
 * were requested.
 */
#include "tests/differential/WeightStream.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace differential
{
WeightStream::WeightStream(std::vector<float> weights)
    : values(std::move(weights))
{}

WeightStream::WeightStream(Random& random_, double gain_)
    : random(&random_)
    , gain(gain_)
{}

std::vector<float> WeightStream::Read(std::size_t count)
{
    // position never passes the size, so the subtraction cannot wrap. With 10 values at position
    // 8, Read(3) throws.
    if (count > values.size() - position)
        throw std::runtime_error("reference: the weight list ends after "
                                 + std::to_string(values.size()) + " values, but more are read");
    std::vector<float> block(values.begin() + static_cast<std::ptrdiff_t>(position),
                             values.begin() + static_cast<std::ptrdiff_t>(position + count));
    position += count;
    return block;
}

std::vector<float> WeightStream::Weights(std::size_t count, int fan_in)
{
    if (random == nullptr)
        return Read(count);
    // Uniform with a standard deviation of gain / sqrt(3 fan_in): a sum over the fan-in keeps
    // its input's size, so deep stacks neither die out nor blow up.
    const double limit = gain / std::sqrt(static_cast<double>(std::max(fan_in, 1)));
    std::vector<float> block(count);
    for (auto& value : block)
        value = static_cast<float>(random->Uniform(-limit, limit));
    values.insert(values.end(), block.begin(), block.end());
    return block;
}

std::vector<float> WeightStream::Biases(std::size_t count)
{
    // Biases use a fixed range that gain does not affect.
    return Values(count, -0.5, 0.5);
}

std::vector<float> WeightStream::Values(std::size_t count, double low, double high)
{
    if (random == nullptr)
        return Read(count);
    std::vector<float> block(count);
    for (auto& value : block)
        value = static_cast<float>(random->Uniform(low, high));
    values.insert(values.end(), block.begin(), block.end());
    return block;
}

float WeightStream::Scale()
{
    if (random == nullptr)
        return Read(1)[0];
    // The magnitude is drawn from [0.3, 1.5), so the scale is never near zero.
    const float scale = static_cast<float>(random->Sign() * random->Uniform(0.3, 1.5));
    values.push_back(scale);
    return scale;
}

std::size_t WeightStream::Remaining() const
{
    // Subtracting the size itself makes a drawing stream report 0.
    return values.size() - (random == nullptr ? position : values.size());
}
} // namespace differential

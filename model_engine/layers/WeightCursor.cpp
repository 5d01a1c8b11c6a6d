/*
 * Walks a borrowed float range forwards. Every read calls Require first, so a list that is too
 * short throws WeightUnderrun before position moves, leaving the cursor unchanged for Used()
 * comparisons.
 */
#include "model_engine/layers/WeightCursor.h"

#include <algorithm>
#include <string>

namespace neural
{
WeightCursor::WeightCursor(const std::vector<float>& weights) noexcept
    : WeightCursor(weights.data(), weights.data() + weights.size())
{}

WeightCursor::WeightCursor(const float* begin_, const float* end_) noexcept
    : begin(begin_)
    , end(end_)
    , position(begin_)
{}

void WeightCursor::Require(std::size_t count) const
{
    if (!CanRead(count))
        throw WeightUnderrun("Weight list ended after " + std::to_string(Size())
                             + " weights; the model expects more.");
}

float WeightCursor::Next()
{
    Require(1);
    return *position++;
}

void WeightCursor::Read(float* destination, std::size_t count)
{
    Require(count);
    // Require has already checked the count, so copy_n stays inside the list.
    std::copy_n(position, count, destination);
    position += count;
}

void WeightCursor::Skip(std::size_t count)
{
    Require(count);
    position += count;
}
} // namespace neural

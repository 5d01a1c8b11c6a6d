#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

namespace neural
{
/** Thrown when a layer asks for more weights than the list holds. Owners that must report their
    own wording (a weight mismatch) catch it and compare Used() with Size(). */
class WeightUnderrun : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** Reads a model's flat weight list strictly forwards and never past its end. Does not own the
    list, which must outlive the cursor. [message thread] */
class WeightCursor
{
public:
    explicit WeightCursor(const std::vector<float>& weights) noexcept;
    WeightCursor(const float* begin, const float* end) noexcept;

    /** The next weight; throws WeightUnderrun at the end. */
    float Next();
    /** Copies the next count weights to destination; throws WeightUnderrun (reading nothing) when
        fewer remain. */
    void Read(float* destination, std::size_t count);
    /** Steps over count weights; throws WeightUnderrun (moving nothing) when fewer remain. */
    void Skip(std::size_t count);
    /** Throws WeightUnderrun when fewer than count weights remain; moves nothing. */
    void Require(std::size_t count) const;

    /** True when at least count weights remain. */
    bool CanRead(std::size_t count) const noexcept { return count <= Remaining(); }
    /** Weights consumed so far. */
    std::size_t Used() const noexcept { return static_cast<std::size_t>(position - begin); }
    std::size_t Remaining() const noexcept { return static_cast<std::size_t>(end - position); }
    /** Length of the whole list. */
    std::size_t Size() const noexcept { return static_cast<std::size_t>(end - begin); }
    bool AtEnd() const noexcept { return position == end; }

private:
    const float* begin;
    const float* end;
    const float* position;
};
} // namespace neural

#pragma once

// A plain forward pass of every architecture, written from the formulas of the model format:
// frame by frame, one dot product at a time, in the arithmetic of T. Run in double it is what the
// library's single-precision fast paths are measured against; run in float it shows how far an
// honest single-precision evaluation of the same formulas strays, which sets the tolerance.

#include "tests/differential/Random.h"

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace differential::reference
{
/** One model, driven like the library's models: Reset (size, clear what sizing clears, prewarm
    when the flag is set), then blocks of frames. Only the operations whose effect on the output
    the format defines are here. */
template <typename T>
class Model
{
public:
    Model(int in_channels_, int out_channels_, double expected_sample_rate_)
        : in_channels(in_channels_)
        , out_channels(out_channels_)
        , expected_sample_rate(expected_sample_rate_)
    {}
    virtual ~Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    /** Called at the start of every block, a block of no frames included. */
    virtual void BeginBlock() {}
    /** One frame: in_channels values in, out_channels values out. */
    virtual void Step(const T* input, T* output) = 0;

    /** Samples of silence Prewarm feeds. */
    virtual int PrewarmSampleCount() const { return 0; }
    /** Silence through the model in blocks of max_buffer_size frames (1 for blocks below 2, and
        4096 when never sized) until at least PrewarmSampleCount samples went in. */
    virtual void Prewarm()
    {
        if (max_buffer_size == 0)
            SetMaxBufferSize(4096);
        const int count = PrewarmSampleCount();
        const int block = max_buffer_size >= 2 ? max_buffer_size : 1;
        std::vector<T> silence(static_cast<std::size_t>(in_channels), T(0));
        std::vector<T> discarded(static_cast<std::size_t>(out_channels));
        for (long fed = 0; fed < count; fed += block)
        {
            BeginBlock();
            for (int i = 0; i < block; ++i)
                Step(silence.data(), discarded.data());
        }
    }
    virtual void Reset(double sample_rate, int max_block)
    {
        external_sample_rate = sample_rate;
        has_external_sample_rate = true;
        SetMaxBufferSize(max_block);
        if (prewarm_on_reset)
            Prewarm();
    }
    virtual void SetPrewarmOnReset(bool prewarm) { prewarm_on_reset = prewarm; }
    /** Stores the size; models whose sizing clears their memory override it. */
    virtual void SetMaxBufferSize(int max_block) { max_buffer_size = max_block; }
    /** Whether the formulas give this model a result for infinite and NaN inputs (where they
        do, the library must produce it: the same infinity, NaN where NaN). */
    virtual bool DefinesNonFiniteInput() const { return true; }

    const int in_channels;
    const int out_channels;
    const double expected_sample_rate;
    bool prewarm_on_reset = true;
    int max_buffer_size = 0;
    bool has_external_sample_rate = false;
    double external_sample_rate = -1.0;
};

/** The largest magnitude any intermediate value of the reference reached since it was last set
    to 0 (layer outputs, modulated signals, recurrent states), the measure of whether a run stays
    inside the range where single precision can follow the formulas. One per thread. */
inline double& largest_intermediate()
{
    thread_local double largest = 0.0;
    return largest;
}

/** Notes a finite value in largest_intermediate (infinities and NaN from non-finite inputs are
    results, not range). */
template <typename T>
inline void track(T value)
{
    const double magnitude = std::fabs(static_cast<double>(value));
    if (std::isfinite(magnitude) && magnitude > largest_intermediate())
        largest_intermediate() = magnitude;
}

/** The reference of a model document (its "config" and "weights"), for any architecture. */
template <typename T>
std::unique_ptr<Model<T>> build(const nlohmann::json& document);

/** A weight list of the right length and order for a document that has everything but its
    "weights" (nested documents complete), drawn at random; gain as for WeightStream. */
std::vector<float> draw_weights(const nlohmann::json& document, Random& random, double gain);

/** The reference's view of a width choice: SelectWidth of slimmable models, and nothing for the
    others. */
template <typename T>
class Slimmable
{
public:
    virtual ~Slimmable() = default;
    virtual void SelectWidth(double ratio) = 0;
};
} // namespace differential::reference

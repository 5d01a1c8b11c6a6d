#pragma once

#include "model_engine/dsp/ResourceBudget.h"

#include <vector>

namespace neural
{
/** A runtime model: samples in and out as doubles, one pointer per channel; models compute in
    floats inside. Owners drive it only through the virtual operations below, in this order:
    Reset (sizes buffers and, when prewarm_on_reset is set, prewarms), then Process per block.

    Thread contract: build, Reset, Prewarm and the setters run on the owner's preparation thread
    and never overlap Process. A Reset repeated at the size of the one before allocates nothing
    (every model keeps its storage at an unchanged size and the base Prewarm reuses its silent
    blocks), so an owner may repeat it on the audio thread to clear the state; the first Reset at a
    size, and any Reset of a Linear model (which resamples its impulse responses), allocate. */
class DSP
{
public:
    /** Throws std::runtime_error "Channel counts must be positive" when a count is below 1. */
    DSP(int in_channels, int out_channels, double expected_sample_rate);
    virtual ~DSP() = default;

    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    /** Runs PrewarmSampleCount() samples of silence through Process in blocks of max_buffer_size
        (4096 when never sized). Allocates its silent blocks only when they must grow: at the block
        size of an earlier prewarm it allocates nothing. [message thread; audio thread when the
        size is unchanged] */
    virtual void Prewarm();
    /** Overwrites num_frames samples of every output channel; the input stays unchanged. The base
        copies the first min(in, out) channels and zeroes the rest. Allocates nothing.
        Callers keep num_frames between 0 and max_buffer_size. [audio thread] */
    virtual void Process(double** input, double** output, int num_frames);
    /** True only for models that resample themselves to the processing rate. [any thread] */
    virtual bool AdaptsToSampleRate() const;
    /** Samples of silence Prewarm feeds so that the model's memory settles; 0 in the base. */
    virtual int PrewarmSampleCount() const;
    /** Stores the processing rate, sizes for max_buffer_size frames and prewarms when
        prewarm_on_reset is set. Allocates unless repeated at an unchanged size (see the class).
        [message thread; audio thread when repeated at an unchanged size] */
    virtual void Reset(double sample_rate, int max_buffer_size);
    /** Whether Reset runs Prewarm. [message thread] */
    virtual void SetPrewarmOnReset(bool prewarm);
    /** Sizes every buffer for blocks of up to max_buffer_size frames; overrides must store the
        value too, after RequireStateWithinBudget. Throws std::runtime_error when the state at that
        size would pass the budget. May allocate. [message thread] */
    virtual void SetMaxBufferSize(int max_buffer_size);

    /** Throws std::runtime_error (naming the bytes) when state_footprint at blocks of
        max_buffer_size frames passes the budget; allocates nothing otherwise. [any thread] */
    void RequireStateWithinBudget(int max_buffer_size) const;

    /** What the base keeps for a model of these channel counts: its prewarm's silent blocks and
        two lists of channel pointers (the prewarm's, and the slices of an over-long block).
        [any thread] */
    static StateFootprint BaseFootprint(int in_channels, int out_channels) noexcept;

    // Written by the factory from the model document's metadata; read directly by the owner.
    bool has_loudness = false;
    double loudness = 0.0;
    /** Training rate in Hz, -1.0 when the document gives none. */
    double expected_sample_rate;
    bool has_external_sample_rate = false;
    /** Processing rate in Hz last given to Reset, -1.0 before. */
    double external_sample_rate = -1.0;
    int max_buffer_size = 0;
    bool prewarm_on_reset = true;
    int in_channels;
    int out_channels;
    bool has_input_level = false;
    float input_level_dbu = 0.0f;
    bool has_output_level = false;
    float output_level_dbu = 0.0f;
    /** Memory the model's state takes, worked out before its layers were built; composite models
        include their children. The base counts its own silent prewarm blocks. */
    StateFootprint state_footprint;

private:
    /** Points the prewarm pointers at silent blocks of block frames, growing them only when they
        are too small. */
    void PrepareSilence(int block);

    std::vector<double> silent_input;
    std::vector<double> prewarm_outputs;
    std::vector<double*> silent_input_pointers;
    std::vector<double*> prewarm_output_pointers;
};

/** Resets model with its prewarm flag set to prewarm for this one Reset and restores the flag
    afterwards, also when Reset throws. Allocates no more than the Reset. [the threads of Reset] */
void reset_with_prewarm(DSP& model, bool prewarm, double sample_rate, int max_buffer_size);
} // namespace neural

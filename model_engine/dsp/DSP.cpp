/*
 * Gives models their base behaviour. The constructor checks channel counts and records the base
 * footprint, and Process passes the signal through. Reset stores the processing rate, then sizes,
 * then optionally prewarms. Prewarm feeds silence through the virtual Process, so a derived
 * model's own Process settles its state. Every size change passes the budget check before
 * max_buffer_size is stored. reset_with_prewarm overrides the prewarm flag for a single Reset.
 */
#include "model_engine/dsp/DSP.h"

#include <algorithm>
#include <stdexcept>

namespace neural
{
DSP::DSP(int in_channels_, int out_channels_, double expected_sample_rate_)
    : expected_sample_rate(expected_sample_rate_)
    , in_channels(in_channels_)
    , out_channels(out_channels_)
{
    if (in_channels_ <= 0 || out_channels_ <= 0)
        throw std::runtime_error("Channel counts must be positive");
    // Derived constructors add their own footprints to this base.
    state_footprint = BaseFootprint(in_channels_, out_channels_);
}

StateFootprint DSP::BaseFootprint(int in_channels_, int out_channels_) noexcept
{
    // One silent input channel and out_channels output channels per frame.
    const std::int64_t channels = size_sum(in_channels_, out_channels_);
    // The fixed part is two pointers per input and output channel. The per-frame part is one
    // silent input block shared by all inputs plus one block per output. Example with 8-byte
    // pointers, 2 inputs and 1 output: 48 fixed bytes and 16 bytes per frame.
    return {size_product(channels, 2 * sizeof(double*)),
            size_product(size_sum(1, out_channels_), static_cast<std::int64_t>(sizeof(double)))};
}

void DSP::Prewarm()
{
    // A never-sized model gets a block length before feeding silence; this sizing can throw on the
    // budget.
    if (max_buffer_size == 0)
        SetMaxBufferSize(4096);

    const int sampleCount = PrewarmSampleCount();
    if (sampleCount <= 0)
        return;

    // Example: a count of 10000 with blocks of 4096 makes three calls, feeding 12288 samples.
    const int block = max_buffer_size >= 2 ? max_buffer_size : 1;
    PrepareSilence(block);
    // The last block is not shortened: at least sampleCount samples are fed.
    for (long processed = 0; processed < sampleCount; processed += block)
        Process(silent_input_pointers.data(), prewarm_output_pointers.data(), block);
}

void DSP::PrepareSilence(int block)
{
    // resize and assign keep the storage when it is large enough, so an unchanged size allocates
    // nothing. The input is silenced again: Process must leave it unchanged, but it costs little.
    const auto frames = static_cast<std::size_t>(block);
    // The storage never shrinks, so a later prewarm with a smaller block reuses it.
    silent_input.resize(std::max(silent_input.size(), frames));
    std::fill_n(silent_input.begin(), frames, 0.0);
    // Every input channel points at the same silent block.
    silent_input_pointers.assign(static_cast<std::size_t>(in_channels), silent_input.data());

    const auto outputs = static_cast<std::size_t>(out_channels);
    prewarm_outputs.resize(std::max(prewarm_outputs.size(), outputs * frames));
    prewarm_output_pointers.resize(outputs);
    for (std::size_t channel = 0; channel < outputs; ++channel)
        prewarm_output_pointers[channel] = prewarm_outputs.data() + channel * frames;
}

void DSP::Process(double** input, double** output, int num_frames)
{
    // Zero or negative frame counts write nothing.
    if (num_frames <= 0)
        return;
    const int copied = std::min(in_channels, out_channels);
    for (int channel = 0; channel < copied; ++channel)
        std::copy_n(input[channel], num_frames, output[channel]);
    for (int channel = copied; channel < out_channels; ++channel)
        std::fill_n(output[channel], num_frames, 0.0);
}

bool DSP::AdaptsToSampleRate() const
{
    return false;
}

int DSP::PrewarmSampleCount() const
{
    return 0;
}

void DSP::Reset(double sample_rate, int max_buffer_size_)
{
    external_sample_rate = sample_rate;
    has_external_sample_rate = true;
    SetMaxBufferSize(max_buffer_size_);
    // Prewarm comes after sizing, so its blocks use the new max_buffer_size.
    if (prewarm_on_reset)
        Prewarm();
}

void DSP::SetPrewarmOnReset(bool prewarm)
{
    prewarm_on_reset = prewarm;
}

void DSP::SetMaxBufferSize(int max_buffer_size_)
{
    // The check runs before the store, so a refused size leaves the previous one in force.
    RequireStateWithinBudget(max_buffer_size_);
    max_buffer_size = max_buffer_size_;
}

void DSP::RequireStateWithinBudget(int max_buffer_size_) const
{
    require_state_within_budget(state_footprint, max_buffer_size_, "Model");
}

void reset_with_prewarm(DSP& model, bool prewarm, double sample_rate, int max_buffer_size)
{
    // The model's own flag is saved so that both the normal path and the throwing path can put it
    // back.
    const bool own_flag = model.prewarm_on_reset;
    model.SetPrewarmOnReset(prewarm);
    try
    {
        model.Reset(sample_rate, max_buffer_size);
    }
    catch (...)
    {
        model.SetPrewarmOnReset(own_flag);
        // The original exception is rethrown only after the flag has been restored.
        throw;
    }
    model.SetPrewarmOnReset(own_flag);
}
} // namespace neural

#pragma once

#include "model_engine/dsp/DSP.h"

#include <vector>

namespace neural
{
/** Base of models that read their input through a per-channel float history with a fixed look-back
    (the receptive field). Derived Process calls UpdateBuffers first, reads sample j with look-back
   t at input_buffers[c][input_buffer_offset + j - t] (0 <= t <= receptive_field), then advances
    input_buffer_offset by num_frames. */
class Buffer : public DSP
{
public:
    /** Histories start as 32 x receptive_field zeros. Throws like DSP's constructor, and
        std::length_error for a negative receptive field or one whose history overflows an int. */
    Buffer(int in_channels, int out_channels, int receptive_field, double expected_sample_rate);

    /** What the histories and output vectors of a Buffer with inputs and outputs channels and a
        receptive field of look_back take: 32 x look_back floats per input at first, and at most
        64 floats per input and one per output for every frame of the largest block (a history
        grows to the power of two above 32 x frames + look_back). Derived models count it, with
        their own state, before they are built. [any thread] */
    static StateFootprint HistoryFootprint(int inputs, int outputs, int look_back);

    /** Sets the look-back and makes every history input_buffer_size zeros; the offset becomes
        receptive_field. Allocates. [message thread] */
    void SetReceptiveField(int receptive_field, int input_buffer_size);

    /** Makes every history shorter than 32 x num_frames + receptive_field the power of two above
        that, cleared. Allocates only then. [audio thread once sized] */
    void GrowHistories(int num_frames);
    /** Copies one block (as floats) behind the offset, growing the histories (GrowHistories) and
        rewinding when the block would end past them; sizes every output vector to num_frames
        zeros. Allocates only when a block is longer than any before. [audio thread once sized] */
    virtual void UpdateBuffers(double** input, int num_frames);
    /** Moves the newest receptive_field samples before the offset to the front. [audio thread] */
    virtual void RewindBuffers();

    int receptive_field;
    int input_buffer_offset;
    std::vector<std::vector<float>> input_buffers;
    std::vector<std::vector<float>> output_buffers;
};
} // namespace neural

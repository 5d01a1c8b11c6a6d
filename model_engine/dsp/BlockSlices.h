#pragma once

#include "model_engine/dsp/DSP.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace neural
{
/** Lets a model take a block longer than the max_buffer_size it was sized for: the block runs as
    consecutive slices of at most that size, which gives the same output as one long block, and a
    model never sized writes silence. Holds one pointer per channel (counted in the base
    footprint of every DSP). */
class BlockSlices
{
public:
    /** Sizes the pointer lists for the model's channels; call it from the model's
        SetMaxBufferSize, after the budget check. Allocates only when they grow. [message thread]
     */
    void Prepare(const DSP& model)
    {
        inputs.resize(static_cast<std::size_t>(model.in_channels));
        outputs.resize(static_cast<std::size_t>(model.out_channels));
    }

    /** Calls process_slice(input, output, frames) for each slice of at most the model's
        max_buffer_size of the num_frames frames given; when the model was never sized (or sized
        for 0 frames) it zeroes every output instead. Allocates nothing. [audio thread] */
    template <typename ProcessSlice>
    void Run(const DSP& model,
             double** input,
             double** output,
             int num_frames,
             ProcessSlice&& process_slice)
    {
        const int max_frames = model.max_buffer_size;
        if (max_frames < 1 || outputs.size() != static_cast<std::size_t>(model.out_channels))
        {
            for (int c = 0; c < model.out_channels; ++c)
                std::fill_n(output[c], std::max(num_frames, 0), 0.0);
            return;
        }
        for (int start = 0; start < num_frames; start += max_frames)
        {
            for (std::size_t c = 0; c < inputs.size(); ++c)
                inputs[c] = input[c] + start;
            for (std::size_t c = 0; c < outputs.size(); ++c)
                outputs[c] = output[c] + start;
            process_slice(inputs.data(), outputs.data(), std::min(max_frames, num_frames - start));
        }
    }

private:
    std::vector<double*> inputs;
    std::vector<double*> outputs;
};
} // namespace neural

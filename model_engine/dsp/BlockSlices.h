#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace neural
{
/** Lets a model take a block longer than the max_buffer_size it was sized for: the block runs as
    consecutive slices of at most that size, which gives the same output as one long block, and a
    model never sized writes silence. Holds one pointer per channel. */
class BlockSlices
{
public:
    /** Allocates the two pointer lists. [message thread] */
    BlockSlices(int in_channels, int out_channels)
        : inputs(static_cast<std::size_t>(std::max(in_channels, 0)))
        , outputs(static_cast<std::size_t>(std::max(out_channels, 0)))
    {}

    /** Calls process_slice(input, output, frames) for each slice of at most max_frames of the
        num_frames frames given; with max_frames below 1 it zeroes every output instead. Allocates
        nothing. [audio thread] */
    template <typename ProcessSlice>
    void Run(double** input,
             double** output,
             int num_frames,
             int max_frames,
             ProcessSlice&& process_slice)
    {
        if (max_frames < 1)
        {
            for (std::size_t c = 0; c < outputs.size(); ++c)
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

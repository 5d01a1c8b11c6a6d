/*
 * Keeps a per-channel float history of the input so that derived models can read up to
 * receptive_field samples before each frame. The constructor fills every history with 32 x
 * receptive_field zeros. For each block, UpdateBuffers grows the histories when the block is too
 * long for them, rewinds when the block would run past the end, copies the block in at
 * input_buffer_offset and zeroes the output vectors. The derived model then advances the offset,
 * so blocks pile up in the history until a rewind moves the newest receptive_field samples to the
 * front.
 */
#include "model_engine/dsp/Buffer.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace neural
{
Buffer::Buffer(int in_channels_,
               int out_channels_,
               int receptive_field_,
               double expected_sample_rate_)
    : DSP(in_channels_, out_channels_, expected_sample_rate_)
    , receptive_field(receptive_field_)
    , input_buffer_offset(receptive_field_)
{
    // A receptive field read from a document must not overflow the history length.
    if (receptive_field_ < 0 || receptive_field_ > std::numeric_limits<int>::max() / 32)
        throw std::length_error("Receptive field out of range: "
                                + std::to_string(receptive_field_));
    // The range check above keeps 32 x receptive_field within an int; for example, a field of 100
    // gives histories of 3200 zeros.
    SetReceptiveField(receptive_field_, 32 * receptive_field_);
}

StateFootprint Buffer::HistoryFootprint(int inputs, int outputs, int look_back)
{
    constexpr std::int64_t float_bytes = sizeof(float);
    constexpr std::int64_t vector_bytes = sizeof(std::vector<float>);
    // The initial histories take inputs x 32 x look_back floats. GrowHistories picks a power of
    // two below 2 x (32 x frames + look_back), so 64 floats per frame per input bound the growth,
    // and the 2 x look_back remainder fits inside the fixed 32 x look_back. Each output vector
    // adds one float per frame.
    const std::int64_t histories = size_product(size_product(inputs, 32 * float_bytes), look_back);
    return {size_sum(histories, size_product(size_sum(inputs, outputs), vector_bytes)),
            size_sum(size_product(inputs, 64 * float_bytes), size_product(outputs, float_bytes))};
}

void Buffer::SetReceptiveField(int receptive_field_, int input_buffer_size)
{
    receptive_field = receptive_field_;
    input_buffers.resize(static_cast<std::size_t>(in_channels));
    for (auto& history : input_buffers)
    {
        history.resize(static_cast<std::size_t>(std::max(input_buffer_size, 0)));
        // resize keeps the old elements, so the clear is what stops stale samples from appearing
        // as look-back.
        std::fill(history.begin(), history.end(), 0.0f);
    }
    output_buffers.resize(static_cast<std::size_t>(out_channels));
    // Starting the offset at receptive_field gives the first block a full look-back of zeros.
    input_buffer_offset = receptive_field;
}

void Buffer::GrowHistories(int num_frames)
{
    // The product is formed in long so that 32 x num_frames cannot overflow an int. Example: 512
    // frames with a field of 100 gives a minimum of 16484, and the loop doubles up to 32768.
    const long minimum = 32L * num_frames + receptive_field;
    for (auto& history : input_buffers)
    {
        if (static_cast<long>(history.size()) < minimum)
        {
            long size = 2;
            while (size < minimum)
                size *= 2;
            history.resize(static_cast<std::size_t>(size));
            // The whole history is cleared after growth, so look-back right after it reads zeros.
            // The offset stays valid because the history only got longer.
            std::fill(history.begin(), history.end(), 0.0f);
        }
    }
}

void Buffer::UpdateBuffers(double** input, int num_frames)
{
    // Growing comes first, so the rewind test below compares against the final length.
    GrowHistories(num_frames);

    // Example: length 3200, field 100, offset 3150 and a 64-frame block make 3214 > 3200, so the
    // history rewinds to offset 100. After a rewind, offset + num_frames is at most the minimum
    // GrowHistories ensured, so the copy fits.
    if (!input_buffers.empty()
        && static_cast<long>(input_buffer_offset) + num_frames
               > static_cast<long>(input_buffers.front().size()))
        RewindBuffers();

    for (std::size_t channel = 0; channel < input_buffers.size(); ++channel)
    {
        float* destination = input_buffers[channel].data() + input_buffer_offset;
        for (int frame = 0; frame < num_frames; ++frame)
            destination[frame] = static_cast<float>(input[channel][frame]);
    }

    for (auto& channelOutput : output_buffers)
    {
        // Once a vector has held the largest block, resizing it to the same or a smaller size
        // reuses its storage.
        channelOutput.resize(static_cast<std::size_t>(std::max(num_frames, 0)));
        std::fill(channelOutput.begin(), channelOutput.end(), 0.0f);
    }
}

void Buffer::RewindBuffers()
{
    // The source index offset - receptive_field + k is never below k, so this forward copy reads
    // each sample before overwriting it.
    for (auto& history : input_buffers)
        for (int k = 0; k < receptive_field; ++k)
            history[static_cast<std::size_t>(k)] =
                history[static_cast<std::size_t>(input_buffer_offset - receptive_field + k)];
    input_buffer_offset = receptive_field;
}
} // namespace neural

/*
 * Modulates a signal by a 1x1 convolution of the condition, whose output holds the scale rows and,
 * with shift, the offset rows beneath them. Apply writes into the stage's own output matrix and
 * returns a view of it. ApplyInPlace overwrites the caller's signal. SetMaxBufferSize must run
 * before either, so the convolution and the output matrix have num_frames columns.
 */
#include "model_engine/wavenet/FiLM.h"

namespace neural::wavenet
{
// With shift the convolution gives twice the modulated rows (8 channels give 16 rows): rows 0 to 7
// scale and rows 8 to 15 shift.
FiLM::FiLM(int condition_size, int channels_, const FiLMParams& params)
    : conv(condition_size, params.shift ? 2 * channels_ : channels_, true, params.groups)
    , shift(params.shift)
    , channels(channels_)
{}

void FiLM::SetWeights(WeightCursor& weights)
{
    conv.SetWeights(weights);
}

void FiLM::SetMaxBufferSize(int max_buffer_size)
{
    conv.SetMaxBufferSize(max_buffer_size);
    output.resize(channels, max_buffer_size);
}

Conv1x1::OutputBlock
FiLM::Apply(const Conv1x1::InputView& input, const Conv1x1::InputView& condition, int num_frames)
{
    const auto m = conv.Process(condition, num_frames);
    auto out = output.leftCols(num_frames);
    // Only the scale rows are read here; the offset rows exist only when shift was set at
    // construction.
    out = input.leftCols(num_frames).cwiseProduct(m.topRows(channels));
    if (shift)
        out += m.bottomRows(channels);
    return out;
}

void FiLM::ApplyInPlace(SignalView signal, const Conv1x1::InputView& condition, int num_frames)
{
    // Element-wise, so writing straight back into the signal reads every input before it is
    // overwritten.
    const auto m = conv.Process(condition, num_frames);
    auto target = signal.leftCols(num_frames);
    if (shift)
        target = target.cwiseProduct(m.topRows(channels)) + m.bottomRows(channels);
    else
        target = target.cwiseProduct(m.topRows(channels));
}
} // namespace neural::wavenet

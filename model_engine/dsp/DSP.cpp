#include "dsp/DSP.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace neural
{
DSP::DSP(int in_channels_, int out_channels_, double expected_sample_rate_)
    : expected_sample_rate(expected_sample_rate_)
    , in_channels(in_channels_)
    , out_channels(out_channels_)
{
    if (in_channels_ <= 0 || out_channels_ <= 0)
        throw std::runtime_error("Channel counts must be positive");
}

void DSP::Prewarm()
{
    if (max_buffer_size == 0)
        SetMaxBufferSize(4096);

    const int sampleCount = PrewarmSampleCount();
    if (sampleCount <= 0)
        return;

    const int block = max_buffer_size >= 2 ? max_buffer_size : 1;
    const auto blockSize = static_cast<std::size_t>(block);
    std::vector<std::vector<double>> inputs(static_cast<std::size_t>(in_channels),
                                            std::vector<double>(blockSize, 0.0));
    std::vector<std::vector<double>> outputs(static_cast<std::size_t>(out_channels),
                                             std::vector<double>(blockSize, 0.0));
    std::vector<double*> inputPointers;
    std::vector<double*> outputPointers;
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());

    // The last block is not shortened: at least sampleCount samples are fed.
    for (long processed = 0; processed < sampleCount; processed += block)
        Process(inputPointers.data(), outputPointers.data(), block);
}

void DSP::Process(double** input, double** output, int num_frames)
{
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
    if (prewarm_on_reset)
        Prewarm();
}

void DSP::SetPrewarmOnReset(bool prewarm)
{
    prewarm_on_reset = prewarm;
}

void DSP::SetMaxBufferSize(int max_buffer_size_)
{
    max_buffer_size = max_buffer_size_;
}
} // namespace neural

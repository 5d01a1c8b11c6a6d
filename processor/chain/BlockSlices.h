#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace zorvek
{
/** Calls processSlice(juce::AudioBuffer<float>&) on the buffer itself when it holds at most
    maxSliceLength samples, else on consecutive slices of that length (the last one shorter) that
    refer to the buffer's own channels. Up to 32 channel pointers live inside a slice object, so
    slicing allocates nothing. [audio thread] */
template <typename ProcessSlice>
void forEachSlice(juce::AudioBuffer<float>& buffer, int maxSliceLength, ProcessSlice&& processSlice)
{
    jassert(maxSliceLength > 0);
    const int numSamples = buffer.getNumSamples();
    if (numSamples <= maxSliceLength)
    {
        processSlice(buffer);
        return;
    }

    for (int offset = 0; offset < numSamples; offset += maxSliceLength)
    {
        juce::AudioBuffer<float> slice(buffer.getArrayOfWritePointers(),
                                       buffer.getNumChannels(),
                                       offset,
                                       juce::jmin(maxSliceLength, numSamples - offset));
        processSlice(slice);
    }
}
} // namespace zorvek

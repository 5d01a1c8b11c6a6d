#include "plugin/clap/PluginInstance.h"

#include <algorithm>
#include <cstring>

namespace zorvek::clap
{
clap_process_status PluginInstance::process(const clap_process_t& block) noexcept
{
    if (!active)
        return CLAP_PROCESS_ERROR;
    const ThreadMark audioThread(audioCallbackThread);

    const auto numFrames = block.frames_count;
    const auto numOutputs = activeChannels;
    auto* output = block.audio_outputs_count > 0 ? &block.audio_outputs[0] : nullptr;
    const auto* input = block.audio_inputs_count > 0 ? &block.audio_inputs[0] : nullptr;
    if (output == nullptr || output->data32 == nullptr
        || output->channel_count < static_cast<std::uint32_t>(numOutputs))
        return CLAP_PROCESS_ERROR;

    // The processor works in place on the output channels; inputs are copied over first unless the
    // host already passes the same buffer. Output channels without an input start silent.
    for (int channel = 0; channel < numOutputs; ++channel)
    {
        float* destination = output->data32[channel];
        channelPointers[static_cast<std::size_t>(channel)] = destination;
        const float* source = nullptr;
        if (input != nullptr && input->data32 != nullptr && channel < activeInputChannels
            && static_cast<std::uint32_t>(channel) < input->channel_count)
            source = input->data32[channel];

        if (source == nullptr)
            std::fill_n(destination, numFrames, 0.0f);
        else if (source != destination)
            std::memmove(destination, source, numFrames * sizeof(float));
    }
    output->constant_mask = 0;

    // Parameter events take effect at their own sample: the block is cut at each of them.
    std::uint32_t position = 0;
    if (block.in_events != nullptr)
    {
        const auto numEvents = block.in_events->size(block.in_events);
        for (std::uint32_t i = 0; i < numEvents; ++i)
        {
            const auto* header = block.in_events->get(block.in_events, i);
            if (header == nullptr)
                continue;
            const auto time = std::min(header->time, numFrames);
            if (time > position)
            {
                runProcessor(position, time - position);
                position = time;
            }
            applyHostEvent(*header);
        }
    }
    if (position < numFrames)
        runProcessor(position, numFrames - position);

    if (block.out_events != nullptr)
        outgoing.emit(parameters, *block.out_events, 0);
    return CLAP_PROCESS_CONTINUE;
}

void PluginInstance::runProcessor(std::uint32_t startFrame, std::uint32_t numFrames) noexcept
{
    // Refers to the host's memory: no allocation for up to 32 channels.
    juce::AudioBuffer<float> buffer(channelPointers.data(),
                                    activeChannels,
                                    static_cast<int>(startFrame),
                                    static_cast<int>(numFrames));
    noMidi.clear();
    if (processor->isSuspended())
        buffer.clear();
    else
        processor->processBlock(buffer, noMidi);
}

void PluginInstance::applyHostEvent(const clap_event_header_t& header) noexcept
{
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID || header.type != CLAP_EVENT_PARAM_VALUE
        || header.size < sizeof(clap_event_param_value_t))
        return;

    const auto& event = reinterpret_cast<const clap_event_param_value_t&>(header);
    const auto* entry = parameters.find(event.param_id);
    if (entry == nullptr)
        return;

    // As JUCE's own wrappers do: tell the parameter's listeners, but not this layer, which would
    // echo the value back to the host.
    const auto normalised = ParameterTable::toNormalised(*entry, event.value);
    if (entry->parameter->getValue() == normalised)
        return;
    const ThreadMark hostChange(hostChangeThread);
    entry->parameter->setValueNotifyingHost(normalised);
}

void PluginInstance::paramsFlush(const clap_input_events_t* in,
                                 const clap_output_events_t* out) noexcept
{
    if (processor == nullptr)
        return;
    const ThreadMark audioThread(audioCallbackThread);
    if (in != nullptr)
    {
        const auto numEvents = in->size(in);
        for (std::uint32_t i = 0; i < numEvents; ++i)
            if (const auto* header = in->get(in, i))
                applyHostEvent(*header);
    }
    if (out != nullptr)
        outgoing.emit(parameters, *out, 0);
}
} // namespace zorvek::clap

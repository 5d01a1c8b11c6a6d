#pragma once

#include "processor/ZorvekProcessor.h"
#include "processor/state/HostState.h"
#include "tests/support/ParameterTreeHost.h"

namespace zorvek::fuzz
{
/** The product's parameter tree and device name, restored and saved with the processor's own host
    state functions. */
class ParameterHost : public test::ParameterTreeHost
{
public:
    ParameterHost()
        : ParameterTreeHost(ZorvekProcessor::createParameterLayout())
    {}

    bool restore(const void* data, std::size_t numBytes)
    {
        juce::String whyNot;
        return restoreHostState(data, numBytes, parameters, deviceName, whyNot);
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        writeHostState(parameters, deviceName.get(), block);
        return block;
    }

    GuardedString deviceName;
};
} // namespace zorvek::fuzz

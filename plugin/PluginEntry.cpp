#include "processor/ZorvekProcessor.h"

// JUCE's format wrappers create each plug-in instance through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new zorvek::ZorvekProcessor();
}

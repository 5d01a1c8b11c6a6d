/*
 * Builds the processor's eight parameters in the order they are added: three float knobs, three
 * switches, a choice and a float level. The footswitch gets its own display texts, NORMAL for on
 * and EFFECT for off, and a parser that accepts those words as well as the usual on/off spellings.
 */
#include "processor/ZorvekProcessor.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/SwitchParameter.h"

namespace zorvek
{
namespace
{
juce::ParameterID idOf(const char* parameterId)
{
    // Every parameter shares version hint 1.
    return juce::ParameterID{parameterId, 1};
}

// "NORMAL" means the pedal is switched off; both texts parse back to their value.
juce::AudioParameterBoolAttributes footswitchTexts()
{
    // Shows on as "NORMAL" and off as "EFFECT".
    return juce::AudioParameterBoolAttributes()
        .withStringFromValueFunction(
            [](bool on, int) { return juce::String(on ? "NORMAL" : "EFFECT"); })
        .withValueFromStringFunction([](const juce::String& text) {
            // Matching is trimmed and case-insensitive: " effect " gives off, "Yes" gives on, "2"
            // gives on, and "off" gives off.
            const auto trimmed = text.trim();
            if (trimmed.equalsIgnoreCase("NORMAL"))
                return true;
            if (trimmed.equalsIgnoreCase("EFFECT"))
                return false;
            return trimmed.equalsIgnoreCase("on") || trimmed.equalsIgnoreCase("yes")
                   || trimmed.equalsIgnoreCase("true") || trimmed.getIntValue() != 0;
        });
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ZorvekProcessor::createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Attributes = juce::AudioParameterFloatAttributes;

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // 0.5 to 10 Hz in 0.005 Hz steps; a skew of 0.5 gives more of the knob's travel to the low
    // rates. Default 2.875 Hz.
    layout.add(std::make_unique<Float>(idOf(ParameterIds::rate),
                                       "Rate",
                                       juce::NormalisableRange<float>(0.5f, 10.0f, 0.005f, 0.5f),
                                       2.875f,
                                       Attributes().withLabel("Hz")));
    // A default of 0.5 is the triangle in the morph.
    layout.add(std::make_unique<Float>(idOf(ParameterIds::wave),
                                       "Wave",
                                       juce::NormalisableRange<float>(0.0f, 1.0f, 0.001f, 1.0f),
                                       0.5f,
                                       Attributes().withLabel("%")));
    layout.add(std::make_unique<Float>(idOf(ParameterIds::depth),
                                       "Depth",
                                       juce::NormalisableRange<float>(0.0f, 1.0f, 0.001f, 1.0f),
                                       0.5f,
                                       Attributes().withLabel("%")));
    // Defaults to off, that is, EFFECT.
    layout.add(std::make_unique<SwitchParameter>(
        idOf(ParameterIds::footswitch), "Footswitch", false, footswitchTexts()));
    // Also handed to the host as its bypass parameter.
    layout.add(std::make_unique<SwitchParameter>(idOf(ParameterIds::bypass), "Bypass", false));
    layout.add(std::make_unique<SwitchParameter>(
        idOf(ParameterIds::bufferedBypass), "Buffered Bypass", false));
    // Index 0 is Line and index 1 is DI; describeStateForDiagnostics treats any nonzero index as
    // DI.
    layout.add(std::make_unique<juce::AudioParameterChoice>(idOf(ParameterIds::calibrationSource),
                                                            "Calibration Source",
                                                            juce::StringArray{"Line", "DI"},
                                                            0));
    // -20 to 40 dBu in 0.1 dB steps, default 12.2.
    layout.add(std::make_unique<Float>(idOf(ParameterIds::calibrationLevel),
                                       "Calibration Level",
                                       juce::NormalisableRange<float>(-20.0f, 40.0f, 0.1f, 1.0f),
                                       12.2f,
                                       Attributes().withLabel("dBu")));
    return layout;
}
} // namespace zorvek

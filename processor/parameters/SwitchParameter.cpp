/*
 * Implements a two-valued parameter whose own state is one atomic float that setValue snaps to 0
 * or 1. Every other answer (range, default, steps, text and text parsing) is forwarded to a JUCE
 * boolean parameter built from the same ID, name, default and attributes.
 */
#include "processor/parameters/SwitchParameter.h"

namespace zorvek
{
namespace
{
// juce::AudioParameterBool keeps its answers private; the base interface reaches them.
const juce::AudioProcessorParameter& asParameter(const juce::AudioParameterBool& parameter)
{
    // The implicit conversion to the base reference makes the base's public virtuals callable, and
    // the calls still dispatch to the boolean parameter's own overrides.
    return parameter;
}
} // namespace

SwitchParameter::SwitchParameter(const juce::ParameterID& parameterId,
                                 const juce::String& parameterName,
                                 bool defaultValue,
                                 const juce::AudioParameterBoolAttributes& attributes)
    : juce::RangedAudioParameter(
        parameterId, parameterName, attributes.getAudioProcessorParameterWithIDAttributes())
    , definition(parameterId, parameterName, defaultValue, attributes)
    , value(defaultValue ? 1.0f : 0.0f)
{}

const juce::NormalisableRange<float>& SwitchParameter::getNormalisableRange() const
{
    return definition.getNormalisableRange();
}

float SwitchParameter::getValue() const
{
    return value.load();
}

// Example: 0.57 and 0.9 both store 1, while 0.49 and -3 store 0, so getValue returns only 0 or 1.
void SwitchParameter::setValue(float newValue)
{
    // A NaN fails the comparison and reads as off.
    value.store(newValue >= 0.5f ? 1.0f : 0.0f);
}

float SwitchParameter::getDefaultValue() const
{
    return asParameter(definition).getDefaultValue();
}

int SwitchParameter::getNumSteps() const
{
    return asParameter(definition).getNumSteps();
}

bool SwitchParameter::isDiscrete() const
{
    return asParameter(definition).isDiscrete();
}

bool SwitchParameter::isBoolean() const
{
    return asParameter(definition).isBoolean();
}

juce::String SwitchParameter::getText(float normalisedValue, int maximumLength) const
{
    return asParameter(definition).getText(normalisedValue, maximumLength);
}

float SwitchParameter::getValueForText(const juce::String& text) const
{
    return asParameter(definition).getValueForText(text);
}
} // namespace zorvek

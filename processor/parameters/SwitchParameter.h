#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace zorvek
{
/** An on/off parameter that holds exactly 0 or 1: a value of 0.5 and above is on.

    Hosts may set any value in between (a randomising validator sends 0.57 or 0.9), and
    juce::AudioParameterBool keeps such a value as it came. The state saves the switch state, not
    that value, so restoring it over another "on" value changed nothing the host could see.
    Holding the snapped value makes what the host reads back, what the state saves and what a
    restore sets agree. Everything but the value (default, steps, texts, attributes) is
    juce::AudioParameterBool's. */
class SwitchParameter final : public juce::RangedAudioParameter
{
public:
    SwitchParameter(const juce::ParameterID& parameterId,
                    const juce::String& parameterName,
                    bool defaultValue,
                    const juce::AudioParameterBoolAttributes& attributes = {});

    const juce::NormalisableRange<float>& getNormalisableRange() const override;

private:
    float getValue() const override;
    /** [any thread] */
    void setValue(float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText(float normalisedValue, int maximumLength) const override;
    float getValueForText(const juce::String& text) const override;

    /** JUCE's boolean parameter of the same definition, never added to a processor; it answers
        everything but the value. */
    const juce::AudioParameterBool definition;
    std::atomic<float> value;
};
} // namespace zorvek

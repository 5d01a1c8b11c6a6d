#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvek
{
/** The look of the controls laid over the pedal picture: buttons are invisible (the picture shows
    the footswitch) and rotary sliders draw only a pointer line over the painted knobs.
    [message thread] */
class ZorvekLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void
    drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override
    {}
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool, bool) override {}
    bool shouldPopupMenuScaleWithTargetComponent(const juce::PopupMenu::Options&) override
    {
        return false;
    }

    /** Draws the knob's pointer: a line from 30 % to 58 % of the radius at the slider's angle. */
    void drawRotarySlider(juce::Graphics& g,
                          int x,
                          int y,
                          int width,
                          int height,
                          float sliderPos,
                          float rotaryStartAngle,
                          float rotaryEndAngle,
                          juce::Slider& slider) override;
};
} // namespace zorvek

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvek
{
/** The look-and-feel of a slider whose value box can be typed into (the calibration level): the
    box is JUCE's own, except that the keyboard focus it is given while its text field is open goes
    on to the field.

    Embedded in a host's window, the plug-in window gets the X focus back with a focus event that
    arrives after the click that opened the field, and JUCE then hands the focus to whichever
    component held it when the window last lost it. The box itself wants the focus whenever it can
    be edited, so it may be that component: it then took the focus from its own open field, and the
    typed keys went nowhere. [message thread] */
class ValueBoxLookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Label* createSliderTextBox(juce::Slider& slider) override;
};
} // namespace zorvek

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace zorvek
{
/** The first-run welcome: a card over the whole editor that offers auto-calibration. It is laid
    out for the editor's width, so the message wraps inside the card in any window a host gives;
    a desktop alert lays itself out for the screen and a plug-in window would cut it off.
    [message thread] */
class WelcomeDialog : public juce::Component
{
public:
    WelcomeDialog();

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** The card in the dialog's coordinates; the rest of the dialog dims the editor. */
    juce::Rectangle<int> getCardBounds() const noexcept { return card; }

    /** Called with true for "Auto-Calibrate", false for "Not Now". */
    std::function<void(bool autoCalibrate)> onAnswer;

    juce::TextButton autoCalibrateButton;
    juce::TextButton notNowButton;

private:
    juce::Rectangle<int> card;
    juce::TextLayout message;
};
} // namespace zorvek

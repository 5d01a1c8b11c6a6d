#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>

namespace zorvek
{
/** Keeps a control from taking the keyboard focus, so that only text fields ever hold it.
    Embedded in a host's window, the plug-in window gets the X focus back with a focus event that
    arrives after the click or call that needed it, and JUCE then hands the focus to whichever
    component held it when the window last lost it. Were that a clicked button, it would take the
    focus from a text field opened in the meantime (the preset name, the calibration level), and
    typed keys would no longer reach the field. [message thread] */
inline void leaveKeyboardFocusToTextFields(std::initializer_list<juce::Component*> controls)
{
    for (auto* control : controls)
        control->setWantsKeyboardFocus(false);
}

/** Sets up the "Close" button of a full-window overlay: its ID, colours, and a click that calls
    the overlay's onClose when one is set. [message thread] */
inline void setUpOverlayCloseButton(juce::TextButton& button,
                                    const juce::String& componentId,
                                    const std::function<void()>& onClose)
{
    button.setButtonText("Close");
    button.setComponentID(componentId);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff202026));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xd9ffffff));
    leaveKeyboardFocusToTextFields({&button});
    button.onClick = [&onClose] {
        if (onClose)
            onClose();
    };
}

/** Styles a small button of a top row (the editor's preset and settings buttons, the settings
    panel's "?"): its ID, text and translucent dark colours. [message thread] */
inline void
styleTopButton(juce::TextButton& button, const juce::String& id, const juce::String& text)
{
    button.setComponentID(id);
    button.setButtonText(text);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0x66000000));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xccffffff));
    leaveKeyboardFocusToTextFields({&button});
}

/** Where the card of a dialog laid over the editor (the preset name, the welcome) sits: centred,
    as wide as the overlay leaves room for up to 320 pixels, and the given height. */
inline juce::Rectangle<int> dialogCardBounds(juce::Rectangle<int> overlay, int height)
{
    const int width = std::clamp(overlay.getWidth() - 40, 0, 320);
    return overlay.withSizeKeepingCentre(width, height);
}

/** The colours of a dialog's card: its face, and its outline and marks. */
inline const juce::Colour dialogCardColour{0xff1e1e20};
inline const juce::Colour dialogAccentColour{0xffffe2b0};

/** Dims what lies under a dialog and draws the dialog's card. [message thread] */
inline void paintDialogCard(juce::Graphics& g, juce::Rectangle<int> card)
{
    g.fillAll(juce::Colour(0xcc000000));
    g.setColour(dialogCardColour);
    g.fillRoundedRectangle(card.toFloat(), 6.0f);
    g.setColour(dialogAccentColour);
    g.drawRoundedRectangle(card.toFloat(), 6.0f, 1.0f);
}

/** Lines a dialog's buttons up at the right end of row, in the given order, each at its width (or
    what is left of the row) and 8 pixels apart. [message thread] */
inline void placeDialogButtons(juce::Rectangle<int> row,
                               std::initializer_list<std::pair<juce::Component*, int>> buttons)
{
    for (auto it = std::rbegin(buttons); it != std::rend(buttons); ++it)
    {
        it->first->setBounds(row.removeFromRight(std::min(it->second, row.getWidth())));
        row.removeFromRight(std::min(8, row.getWidth()));
    }
}
} // namespace zorvek

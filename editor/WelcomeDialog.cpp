/*
 * Builds the first-run card that offers auto-calibration. Each of its two buttons reports its
 * answer through onAnswer. resized() wraps the message to the card's inner width, then sizes the
 * card to fit that message, and stores both the card rectangle and the text layout. paint() only
 * draws what resized() stored, so the card and message are empty until the dialog has been given
 * bounds.
 */
#include "editor/WelcomeDialog.h"

#include "editor/OverlayStyle.h"

#include <cmath>

namespace zorvek
{
namespace
{
constexpr int padding = 14;
constexpr int iconSize = 34;
constexpr int gap = 10;
constexpr int buttonHeight = 28;
const juce::Colour titleColour(0xfff2eee6);
const juce::Colour messageColour(0xd9ffffff);
constexpr float titleFontHeight = 18.0f;
constexpr float messageFontHeight = 15.0f;
} // namespace

WelcomeDialog::WelcomeDialog()
{
    setComponentID("welcomeDialog");
    autoCalibrateButton.setButtonText("Auto-Calibrate");
    notNowButton.setButtonText("Not Now");
    for (auto [button, autoCalibrate] :
         {std::pair{&autoCalibrateButton, true}, std::pair{&notNowButton, false}})
    {
        // The answer is captured by value for each button, and onAnswer is read at click time, so
        // it can be set after construction; a click with no handler does nothing.
        button->onClick = [this, autoCalibrate = autoCalibrate] {
            if (onAnswer)
                onAnswer(autoCalibrate);
        };
        addAndMakeVisible(*button);
    }
    leaveKeyboardFocusToTextFields({&autoCalibrateButton, &notNowButton});
}

// The inner width is floored at 1 so a dialog narrower than the two paddings still gets a positive
// wrap width.
void WelcomeDialog::resized()
{
    // The card grows to the wrapped message's height.
    const int inner = std::max(dialogCardBounds(getLocalBounds(), 0).getWidth() - 2 * padding, 1);
    juce::AttributedString text;
    text.append("Auto-calibrate to ensure proper gain staging!",
                juce::Font(messageFontHeight),
                messageColour);
    message.createLayout(text, static_cast<float>(inner));
    // Rounded up so the card never cuts off the last wrapped line.
    const int messageHeight = static_cast<int>(std::ceil(message.getHeight()));

    // The fixed parts add up to 14+34+10+20+28+14 = 120, so a message 40 px high gives a card 160
    // px high; the double gap separates the message from the buttons.
    card = dialogCardBounds(getLocalBounds(),
                            padding + iconSize + gap + messageHeight + 2 * gap + buttonHeight
                                + padding);
    // The button row sits one padding above the card's bottom and spans the inner width.
    placeDialogButtons(
        {card.getX() + padding, card.getBottom() - padding - buttonHeight, inner, buttonHeight},
        {{&autoCalibrateButton, autoCalibrateButton.getBestWidthForHeight(buttonHeight)},
         {&notNowButton, notNowButton.getBestWidthForHeight(buttonHeight)}});
}

void WelcomeDialog::paint(juce::Graphics& g)
{
    paintDialogCard(g, card);
    auto area = card.reduced(padding);
    auto top = area.removeFromTop(iconSize);

    // The question mark an alert of this kind carries.
    const auto icon = top.removeFromLeft(iconSize).toFloat();
    g.setColour(dialogAccentColour);
    g.fillEllipse(icon);
    g.setColour(dialogCardColour);
    g.setFont(juce::Font(24.0f, juce::Font::bold));
    g.drawText("?", icon, juce::Justification::centred);

    g.setColour(titleColour);
    g.setFont(juce::Font(titleFontHeight, juce::Font::bold));
    g.drawText(
        "Welcome to Zorvek", top.withTrimmedLeft(gap), juce::Justification::centredLeft, true);

    // One gap separates the icon row from the message, which takes the rest of the card from there
    // down.
    area.removeFromTop(gap);
    message.draw(g, area.toFloat());
}
} // namespace zorvek

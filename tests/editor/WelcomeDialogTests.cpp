/*
 * Checks the welcome dialog's layout at four window sizes. Each row sets the dialog's bounds, asks
 * it for its card, then checks the card, both buttons and their widths against the window. PrintTo
 * makes gtest print a row by its name, and rowName names the test instances.
 */
#include "editor/WelcomeDialog.h"
#include "tests/support/RowName.h"

#include <gtest/gtest.h>

namespace
{
struct WindowSize
{
    const char* name;
    int width;
    int height;
};

void PrintTo(const WindowSize& row, std::ostream* os)
{
    *os << row.name;
}

class WelcomeCardTest : public testing::TestWithParam<WindowSize>
{
protected:
    // Declared before the dialog, so JUCE's GUI machinery is built first and torn down last, since
    // members are constructed in declaration order.
    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::WelcomeDialog dialog;
};

// Whatever window the host gives the editor, the card and its buttons lie inside it and no
// button is narrower than its text.
TEST_P(WelcomeCardTest, FitsTheWindow)
{
    dialog.setBounds(0, 0, GetParam().width, GetParam().height);
    const auto card = dialog.getCardBounds();
    EXPECT_TRUE(dialog.getLocalBounds().contains(card)) << card.toString();
    for (auto* button : {&dialog.autoCalibrateButton, &dialog.notNowButton})
    {
        // reduced(1) shrinks the card by a pixel on every side, so each button must stay at least
        // one pixel clear of the card's edge.
        EXPECT_TRUE(card.reduced(1).contains(button->getBounds())) << button->getButtonText();
        // A button may be no narrower than the width it asks for at its own height, so its text is
        // never cut.
        EXPECT_GE(button->getWidth(), button->getBestWidthForHeight(button->getHeight()));
    }
    EXPECT_FALSE(
        dialog.autoCalibrateButton.getBounds().intersects(dialog.notNowButton.getBounds()));
}

// Doubled is exactly twice the native 360 x 647; Narrow, 300 x 540, is smaller on both axes, and
// WidenedByTheHost only gains width.
INSTANTIATE_TEST_SUITE_P(Windows,
                         WelcomeCardTest,
                         testing::Values(WindowSize{"Native", 360, 647},
                                         WindowSize{"WidenedByTheHost", 419, 647},
                                         WindowSize{"Doubled", 720, 1294},
                                         WindowSize{"Narrow", 300, 540}),
                         zorvek::test::rowName);
} // namespace

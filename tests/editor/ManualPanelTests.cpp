/*
 * Tests for the manual panel: how wide its text is laid out for a given panel size, what happens
 * at a tiny size, and whether the close button reaches onClose. Each test builds its own JUCE GUI
 * context and panel.
 */
#include "editor/ManualPanel.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
TEST(ManualPanel, LaysTheTextOutInsideTheInvisibleScrollBar)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::ManualPanel panel;
    panel.setSize(360, 647);
    // At 360 wide, the viewport and the content are 328, which is 32 less than the panel. The text
    // layout then sits between 280 and 304, narrower than the content.
    EXPECT_EQ(panel.getViewport().getWidth(), 328);
    EXPECT_EQ(panel.getContent().getWidth(), 328);
    EXPECT_LE(panel.getContent().layout.getWidth(), 304.0f);
    EXPECT_GT(panel.getContent().layout.getWidth(), 280.0f);
    EXPECT_GT(panel.getContent().getHeight(), 600);
    EXPECT_TRUE(panel.getContent().text.getText().endsWith("\n\n"));
    EXPECT_TRUE(panel.getContent().text.getText().startsWith("The Pedal\n"));
}

TEST(ManualPanel, ATinyPanelLaysTheTextOutOnePixelWide)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::ManualPanel panel;
    panel.setSize(20, 20);
    // At 20 by 20 the content width comes out as 1, not zero or negative, so a layout still runs.
    EXPECT_EQ(panel.getContent().getWidth(), 1);
    // One pixel wide: every word gets a line of its own.
    EXPECT_GT(panel.getContent().layout.getNumLines(), 300);
}

TEST(ManualPanel, CloseButtonCallsOnClose)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::ManualPanel panel;
    int closes = 0;
    panel.onClose = [&] { ++closes; };
    auto* button = dynamic_cast<juce::Button*>(panel.findChildWithID("manualCloseButton"));
    ASSERT_NE(button, nullptr);
    button->triggerClick();
    // Messages are pumped before the count is checked, so the callback may arrive through the
    // message queue. Exactly one call is expected.
    zorvek::test::pumpMessages(20);
    EXPECT_EQ(closes, 1);
}
} // namespace

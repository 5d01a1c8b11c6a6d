#include "editor/ZorvekEditor.h"
#include "processor/CalibrationTestFolder.h"
#include "processor/ZorvekProcessor.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
using zorvek::ZorvekEditor;
using zorvek::ZorvekProcessor;

class EditorTest : public testing::Test
{
protected:
    zorvek::test::ScopedTemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    ZorvekProcessor processor;

    void setFootswitch(float value)
    {
        processor.apvts.getParameter("footswitch")->setValueNotifyingHost(value);
    }
};

TEST_F(EditorTest, LaysTheControlsOverThePaintedPedal)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    EXPECT_EQ(editor->getWidth(), 360);
    EXPECT_EQ(editor->getHeight(), 647);
    // 472 x 848 face fitted into 360 x 647: scale 0.7627, 1 px margin at the top.
    const float s = 360.0f / 472.0f;
    const float y0 = (647.0f - 848.0f * s) / 2.0f;
    EXPECT_EQ(editor->rateKnob.getBounds(),
              juce::Rectangle<int>(juce::roundToInt(51 * s),
                                   juce::roundToInt(y0 + 51 * s),
                                   juce::roundToInt(104 * s),
                                   juce::roundToInt(104 * s)));
    EXPECT_EQ(editor->waveKnob.getX(), juce::roundToInt(184 * s));
    EXPECT_EQ(editor->footswitchButton.getY(), juce::roundToInt(y0 + 544 * s));
    EXPECT_EQ(editor->settingsButton.getBounds(), juce::Rectangle<int>(326, 8, 26, 26));
    EXPECT_EQ(editor->presetButton.getBounds(), juce::Rectangle<int>(125, 8, 110, 26));
    for (const char* id :
         {"presetButton", "settingsButton", "settingsPanel", "manualPanel", "snakeGame"})
        EXPECT_NE(editor->findChildWithID(id), nullptr) << id;
    EXPECT_FALSE(editor->settingsPanel.isVisible());
    EXPECT_TRUE(editor->pedalImage.isValid());
    EXPECT_EQ(editor->footswitchImage.getWidth(), 200);

    editor->setSize(720, 1294);
    EXPECT_EQ(editor->settingsButton.getBounds(), juce::Rectangle<int>(686, 8, 26, 26));
    EXPECT_NEAR(editor->rateKnob.getWidth(), 2 * juce::roundToInt(104 * s), 2);
}

TEST_F(EditorTest, LedFollowsTheFootswitchWithinOneTick)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    setFootswitch(1.0f);
    editor->timerCallback();
    EXPECT_FALSE(editor->ledOn);
    setFootswitch(0.0f);
    editor->timerCallback();
    EXPECT_TRUE(editor->ledOn);
}

TEST_F(EditorTest, PressAnimationRisesWhileHeldAndSnapsToZero)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    editor->footswitchButton.setState(juce::Button::buttonDown);
    for (int i = 0; i < 10; ++i)
        editor->timerCallback();
    EXPECT_GT(editor->pressAmount, 0.9f);
    editor->footswitchButton.setState(juce::Button::buttonNormal);
    for (int i = 0; i < 30; ++i)
        editor->timerCallback();
    EXPECT_EQ(editor->pressAmount, 0.0f);
}

TEST_F(EditorTest, HoldingTheHelpButtonForThreeHundredTicksOpensTheGameOnce)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    auto& help = editor->settingsPanel.settingsManualButton;
    help.setState(juce::Button::buttonDown);
    for (int i = 0; i < 299; ++i)
        editor->timerCallback();
    EXPECT_FALSE(editor->snakeOpened);
    editor->timerCallback();
    EXPECT_TRUE(editor->snakeOpened);
    EXPECT_TRUE(editor->snakeGame.isVisible());
    EXPECT_TRUE(editor->snakeGame.showIntro);

    editor->snakeGame.showIntro = false;
    for (int i = 0; i < 400; ++i)
        editor->timerCallback();
    EXPECT_FALSE(editor->snakeGame.showIntro) << "a held button must not reopen the game";

    help.setState(juce::Button::buttonNormal);
    editor->timerCallback();
    EXPECT_EQ(editor->holdSeconds, 0.0f);
    editor->snakeGame.onClose();
    EXPECT_FALSE(editor->snakeOpened);
    EXPECT_FALSE(editor->snakeGame.isVisible());
}

TEST_F(EditorTest, FirstEditorWritesTheFirstRunFileAndLaterOnesDoNot)
{
    const auto firstRun = processor.getFirstRunFile();
    ASSERT_FALSE(firstRun.exists());
    {
        auto editor = std::make_unique<ZorvekEditor>(processor);
        EXPECT_EQ(firstRun.loadFileAsString(), "{\"autoCalibrateAsked\": true}");
        // Closing the editor before the posted welcome runs shows nothing and must not crash.
    }
    zorvek::test::pumpMessages(50);
    const auto written = firstRun.getLastModificationTime();
    auto second = std::make_unique<ZorvekEditor>(processor);
    EXPECT_EQ(firstRun.getLastModificationTime(), written);
}

TEST_F(EditorTest, KnobTooltipsShowTheParameterTexts)
{
    // No welcome alert: a real top-level window has no place in this test.
    processor.getFirstRunFile().create();
    auto editor = std::make_unique<ZorvekEditor>(processor);
    auto* rate = processor.apvts.getParameter("rate");
    rate->setValueNotifyingHost(1.0f);
    zorvek::test::pumpMessages(30);
    EXPECT_EQ(editor->rateKnob.getTooltip(), rate->getCurrentValueAsText());
}
} // namespace

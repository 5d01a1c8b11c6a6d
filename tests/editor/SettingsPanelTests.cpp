/*
 * Tests for the settings panel. They cover the calibration menu, which sets source, level and
 * device name from the processor's interface list, plus the message text for each kind of level,
 * the line/DI and buffered-bypass buttons, short and long presses of the help button, the update
 * notice and where its link leads, and layout at tiny and normal sizes. The fixture swaps
 * showMessageBox for a recorder, so no alert opens during a test.
 */
#include "editor/SettingsPanel.h"
#include "plugin/ProductIdentity.h"
#include "processor/ZorvekProcessor.h"
#include "tests/support/RecordedLaunches.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
using zorvek::SettingsPanel;

class SettingsPanelTest : public testing::Test
{
protected:
    // Declared first, so the temporary home outlives the processor and panel, which are destroyed
    // before it.
    zorvek::test::ScopedTemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::ZorvekProcessor processor;
    SettingsPanel panel{processor};
    juce::String lastMessage;

    void SetUp() override
    {
        // This replaces the default alert, which the alert test shows is set, so each result can
        // be read from lastMessage instead.
        panel.showMessageBox = [this](const juce::MessageBoxOptions& options) {
            lastMessage = options.getMessage();
        };
    }

    // A listed interface's menu id is 1000 plus its index in interfaceCalibrations; the third
    // entry, for example, is 1002. The helper gives -1 when no entry matches all three of brand,
    // model and generation.
    int interfaceMenuId(const juce::String& brand,
                        const juce::String& model,
                        const juce::String& generation) const
    {
        const auto& list = processor.interfaceCalibrations;
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].brand == brand && list[i].model == model
                && list[i].generation == generation)
                return 1000 + static_cast<int>(i);
        return -1;
    }

    // getRawParameterValue gives the plain value in the parameter's own units, unlike getValue,
    // which is normalised.
    float raw(const char* id) const { return processor.apvts.getRawParameterValue(id)->load(); }
};

TEST_F(SettingsPanelTest, ChoosingADeviceSetsDiAndItsLevel)
{
    const int id = interfaceMenuId("Steinberg", "UR22C", "all");
    ASSERT_GT(id, 0);
    panel.handleCalibrationMenuResult(id);
    // Choosing a device sets source 1. The line-mode test sets source 0 instead.
    EXPECT_EQ(juce::roundToInt(raw("calibrationSource")), 1);
    EXPECT_NEAR(raw("calibrationLevel"), 11.218f, 0.06f);
    EXPECT_EQ(processor.lastCalibratedDeviceName.get(), "Steinberg UR22C (all)");
    // The label and the message round the level to one decimal, so 11.218 shows as 11.2.
    EXPECT_EQ(panel.lastCalibratedLabel.getText(), "Steinberg UR22C (all): 11.2 dBu");
    EXPECT_EQ(lastMessage, "Calibration set to 11.2 dBu.");
    EXPECT_TRUE(panel.levelSlider.isEnabled());
}

TEST_F(SettingsPanelTest, NotListedUsesTheAverageAndSaysSo)
{
    // Id 11 is the "Not listed" entry. It sets the typical average of 23.2 dBu.
    panel.handleCalibrationMenuResult(11);
    EXPECT_NEAR(raw("calibrationLevel"), 23.2f, 0.06f);
    EXPECT_EQ(processor.lastCalibratedDeviceName.get(), "Not listed");
    EXPECT_EQ(panel.lastCalibratedLabel.getText(), "Not listed: 23.2 dBu (typical average)");
    // None of these ids is acted on: the stored device name stays "Not listed".
    for (int ignored : {0, 4095, 999, 3000, 1999})
        panel.handleCalibrationMenuResult(ignored);
    EXPECT_EQ(processor.lastCalibratedDeviceName.get(), "Not listed");
}

TEST(SettingsPanel, ShowsTheCalibrationResultInAnAlertByDefault)
{
    zorvek::test::ScopedTemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::ZorvekProcessor processor;
    SettingsPanel panel{processor};
    // Without a replacement, a calibration result would open an alert.
    EXPECT_TRUE(static_cast<bool>(panel.showMessageBox));
}

TEST_F(SettingsPanelTest, CalibrationMessagesForEachKind)
{
    // The second argument picks the wording: 0 gives the plain text, 1 adds the mic-input estimate
    // note, and 2 adds the typical-average note. Levels always print with one decimal, so -4
    // prints as -4.0.
    EXPECT_EQ(SettingsPanel::calibrationMessage(11.218, 0), "Calibration set to 11.2 dBu.");
    EXPECT_EQ(SettingsPanel::calibrationMessage(-4.0, 1),
              "Calibration set to -4.0 dBu (estimated from mic input).\nThis device doesn't "
              "publish an instrument input level.");
    EXPECT_EQ(SettingsPanel::calibrationMessage(23.2, 2),
              "Calibration set to 23.2 dBu (typical average).\nNo data found for this model.");
}

TEST_F(SettingsPanelTest, LineModeDisablesTheSliderAndDimsItsLabel)
{
    processor.apvts.getParameter("calibrationSource")->setValueNotifyingHost(0.0f);
    panel.refreshFromParameters();
    EXPECT_FALSE(panel.levelSlider.isEnabled());
    // Line mode disables the slider and draws its label at half alpha.
    EXPECT_NEAR(panel.levelLabel.getAlpha(), 0.5f, 0.01f);
    EXPECT_TRUE(panel.lineButton.getToggleState());
    EXPECT_FALSE(panel.diButton.getToggleState());
}

TEST_F(SettingsPanelTest, BufferedBypassButtonsSetTheParameter)
{
    // triggerClick delivers its click through the message queue, and no messages are pumped here.
    // onClick is therefore called directly so the parameter changes at once.
    panel.bufferedOnButton.triggerClick();
    panel.bufferedOnButton.onClick();
    // The parameter counts as on from 0.5 upward.
    EXPECT_GE(raw("bufferedBypass"), 0.5f);
    EXPECT_TRUE(panel.bufferedOnButton.getToggleState());
    panel.bufferedOffButton.onClick();
    EXPECT_LT(raw("bufferedBypass"), 0.5f);
}

TEST_F(SettingsPanelTest, AShortPressOfHelpOpensTheManualAndALongOneDoesNot)
{
    int opened = 0;
    panel.onOpenManual = [&] { ++opened; };
    // The button goes down and reaches onClick with no time passing, so the press counts as short
    // and opens the manual.
    panel.settingsManualButton.setState(juce::Button::buttonDown);
    panel.settingsManualButton.onClick();
    EXPECT_EQ(opened, 1);

    juce::uint32 now = 0;
    // Swapping in a clock lets the test move time by exact amounts. The hold is then timed from
    // the button's change to buttonDown.
    panel.milliseconds = [&now] { return now; };
    int longHolds = 0;
    panel.onManualLongHold = [&longHolds] { ++longHolds; };
    panel.settingsManualButton.setState(juce::Button::buttonNormal);
    panel.settingsManualButton.setState(juce::Button::buttonDown);
    // A hold of exactly longHoldMilliseconds already counts as long.
    now += SettingsPanel::longHoldMilliseconds;
    EXPECT_TRUE(panel.isManualButtonHeldLong());
    panel.settingsManualButton.onClick();
    // After a long hold, onClick calls onManualLongHold and does not open the manual.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(longHolds, 1);
}

TEST_F(SettingsPanelTest, UpdateNoticeAppearsOnceANewerVersionIsKnown)
{
    panel.refreshFromParameters();
    // Before any response has been handled, the link stays hidden.
    EXPECT_FALSE(panel.updateLink.isVisible());
    // Newer than whatever the running version is.
    processor.updateChecker.handleResponse(
        true, R"({"zorvek":{"version":"999.0.0","url":"https://x.test/z"}})");
    panel.refreshFromParameters();
    EXPECT_TRUE(panel.updateLink.isVisible());
    // The button names the newer version and the running one. The tooltip shows the address from
    // the response.
    EXPECT_EQ(panel.updateLink.getButtonText(),
              "Update available: v999.0.0 (you have v" + juce::String(zorvek::product::version)
                  + ") - download");
    EXPECT_EQ(panel.updateLink.getTooltip(), "https://x.test/z");
}

// A forged answer's address never reaches a shell: the link opens the product page, through
// xdg-open with the address as its own argument.
TEST_F(SettingsPanelTest, TheUpdateLinkOpensTheProductPageForAForgedAddress)
{
    const auto previousFolder = juce::File::getCurrentWorkingDirectory();
    // With the temporary home as the working directory, a relative "marker" file made by a shell
    // would appear there.
    ASSERT_TRUE(home.get().setAsCurrentWorkingDirectory());
    // launches is read to see what the link tried to start, written as program|argument.
    zorvek::test::RecordedLaunches recorded;

    processor.updateChecker.handleResponse(
        true,
        R"json({"zorvek":{"version":"9.9","url":"https://x.test/$(touch${IFS}marker)"}})json");
    panel.refreshFromParameters();
    ASSERT_TRUE(panel.updateLink.isVisible());
    panel.updateLink.onClick();
    previousFolder.setAsCurrentWorkingDirectory();

    // The forged address is not used at all. The fixed product page is what the link launches.
    EXPECT_EQ(recorded.launches, juce::StringArray{"xdg-open|https://www.ostrelworks.com/zorvek"});
    // No marker file means the $(...) in the forged address was never run by a shell.
    EXPECT_FALSE(home.get().getChildFile("marker").exists());
}

TEST_F(SettingsPanelTest, ATinyPanelSqueezesEveryStripWithoutFailing)
{
    panel.setSize(20, 20);
    // At 20 by 20 the help label is squeezed to zero width.
    EXPECT_EQ(panel.helpLabel.getWidth(), 0);
    panel.setSize(360, 647);
    // The button's y is 16 + 32 + 16 + 20 + 16 + 20 = 120, the sum of the margins and rows above
    // it, and it is 164 wide.
    EXPECT_EQ(panel.lineButton.getBounds(),
              juce::Rectangle<int>(16, 16 + 32 + 16 + 20 + 16 + 20, 164, 28));
}
} // namespace

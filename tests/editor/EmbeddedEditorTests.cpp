#include "editor/ZorvekEditor.h"
#include "processor/ZorvekProcessor.h"
#include "processor/parameters/ParameterIds.h"
#include "tests/editor/ForeignHostWindow.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace
{
using zorvek::ZorvekEditor;
using zorvek::test::ForeignHostWindow;
using zorvek::test::pumpMessagesUntil;

/** The editor embedded in a window of a foreign host, as VST3 and CLAP hosts show it on Linux. */
class EmbeddedEditorTest : public testing::Test
{
protected:
    zorvek::test::ScopedTemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    zorvek::ZorvekProcessor processor;
    std::unique_ptr<ZorvekEditor> editor;
    std::unique_ptr<ForeignHostWindow> host;

    void TearDown() override
    {
        host.reset();
        editor.reset();
    }

    /** What a host does to open the plug-in window: parent the editor into its own window. */
    void embed()
    {
        if (editor == nullptr)
            editor = std::make_unique<ZorvekEditor>(processor);
        host = std::make_unique<ForeignHostWindow>(editor->getWidth(), editor->getHeight());
        ASSERT_TRUE(host->embed(*editor));
    }

    /** The menu window JUCE shows on the desktop, or nullptr. */
    static juce::Component* openMenu()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* window = desktop.getComponent(i);
                window->isShowing() && dynamic_cast<juce::AudioProcessorEditor*>(window) == nullptr
                && dynamic_cast<juce::TooltipWindow*>(window) == nullptr
                && window->getNumChildComponents() > 0)
                return window;
        return nullptr;
    }
};

// The menu takes the focus when an item is clicked; when the editor's window gets it back, JUCE
// must not hand it from the dialog's field to the control that held it before.
TEST_F(EmbeddedEditorTest, TypedKeysReachTheSaveDialogEveryTime)
{
    processor.getFirstRunFile().create();
    embed();
    for (const juce::String name : {"first", "second"})
    {
        host->click(editor->presetButton);
        auto* menu = openMenu();
        ASSERT_NE(menu, nullptr) << name;
        zorvek::test::pumpMessages(400); // a menu ignores a release right after it opened
        // Items: the preset name, a separator, Factory, User, a separator, Default, Save Preset.
        host->click(*menu->getChildComponent(6));
        auto* dialog = editor->presetBrowser.getNameDialog();
        ASSERT_NE(dialog, nullptr) << name;
        host->type(name); // replaces the selected name the dialog opens with
        EXPECT_EQ(dialog->nameEditor.getText(), name);
        host->click(dialog->saveButton);
        EXPECT_TRUE(
            pumpMessagesUntil([this] { return editor->presetBrowser.getNameDialog() == nullptr; }));
        EXPECT_EQ(editor->presetBrowser.getCurrentPresetName(), name);
    }
}

TEST_F(EmbeddedEditorTest, TypedKeysReachTheCalibrationLevelBox)
{
    processor.getFirstRunFile().create();
    embed();
    auto& panel = editor->settingsPanel;
    host->click(editor->settingsButton);
    ASSERT_TRUE(panel.isShowing());
    host->click(panel.diButton);
    ASSERT_TRUE(pumpMessagesUntil([&panel] { return panel.levelSlider.isEnabled(); }));
    // The user clicks into the host, then back into the level box: the window gets the focus back
    // after the box has taken it, and the DI button clicked before must not take it from the box.
    host->takeFocus();

    juce::Label* levelBox = nullptr;
    for (auto* child : panel.levelSlider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            levelBox = label;
    ASSERT_NE(levelBox, nullptr);
    host->click(*levelBox);
    ASSERT_TRUE(levelBox->isBeingEdited());
    host->type("12.5\n");
    EXPECT_NEAR(panel.levelSlider.getValue(), 12.5, 0.051);
    EXPECT_FALSE(host->hostHasFocus());
}

// With DI chosen before, opening the settings gives the level box the focus, and the window
// takes that focus along when the user clicks into the host. The window's focus then comes back
// after the click that opened the box's text field; the typed keys must still reach the field.
TEST_F(EmbeddedEditorTest, TypedKeysReachTheLevelBoxThatHeldTheFocusBefore)
{
    processor.getFirstRunFile().create();
    processor.apvts.getParameter("calibrationSource")->setValueNotifyingHost(1.0f);
    embed();
    auto& panel = editor->settingsPanel;
    host->click(editor->settingsButton);
    ASSERT_TRUE(pumpMessagesUntil([&panel] { return panel.levelSlider.isEnabled(); }));
    juce::Label* levelBox = nullptr;
    for (auto* child : panel.levelSlider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            levelBox = label;
    ASSERT_NE(levelBox, nullptr);

    for (const auto& [typed, level] : {std::pair{"7.5\n", 7.5}, std::pair{"-2\n", -2.0}})
    {
        host->takeFocus();
        host->click(*levelBox);
        host->type(typed);
        EXPECT_NEAR(panel.levelSlider.getValue(), level, 0.051) << typed;
    }
}
} // namespace

namespace
{
juce::Button* buttonWithText(juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::Button*>(child);
            button && button->getButtonText() == text)
            return button;
    return nullptr;
}

TEST_F(EmbeddedEditorTest, WelcomesOverTheEditorOnlyOnceItIsShownAndOffersAutoCalibration)
{
    const auto firstRun = processor.getFirstRunFile();
    editor = std::make_unique<ZorvekEditor>(processor); // a host's probe: created, not shown
    zorvek::test::pumpMessages(100);
    EXPECT_EQ(editor->welcomeDialog, nullptr);
    EXPECT_FALSE(firstRun.exists());

    embed();
    ASSERT_TRUE(pumpMessagesUntil(
        [this] { return editor->welcomeDialog != nullptr && editor->welcomeDialog->isShowing(); }));
    EXPECT_EQ(editor->welcomeDialog->getBoundsInParent(), editor->getLocalBounds());
    EXPECT_EQ(firstRun.loadFileAsString(), "{\"autoCalibrateAsked\": true}");

    auto* autoCalibrate = buttonWithText(*editor->welcomeDialog, "Auto-Calibrate");
    ASSERT_NE(autoCalibrate, nullptr);
    host->click(*autoCalibrate);
    EXPECT_TRUE(pumpMessagesUntil([this] { return editor->welcomeDialog == nullptr; }));
    EXPECT_TRUE(editor->settingsPanel.isVisible());
    EXPECT_NE(openMenu(), nullptr) << "the device menu";
}

// Two editors opened together both find no first-run file; the one that creates it welcomes.
TEST_F(EmbeddedEditorTest, TwoEditorsOpenedTogetherWelcomeOnce)
{
    const auto firstRun = processor.getFirstRunFile();
    zorvek::ZorvekProcessor otherProcessor;
    editor = std::make_unique<ZorvekEditor>(processor);
    auto other = std::make_unique<ZorvekEditor>(otherProcessor);
    ForeignHostWindow firstHost(editor->getWidth(), editor->getHeight());
    ForeignHostWindow otherHost(other->getWidth(), other->getHeight());
    // Both on screen before either posted welcome runs, as when a host opens two windows at once.
    for (auto [component, window] :
         {std::pair{editor.get(), &firstHost}, std::pair{other.get(), &otherHost}})
    {
        component->addToDesktop(0, reinterpret_cast<void*>(window->nativeWindow()));
        component->setVisible(true);
    }
    ASSERT_TRUE(editor->isShowing() && other->isShowing());

    auto welcomes = [&] {
        return (editor->welcomeDialog != nullptr ? 1 : 0)
               + (other->welcomeDialog != nullptr ? 1 : 0);
    };
    EXPECT_TRUE(pumpMessagesUntil([&] { return welcomes() > 0; }));
    zorvek::test::pumpMessages(200);
    EXPECT_EQ(welcomes(), 1);
    EXPECT_EQ(firstRun.loadFileAsString(), "{\"autoCalibrateAsked\": true}");
    editor->removeFromDesktop();
    other->removeFromDesktop();
    editor.reset();
}

TEST_F(EmbeddedEditorTest, AnEditorShownAfterTheWelcomeDoesNotWelcomeAgain)
{
    processor.getFirstRunFile().create();
    embed();
    zorvek::test::pumpMessages(200);
    EXPECT_EQ(editor->welcomeDialog, nullptr);
}

// Pictures of every view at 1x, for a person to look at; the test run writes them, nothing keeps
// them.
TEST_F(EmbeddedEditorTest, SavesScreenshotsOfEveryView)
{
    embed();
    const juce::File folder(ZORVEK_SCREENSHOT_DIR);
    ASSERT_TRUE(folder.createDirectory());
    auto save = [&folder](juce::Component& view, const char* name) {
        const auto file = folder.getChildFile(juce::String(name) + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        EXPECT_TRUE(png.writeImageToStream(
            view.createComponentSnapshot(view.getLocalBounds(), true, 1.0f), out))
            << name;
    };

    ASSERT_TRUE(pumpMessagesUntil([this] { return editor->welcomeDialog != nullptr; }));
    save(*editor, "welcome");
    auto* notNow = buttonWithText(*editor->welcomeDialog, "Not Now");
    ASSERT_NE(notNow, nullptr);
    host->click(*notNow);
    ASSERT_TRUE(pumpMessagesUntil([this] { return editor->welcomeDialog == nullptr; }));

    save(*editor, "face");
    // Ardour widens the window it gives the editor; the face then sits centred in it.
    editor->setSize(419, editor->getHeight());
    save(*editor, "face-in-a-wider-window");
    editor->setSize(360, editor->getHeight());
    host->click(editor->presetButton);
    auto* menu = openMenu();
    ASSERT_NE(menu, nullptr);
    save(*menu, "presets-menu");
    juce::PopupMenu::dismissAllActiveMenus();
    ForeignHostWindow::settle();

    host->click(editor->settingsButton);
    save(*editor, "settings");
    host->click(editor->settingsPanel.settingsManualButton);
    ASSERT_TRUE(editor->manualPanel.isVisible());
    save(*editor, "manual");
    editor->settingsPanel.onManualLongHold();
    ForeignHostWindow::settle();
    save(*editor, "game");
}
} // namespace

#pragma once

#include "editor/HostedTooltipWindow.h"
#include "editor/ManualPanel.h"
#include "editor/PresetBrowser.h"
#include "editor/SettingsPanel.h"
#include "editor/SnakeGame.h"
#include "editor/WelcomeDialog.h"
#include "editor/ZorvekLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zorvek
{
class ZorvekProcessor;

/** The plug-in window: the pedal face with three knobs, the footswitch and its LED, the preset and
    settings buttons, and the settings, manual and hidden-game overlays. [message thread] */
class ZorvekEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit ZorvekEditor(ZorvekProcessor& processor);
    ~ZorvekEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** Sets each knob's tooltip to its parameter's current value text. */
    void updateKnobTooltips();
    /** Shows the first-run welcome offering auto-calibration over the editor. */
    void showWelcomeDialog();

    /** One tick of the 16 ms timer: LED, press animation and the hidden-game hold. */
    void timerCallback() override;

    /** Pedal face geometry, in pixels of the face images. */
    static constexpr int knobDiameter = 104;
    static constexpr int imageWidth = 472;
    static constexpr int imageHeight = 848;
    /** The footswitch: the part of the lit face that moves while it is pressed. */
    static inline const juce::Rectangle<int> footswitchArea{136, 608, 200, 130};

    ZorvekProcessor& processor;
    HostedTooltipWindow tooltipWindow{nullptr, 300};
    ZorvekLookAndFeel lookAndFeel;
    juce::Image pedalImage;
    juce::Image pedalOffImage;
    juce::Image footswitchImage;
    juce::Slider rateKnob, waveKnob, depthKnob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> rateAttachment,
        waveAttachment, depthAttachment;
    juce::TextButton footswitchButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> footswitchAttachment;
    bool ledOn = true;
    float pressAmount = 0.0f;
    juce::TextButton settingsButton;
    SettingsPanel settingsPanel;
    juce::TextButton presetButton;
    PresetBrowser presetBrowser;
    ManualPanel manualPanel;
    SnakeGame snakeGame;
    bool snakeOpened = false;
    /** The first-run welcome while it is open. */
    std::unique_ptr<WelcomeDialog> welcomeDialog;

private:
    /** Where the face picture is drawn: fitted and centred, keeping its proportions. */
    juce::Rectangle<float> imageBox() const;
    /** Window pixels per face-image pixel when the face is drawn into box. */
    float faceScale(juce::Rectangle<float> box) const;
    /** Posts the welcome the first time the editor is on screen, unless it was shown before. */
    void offerWelcomeOnceShowing();
    /** Creates the first-run file unless another editor, in this process or another, has: true
        when this editor is to welcome the user (also when the file cannot be written, so the
        welcome comes again next time). */
    bool claimWelcome();
    /** Opens the hidden game on its intro screen, unless it is open already. */
    void openSnakeGame();

    bool welcomeChecked = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ZorvekEditor)
};
} // namespace zorvek

#pragma once

#include "editor/ValueBoxLookAndFeel.h"
#include "processor/calibration/CalibrationEntry.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zorvek
{
class ZorvekProcessor;

/** The settings overlay: calibration source and DI level, auto-calibration from the device table,
    buffered bypass, the update notice and the "?" button that opens the manual. Every change goes
   to the processor's parameters; calibration changes are saved to the calibration file. [message
   thread] */
class SettingsPanel : public juce::Component, private juce::Timer
{
public:
    explicit SettingsPanel(ZorvekProcessor& processor);
    ~SettingsPanel() override;

    void visibilityChanged() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Opens the device menu; disables auto-calibration for good when the table is empty. */
    void showCalibrationMenu();
    /** Acts on a device menu result id (0 = dismissed). */
    void handleCalibrationMenuResult(int id);
    /** Brings the toggles, the level slider and the update notice in step with the parameters. */
    void refreshFromParameters();

    /** "Brand Model (Generation)". */
    static juce::String getDeviceDisplayName(const CalibrationEntry& entry);
    /** The text shown for a calibration result: kind 0 instrument level, 1 from the mic level,
        2 the typical average. */
    static juce::String describeCalibrationLevel(double levelDbu, int kind);
    static juce::String calibrationMessage(double levelDbu, int kind);

    /** Whether "?" has been held down for the long hold (which opens the hidden game, and after
        which its release opens no manual). One clock times both. */
    bool isManualButtonHeldLong() const;
    static constexpr juce::uint32 longHoldMilliseconds = 5000;

    std::function<void()> onClose;
    std::function<void()> onOpenManual;
    /** Called when "?" is released after a long hold, so a release between two timer ticks still
        opens the game. */
    std::function<void()> onManualLongHold;
    /** The clock of the "?" hold, in milliseconds; replaced by tests. */
    std::function<juce::uint32()> milliseconds = [] { return juce::Time::getMillisecondCounter(); };
    /** Shows the calibration result; an asynchronous alert unless replaced (tests). */
    std::function<void(const juce::MessageBoxOptions&)> showMessageBox =
        [](const juce::MessageBoxOptions& options) {
            juce::AlertWindow::showAsync(options, std::function<void(int)>{});
        };

    ZorvekProcessor& processor;
    juce::Label titleLabel;
    juce::TextButton closeButton;
    juce::TextButton settingsManualButton;
    juce::uint32 manualPressStart = 0;
    bool manualPressed = false;
    juce::HyperlinkButton updateLink;
    juce::Label sourceLabel;
    juce::TextButton lineButton;
    juce::TextButton diButton;
    juce::Label levelLabel;
    /** Lets the level box pass the keyboard focus on to its open text field. */
    ValueBoxLookAndFeel levelBoxLookAndFeel;
    juce::Slider levelSlider;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> levelAttachment;
    juce::Label autoCalibrateLabel;
    juce::TextButton autoCalibrateButton;
    juce::Label lastCalibratedLabel;
    juce::Label bufferedLabel;
    juce::TextButton bufferedOffButton;
    juce::TextButton bufferedOnButton;
    juce::Label helpLabel;

private:
    void timerCallback() override;
    bool manualHoldReachedLongHold() const;
    void refreshUpdateNotice();
    void applyCalibration(float levelDbu, const juce::String& deviceName);
    void showCalibrationResult(double levelDbu, int kind);
    void setCalibrationSource(int choiceIndex);
    void setBufferedBypass(bool on);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsPanel)
};
} // namespace zorvek

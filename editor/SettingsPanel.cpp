/*
 * Builds the settings overlay, whose controls write parameters of the processor's tree with a host
 * notification: Line/DI source toggles, a calibration level slider bound by an attachment,
 * buffered bypass toggles, and an Auto-Calibrate popup that looks levels up in the processor's
 * calibration table. Source and level changes call saveCalibration, and auto-calibration also
 * records the device name for the "Last calibrated from" line. While the panel is visible a 100 ms
 * timer re-reads the parameters, so the toggles follow changes made elsewhere, and shows the
 * update link once the checker reports a latest version. The owner supplies onClose, onOpenManual,
 * onManualLongHold and showMessageBox.
 */
#include "editor/SettingsPanel.h"

#include "editor/OverlayStyle.h"
#include "processor/ZorvekProcessor.h"
#include "processor/calibration/CalibrationSource.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/SwitchParameter.h"
#include "processor/update/BrowserLauncher.h"

#include <map>
#include <utility>
#include <vector>

namespace zorvek
{
namespace
{
// Outside both device id blocks (1000..2999) and the two not-listed ids.
constexpr int cancelId = 4095;
// The not-listed id is 10 for interfaces and 11 for preamps: notListedBaseId plus the kind index.
constexpr int notListedBaseId = 10;

const juce::String helpText =
    "Off: the footswitch bypasses the plugin, same as your DAW's bypass button.\n"
    "On: the footswitch switches to the pedal's own buffered bypass tone, and the plugin stays "
    "active "
    "in your DAW. Your DAW's bypass button still bypasses it completely.";

void styleToggle(juce::TextButton& button, const juce::String& text)
{
    button.setButtonText(text);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff202026));
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xfff2eee6));
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0x99ffffff));
    button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xff000000));
    // A click flips the button's own state at once; refreshFromParameters later sets it from the
    // parameter without notifying.
    button.setClickingTogglesState(true);
    leaveKeyboardFocusToTextFields({&button});
}

juce::String deviceLabel(const CalibrationEntry& entry)
{
    // e.g. model "X2" with generation "3rd" gives "X2 (3rd)"; with no generation, just the model.
    return entry.generation.isEmpty() ? entry.model : entry.model + " (" + entry.generation + ")";
}

void setChoiceNotifyingHost(juce::AudioProcessorValueTreeState& tree, const char* id, int index)
{
    // convertTo0to1 maps the choice index onto the parameter's normalised range, which
    // setValueNotifyingHost expects.
    if (auto* parameter = tree.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(index)));
}
} // namespace

SettingsPanel::SettingsPanel(ZorvekProcessor& processorToUse)
    : processor(processorToUse)
{
    titleLabel.setText("Settings", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(18.0f, juce::Font::bold));
    titleLabel.setJustificationType(juce::Justification::centred);

    closeButton.setButtonText("Close");
    styleTopButton(settingsManualButton, "settingsManualButton", "?");

    // Empty until an update is known; the link is added hidden below and shown by
    // refreshUpdateNotice.
    updateLink.setButtonText({});
    updateLink.setFont(juce::Font(13.0f), false, juce::Justification::centredLeft);
    updateLink.setColour(juce::HyperlinkButton::textColourId, juce::Colour(0xffc8a96e));

    sourceLabel.setText("Calibration Source", juce::dontSendNotification);
    styleToggle(lineButton, "Line");
    styleToggle(diButton, "DI");

    levelLabel.setText("Calibration Level (DI only)", juce::dontSendNotification);
    levelSlider.setLookAndFeel(&levelBoxLookAndFeel);
    levelSlider.setSliderStyle(juce::Slider::LinearHorizontal);
    levelSlider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 70, 24);

    autoCalibrateLabel.setText("Auto-Calibrate From Device", juce::dontSendNotification);
    autoCalibrateButton.setButtonText("Auto-Calibrate");
    autoCalibrateButton.setComponentID("autoCalibrateButton");

    lastCalibratedLabel.setFont(juce::Font(13.0f));
    lastCalibratedLabel.setJustificationType(juce::Justification::topLeft);
    lastCalibratedLabel.setMinimumHorizontalScale(1.0f);
    // The line stays empty until a device has been calibrated from.
    const auto deviceName = processor.lastCalibratedDeviceName.get();
    lastCalibratedLabel.setText(deviceName.isNotEmpty() ? "Last calibrated from: " + deviceName
                                                        : juce::String(),
                                juce::dontSendNotification);

    bufferedLabel.setText("Buffered Bypass", juce::dontSendNotification);
    styleToggle(bufferedOffButton, "Off");
    bufferedOffButton.setComponentID("bufferedOffButton");
    styleToggle(bufferedOnButton, "On");
    bufferedOnButton.setComponentID("bufferedOnButton");

    helpLabel.setFont(juce::Font(12.5f));
    helpLabel.setJustificationType(juce::Justification::topLeft);
    helpLabel.setMinimumHorizontalScale(1.0f);
    helpLabel.setColour(juce::Label::textColourId, juce::Colour(0x99ffffff));
    helpLabel.setText(helpText, juce::dontSendNotification);

    for (juce::Component* child : std::initializer_list<juce::Component*>{&titleLabel,
                                                                          &closeButton,
                                                                          &settingsManualButton,
                                                                          &sourceLabel,
                                                                          &lineButton,
                                                                          &diButton,
                                                                          &levelLabel,
                                                                          &levelSlider,
                                                                          &autoCalibrateLabel,
                                                                          &autoCalibrateButton,
                                                                          &lastCalibratedLabel,
                                                                          &bufferedLabel,
                                                                          &bufferedOffButton,
                                                                          &bufferedOnButton,
                                                                          &helpLabel})
        addAndMakeVisible(child);
    addChildComponent(updateLink);
    leaveKeyboardFocusToTextFields({&closeButton, &autoCalibrateButton, &updateLink});

    closeButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    // The press time is taken on buttonDown; onClick, which comes on release, compares against it.
    settingsManualButton.onStateChange = [this] {
        if (settingsManualButton.getState() == juce::Button::buttonDown)
        {
            manualPressStart = milliseconds();
            manualPressed = true;
        }
    };
    settingsManualButton.onClick = [this] {
        if (manualPressed)
        {
            // A release after longHoldMilliseconds or more runs onManualLongHold instead of
            // opening the manual; manualPressed is cleared in both cases, so a click that had no
            // recorded press opens the manual.
            const bool longHold = manualHoldReachedLongHold();
            manualPressed = false;
            if (longHold)
            {
                if (onManualLongHold)
                    onManualLongHold();
                return;
            }
        }
        if (onOpenManual)
            onOpenManual();
    };
    lineButton.onClick = [this] { setCalibrationSource(lineSourceChoice); };
    diButton.onClick = [this] { setCalibrationSource(diSourceChoice); };
    // Saved once when a drag ends, not on every value change during it.
    levelSlider.onDragEnd = [this] { processor.saveCalibration(); };
    autoCalibrateButton.onClick = [this] { showCalibrationMenu(); };
    bufferedOffButton.onClick = [this] { setBufferedBypass(false); };
    bufferedOnButton.onClick = [this] { setBufferedBypass(true); };

    // Created after the slider is styled; it keeps slider and parameter in step both ways.
    levelAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(
        processor.apvts, ParameterIds::calibrationLevel, levelSlider);
    refreshFromParameters();
}

bool SettingsPanel::isManualButtonHeldLong() const
{
    // Lets the owner detect a long hold while the button is still down, before onClick runs on
    // release.
    return manualPressed && settingsManualButton.getState() == juce::Button::buttonDown
           && manualHoldReachedLongHold();
}

bool SettingsPanel::manualHoldReachedLongHold() const
{
    return milliseconds() - manualPressStart >= longHoldMilliseconds;
}

SettingsPanel::~SettingsPanel()
{
    stopTimer();
    // A look-and-feel must not be destroyed while a component still uses it, so the slider lets go
    // of it here.
    levelSlider.setLookAndFeel(nullptr);
}

void SettingsPanel::setCalibrationSource(int choiceIndex)
{
    setChoiceNotifyingHost(processor.apvts, ParameterIds::calibrationSource, choiceIndex);
    // Saved right away, unlike the slider, since a toggle click is a single change.
    processor.saveCalibration();
}

void SettingsPanel::setBufferedBypass(bool on)
{
    if (auto* parameter = processor.apvts.getParameter(ParameterIds::bufferedBypass))
    {
        // The gesture brackets the single change so the host records it as one edit.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost(on ? 1.0f : 0.0f);
        parameter->endChangeGesture();
    }
    // Toggles show the new state at once instead of after the next timer tick.
    refreshFromParameters();
}

void SettingsPanel::visibilityChanged()
{
    if (isVisible())
    {
        refreshFromParameters();
        // Polls every 100 ms only while visible; hiding stops it so a closed panel does no work.
        startTimer(100);
    }
    else
    {
        stopTimer();
    }
}

void SettingsPanel::timerCallback()
{
    refreshFromParameters();
}

void SettingsPanel::refreshFromParameters()
{
    const auto* source = processor.apvts.getRawParameterValue(ParameterIds::calibrationSource);
    // A missing parameter reads as Line, leaving the slider disabled.
    const bool isDI = source != nullptr && isDiSource(source->load());
    levelSlider.setEnabled(isDI);
    // The level only applies in DI, so its label is dimmed and the slider disabled under Line.
    levelLabel.setAlpha(isDI ? 1.0f : 0.5f);
    lineButton.setToggleState(!isDI, juce::dontSendNotification);
    diButton.setToggleState(isDI, juce::dontSendNotification);

    const auto* buffered = processor.apvts.getRawParameterValue(ParameterIds::bufferedBypass);
    const bool on = buffered != nullptr && isSwitchOn(buffered->load());
    bufferedOffButton.setToggleState(!on, juce::dontSendNotification);
    bufferedOnButton.setToggleState(on, juce::dontSendNotification);

    refreshUpdateNotice();
}

void SettingsPanel::refreshUpdateNotice()
{
    const auto& checker = processor.updateChecker;
    // Once the link is shown, later calls return here, so its text and address are set a single
    // time per panel.
    if (checker.latestVersion.isEmpty() || updateLink.isVisible())
        return;

    const auto text = "Update available: v" + checker.latestVersion + " (you have v"
                      + checker.currentVersion + ") - download";
    if (updateLink.getButtonText() != text)
        updateLink.setButtonText(text);
    // Opened here rather than through setURL, whose click hands the address to a shell through
    // juce::URL::launchInDefaultBrowser (and JUCE 7.0.5's URL assignment copies an empty memory
    // block with a null pointer, which the sanitizer build rejects).
    updateLink.setTooltip(checker.downloadUrl);
    // The address is copied into the lambda, so the click opens the one shown in the tooltip.
    updateLink.onClick = [address = checker.downloadUrl] { ostrel::openInBrowser(address); };
    updateLink.setVisible(true);
}

void SettingsPanel::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1e1e20));
    g.setColour(juce::Colour(0x26ffffff));
    g.drawRect(getLocalBounds().toFloat(), 1.0f);
}

void SettingsPanel::resized()
{
    // Rows stack downward inside a 16-pixel margin. Their heights sum to 444, so the panel needs
    // 476 pixels of height to show every row at full size; below that, take clamps and the last
    // rows shrink to zero height instead of going negative.
    auto area = getLocalBounds().reduced(16);
    const int width = area.getWidth();
    auto take = [&area](int height) {
        return area.removeFromTop(std::min(height, area.getHeight()));
    };
    // Splits at half the content width, e.g. a 400-wide panel has 368 inside and gives the left
    // button 184.
    auto splitRow =
        [width](juce::Rectangle<int> row, juce::Component& left, juce::Component& right) {
            left.setBounds(row.removeFromLeft(std::min(width / 2, row.getWidth())));
            right.setBounds(row);
        };

    // Close takes 70 at the right, "?" 40 at the left, and the title the middle.
    auto header = take(32);
    closeButton.setBounds(header.removeFromRight(std::min(70, header.getWidth())));
    settingsManualButton.setBounds(header.removeFromLeft(std::min(40, header.getWidth())));
    titleLabel.setBounds(header);

    take(16);
    // The row is reserved even while the link is hidden, so the layout doesn't jump when it
    // appears.
    updateLink.setBounds(take(20));
    take(16);
    sourceLabel.setBounds(take(20));
    splitRow(take(28), lineButton, diButton);
    take(16);
    levelLabel.setBounds(take(20));
    levelSlider.setBounds(take(28));
    take(16);
    autoCalibrateLabel.setBounds(take(20));
    autoCalibrateButton.setBounds(take(28));
    take(6);
    lastCalibratedLabel.setBounds(take(34));
    take(10);
    bufferedLabel.setBounds(take(20));
    splitRow(take(28), bufferedOffButton, bufferedOnButton);
    take(6);
    helpLabel.setBounds(take(80));
}

juce::String SettingsPanel::getDeviceDisplayName(const CalibrationEntry& entry)
{
    return entry.brand + " " + deviceLabel(entry);
}

void SettingsPanel::showCalibrationMenu()
{
    const auto& interfaces = processor.calibrationTable.interfaceCalibrations;
    const auto& preamps = processor.calibrationTable.preampCalibrations;
    // With an empty table there is nothing to choose, so the button is disabled and no menu opens.
    if (interfaces.empty() && preamps.empty())
    {
        autoCalibrateButton.setEnabled(false);
        return;
    }

    juce::PopupMenu root;
    // kind 0 is interfaces, 1 preamps; an entry's item id is 1000 * (kind + 1) + its index, so
    // interface 5 is 1005 and preamp 5 is 2005.
    const std::pair<const char*, const std::vector<CalibrationEntry>*> kinds[] = {
        {"Audio Interface", &interfaces}, {"Microphone Preamp", &preamps}};
    for (int kind = 0; kind < 2; ++kind)
    {
        const auto& list = *kinds[kind].second;
        if (list.empty())
            continue;

        // juce::String's operator< compares by character code, so "API" sorts before "Aphex".
        std::map<juce::String, std::vector<std::pair<int, juce::String>>> brands;
        // Devices grouped by brand keep their index into the table, which becomes their id.
        for (size_t i = 0; i < list.size(); ++i)
            brands[list[i].brand].emplace_back(static_cast<int>(i), deviceLabel(list[i]));

        juce::PopupMenu kindMenu;
        for (auto& [brand, devices] : brands)
        {
            // Labels sort by character code, like the brand map; stable_sort keeps table order for
            // equal labels.
            std::stable_sort(devices.begin(), devices.end(), [](const auto& a, const auto& b) {
                return a.second < b.second;
            });
            juce::PopupMenu brandMenu;
            for (const auto& [index, label] : devices)
                brandMenu.addItem(1000 * (kind + 1) + index, label);
            kindMenu.addSubMenu(brand, brandMenu);
        }
        kindMenu.addSeparator();
        kindMenu.addItem(notListedBaseId + kind,
                         juce::String::fromUTF8("Not listed \xe2\x80\x94 use average"));
        root.addSubMenu(kinds[kind].first, kindMenu);
    }
    root.addSeparator();
    root.addItem(cancelId, "Cancel");

    // The SafePointer drops a result that arrives after the panel is deleted.
    root.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&autoCalibrateButton),
                       [safeThis = juce::Component::SafePointer<SettingsPanel>(this)](int id) {
                           if (safeThis != nullptr)
                               safeThis->handleCalibrationMenuResult(id);
                       });
}

void SettingsPanel::handleCalibrationMenuResult(int id)
{
    if (id == 0 || id == cancelId)
        return;

    if (id == notListedBaseId || id == notListedBaseId + 1)
    {
        // An unlisted device takes the table's average for its kind and is reported as kind 2, the
        // typical average.
        const double level = id == notListedBaseId ? processor.calibrationTable.interfaceDefaultDbu
                                                   : processor.calibrationTable.preampDefaultDbu;
        applyCalibration(static_cast<float>(level), "Not listed");
        showCalibrationResult(level, 2);
        return;
    }
    // Anything else outside the two device blocks is ignored.
    if (id < 1000 || id > 2999)
        return;

    // Decodes the id built in showCalibrationMenu: 1005 gives 5 and true, 2005 gives 1005 and
    // false; the index is 5 for both.
    const bool isInterface = id - 1000 < 1000;
    const auto& list = isInterface ? processor.calibrationTable.interfaceCalibrations
                                   : processor.calibrationTable.preampCalibrations;
    const auto index = static_cast<size_t>(id % 1000);
    if (index >= list.size())
        return;

    const auto& entry = list[index];
    // Instrument level wins, then mic level, else the kind's average: an entry with only a mic
    // level of 4.0 dBu sets 4.0 with kind 1.
    double level = isInterface ? processor.calibrationTable.interfaceDefaultDbu
                               : processor.calibrationTable.preampDefaultDbu;
    int kind = 2;
    if (entry.hasInstrumentLevel)
    {
        level = entry.instrumentDbu;
        kind = 0;
    }
    else if (entry.hasMicLevel)
    {
        level = entry.micDbu;
        kind = 1;
    }
    applyCalibration(static_cast<float>(level), getDeviceDisplayName(entry));
    showCalibrationResult(level, kind);
}

void SettingsPanel::applyCalibration(float levelDbu, const juce::String& deviceName)
{
    // The dBu value is converted into the parameter's normalised range before it goes to the host.
    if (auto* parameter = processor.apvts.getParameter(ParameterIds::calibrationLevel))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(levelDbu));
    // Auto-calibration always selects DI, the only source the level applies to.
    setChoiceNotifyingHost(processor.apvts, ParameterIds::calibrationSource, diSourceChoice);
    processor.lastCalibratedDeviceName = deviceName;
    processor.saveCalibration();
    // Makes the toggles and slider show DI without waiting for the timer.
    refreshFromParameters();
}

juce::String SettingsPanel::describeCalibrationLevel(double levelDbu, int kind)
{
    // One decimal: 4.0 with kind 1 reads "4.0 dBu (estimated from mic input)".
    auto text = juce::String(levelDbu, 1) + " dBu";
    if (kind == 1)
        text += " (estimated from mic input)";
    else if (kind == 2)
        text += " (typical average)";
    return text;
}

juce::String SettingsPanel::calibrationMessage(double levelDbu, int kind)
{
    const auto level = juce::String(levelDbu, 1);
    if (kind == 1)
        return "Calibration set to " + level
               + " dBu (estimated from mic input).\nThis device doesn't publish an instrument "
                 "input level.";
    if (kind == 2)
        return "Calibration set to " + level
               + " dBu (typical average).\nNo data found for this model.";
    return "Calibration set to " + level + " dBu.";
}

void SettingsPanel::showCalibrationResult(double levelDbu, int kind)
{
    const auto value = describeCalibrationLevel(levelDbu, kind);
    const auto deviceName = processor.lastCalibratedDeviceName.get();
    // Prefixed with the device name when there is one, e.g. "Not listed: 3.0 dBu (typical
    // average)".
    lastCalibratedLabel.setText(deviceName.isNotEmpty() ? deviceName + ": " + value : value,
                                juce::dontSendNotification);

    const auto options = juce::MessageBoxOptions()
                             .withIconType(juce::MessageBoxIconType::InfoIcon)
                             .withTitle("Calibration")
                             .withMessage(calibrationMessage(levelDbu, kind))
                             .withButton("OK");
    // The box is shown only when the owner set showMessageBox; otherwise the label is the only
    // feedback.
    if (showMessageBox)
        showMessageBox(options);
}
} // namespace zorvek

/*
 * Shows the pedal picture scaled to fit the window and lays invisible controls over its painted
 * knobs and footswitch. Each position is given in face-image pixels and converted with faceScale
 * and the offset of imageBox. The knobs and footswitch are bound to processor parameters through
 * attachments. A 16 ms timer polls the footswitch parameter to choose the lit or unlit face, eases
 * the press animation and watches the settings panel's long hold. The settings, manual and game
 * panels are hidden children covering the editor until shown. The welcome card is created later,
 * only once the editor is on screen and only by the editor that creates the first-run file.
 */
#include "editor/ZorvekEditor.h"

#include "editor/OverlayStyle.h"
#include "processor/ZorvekProcessor.h"
#include "processor/parameters/ParameterIds.h"
#include "processor/parameters/SwitchParameter.h"
#include "processor/storage/AtomicFileWriter.h"

#include <BinaryData.h>

namespace zorvek
{
namespace
{
constexpr int editorWidth = 360;
constexpr int editorHeight = 647;
constexpr int timerIntervalMs = 16;

struct KnobPlacement
{
    juce::Slider ZorvekEditor::*knob;
    float centreX;
    float centreY;
};

// The painted face supplies the knob body, so both colours are cleared and only the
// look-and-feel's pointer is drawn. The sweep runs from 1.2π to 2.8π, which is 288 degrees, and
// stops at both ends.
void setUpKnob(juce::Slider& knob, juce::LookAndFeel& lookAndFeel)
{
    knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
    knob.setOpaque(false);
    knob.setWantsKeyboardFocus(false);
    knob.setColour(juce::Slider::rotarySliderFillColourId, juce::Colour(0x00000000));
    knob.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colour(0x00000000));
    knob.setRotaryParameters(
        juce::MathConstants<float>::pi * 1.2f, juce::MathConstants<float>::pi * 2.8f, true);
    knob.setLookAndFeel(&lookAndFeel);
}

/** Shows a full-window overlay above the rest of the editor. */
void showOverlay(juce::Component& overlay)
{
    overlay.setVisible(true);
    // Bringing the overlay to the front also gives it focus, so an overlay opened later lies above
    // one opened earlier.
    overlay.toFront(true);
}

/** The parameter of a knob; a missing one is a programming error, not a state to live with. */
juce::RangedAudioParameter& knobParameter(juce::AudioProcessorValueTreeState& tree, const char* id)
{
    auto* parameter = tree.getParameter(id);
    if (parameter == nullptr)
        throw std::logic_error(std::string("the editor binds an unknown parameter: ") + id);
    return *parameter;
}

std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>
attachKnob(juce::AudioProcessorValueTreeState& tree, const char* id, juce::Slider& knob)
{
    // Looked up first so an unknown id throws with its name rather than reaching the attachment.
    knobParameter(tree, id);
    return std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment>(tree, id, knob);
}
} // namespace

ZorvekEditor::ZorvekEditor(ZorvekProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit)
    , processor(processorToEdit)
    , settingsPanel(processorToEdit)
    , presetBrowser(processorToEdit, PresetBrowser::defaultUserPresetFolder())
{
    pedalImage = juce::ImageCache::getFromMemory(BinaryData::PedalBackground_png,
                                                 BinaryData::PedalBackground_pngSize);
    pedalOffImage = juce::ImageCache::getFromMemory(BinaryData::PedalBackgroundOff_png,
                                                    BinaryData::PedalBackgroundOff_pngSize);
    // If the lit face failed to load, footswitchImage stays invalid and paint skips the press
    // drawing.
    if (pedalImage.isValid())
        footswitchImage = pedalImage.getClippedImage(footswitchArea);

    for (auto* knob : {&rateKnob, &waveKnob, &depthKnob})
    {
        setUpKnob(*knob, lookAndFeel);
        addAndMakeVisible(*knob);
    }
    rateAttachment = attachKnob(processor.apvts, ParameterIds::rate, rateKnob);
    depthAttachment = attachKnob(processor.apvts, ParameterIds::depth, depthKnob);
    waveAttachment = attachKnob(processor.apvts, ParameterIds::wave, waveKnob);
    // Tooltips are read from the parameters; the onValueChange handlers set below keep them
    // current.
    updateKnobTooltips();

    footswitchButton.setButtonText({});
    footswitchButton.setOpaque(false);
    footswitchButton.setWantsKeyboardFocus(false);
    footswitchButton.setColour(juce::TextButton::buttonColourId, juce::Colour(0x00000000));
    footswitchButton.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x00000000));
    footswitchButton.setLookAndFeel(&lookAndFeel);
    footswitchButton.setClickingTogglesState(true);
    addAndMakeVisible(footswitchButton);
    // Without a footswitch parameter the button only toggles itself, and the timer leaves the LED
    // unchanged.
    if (processor.apvts.getParameter(ParameterIds::footswitch) != nullptr)
        footswitchAttachment =
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment>(
                processor.apvts, ParameterIds::footswitch, footswitchButton);

    styleTopButton(presetButton, "presetButton", "PRESETS");
    presetButton.onClick = [this] { presetBrowser.showMenu(&presetButton); };
    addAndMakeVisible(presetButton);
    styleTopButton(settingsButton, "settingsButton", juce::String::fromUTF8("\xe2\x9a\x99"));
    settingsButton.onClick = [this] { showOverlay(settingsPanel); };
    addAndMakeVisible(settingsButton);

    settingsPanel.setComponentID("settingsPanel");
    settingsPanel.onClose = [this] { settingsPanel.setVisible(false); };
    settingsPanel.onOpenManual = [this] { showOverlay(manualPanel); };
    // The same long hold is also polled by the timer; snakeOpened keeps the two paths from opening
    // the game twice.
    settingsPanel.onManualLongHold = [this] { openSnakeGame(); };
    addChildComponent(settingsPanel);

    manualPanel.setComponentID("manualPanel");
    manualPanel.onClose = [this] { manualPanel.setVisible(false); };
    addChildComponent(manualPanel);

    snakeGame.setComponentID("snakeGame");
    // Clearing the flag lets a later hold open the game again.
    snakeGame.onClose = [this] {
        snakeOpened = false;
        snakeGame.setVisible(false);
    };
    addChildComponent(snakeGame);

    for (auto* knob : {&rateKnob, &waveKnob, &depthKnob})
        knob->onValueChange = [this] {
            updateKnobTooltips();
            repaint();
        };

    // setSize triggers resized(), which places every child.
    setSize(editorWidth, editorHeight);
    startTimer(timerIntervalMs);
}

ZorvekEditor::~ZorvekEditor()
{
    // The timer stops first so no tick runs during teardown; the four controls that use the shared
    // lookAndFeel are then detached from it.
    stopTimer();
    for (juce::Component* control : std::initializer_list<juce::Component*>{
             &rateKnob, &depthKnob, &waveKnob, &footswitchButton})
        control->setLookAndFeel(nullptr);
}

void ZorvekEditor::updateKnobTooltips()
{
    const std::pair<const char*, juce::Slider*> knobs[] = {{ParameterIds::rate, &rateKnob},
                                                           {ParameterIds::depth, &depthKnob},
                                                           {ParameterIds::wave, &waveKnob}};
    for (const auto& [id, knob] : knobs)
        knob->setTooltip(knobParameter(processor.apvts, id).getCurrentValueAsText());
}

// For a 472×848 picture in the 360×647 window, scale = min(0.7627, 0.7630) = 0.7627, giving a
// 360×646.8 box at y = 0.1.
juce::Rectangle<float> ZorvekEditor::imageBox() const
{
    const auto width = static_cast<float>(getWidth());
    const auto height = static_cast<float>(getHeight());
    if (!pedalImage.isValid())
        return {0.0f, 0.0f, width, height};
    const auto iw = static_cast<float>(pedalImage.getWidth());
    const auto ih = static_cast<float>(pedalImage.getHeight());
    const float scale = std::min(width / iw, height / ih);
    const float dw = scale * iw;
    const float dh = scale * ih;
    return {width / 2.0f - dw / 2.0f, height / 2.0f - dh / 2.0f, dw, dh};
}

float ZorvekEditor::faceScale(juce::Rectangle<float> box) const
{
    const float iw = pedalImage.isValid() ? static_cast<float>(pedalImage.getWidth()) : 1.0f;
    // The box keeps the picture's proportions, so width alone gives the scale; the max guards
    // against a zero-width image.
    return box.getWidth() / std::max(1.0f, iw);
}

void ZorvekEditor::resized()
{
    const auto box = imageBox();
    const float s = faceScale(box);
    const float x0 = box.getX();
    const float y0 = box.getY();
    const float half = knobDiameter / 2.0f;

    // Centres are in face pixels. At s = 0.7627 the rate knob's left edge is 103·s − 52·s ≈ 39,
    // and every knob is round(104·s) = 79 px square.
    const KnobPlacement placements[] = {{&ZorvekEditor::rateKnob, 103.0f, 103.0f},
                                        {&ZorvekEditor::depthKnob, 369.0f, 103.0f},
                                        {&ZorvekEditor::waveKnob, 236.0f, 226.0f}};
    for (const auto& placement : placements)
    {
        auto& knob = this->*placement.knob;
        const int side = juce::roundToInt(knobDiameter * s);
        knob.setBounds(juce::roundToInt(x0 + placement.centreX * s - half * s),
                       juce::roundToInt(y0 + placement.centreY * s - half * s),
                       side,
                       side);
    }

    // The footswitch hit area spans the full face width from face y 544 to 816; at s = 0.7627 that
    // is y ≈ 415, 207 px high.
    footswitchButton.setBounds(juce::roundToInt(x0),
                               juce::roundToInt(y0 + 544.0f * s),
                               juce::roundToInt(box.getWidth()),
                               juce::roundToInt(272.0f * s));

    // The top buttons keep their place on the face, which a host may leave a margin around; the art
    // keeps that strip free.
    const int faceLeft = juce::roundToInt(x0);
    const int faceWidth = juce::roundToInt(box.getWidth());
    // Both buttons sit 8 px below the face's top. Settings is a 26 px square inset 8 px from the
    // face's right edge, and presets is 110 px wide and centred.
    const int top = juce::roundToInt(y0) + 8;
    settingsButton.setBounds(faceLeft + faceWidth - 34, top, 26, 26);
    presetButton.setBounds(faceLeft + (faceWidth - 110) / 2, top, 110, 26);

    // The overlays are kept at full size even while hidden, so they cover the editor whenever they
    // are shown.
    for (juce::Component* overlay :
         std::initializer_list<juce::Component*>{&settingsPanel, &manualPanel, &snakeGame})
        overlay->setBounds(getLocalBounds());
    if (welcomeDialog != nullptr)
        welcomeDialog->setBounds(getLocalBounds());
}

void ZorvekEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff2a2a2c));
    const auto box = imageBox();

    const juce::Image* face = nullptr;
    // With the LED lit only the lit face is drawn. With it unlit, the unlit face is used, falling
    // back to the lit one if the unlit face failed to load.
    if (ledOn)
        face = pedalImage.isValid() ? &pedalImage : nullptr;
    else if (pedalOffImage.isValid())
        face = &pedalOffImage;
    else if (pedalImage.isValid())
        face = &pedalImage;
    if (face != nullptr)
        g.drawImage(*face, box, juce::RectanglePlacement::stretchToFit);

    // Below 0.001 the press is treated as released and nothing extra is drawn.
    if (pressAmount > 0.001f && footswitchImage.isValid())
    {
        const float s = faceScale(box);
        const auto footswitchBox = footswitchArea.toFloat()
                                       .transformedBy(juce::AffineTransform::scale(s))
                                       .translated(box.getX(), box.getY());
        g.setColour(juce::Colour(0xffc8b48a));
        // The ellipse is inset by 8 and 7.8 face pixels and drawn under the switch, covering the
        // spot it moves away from; the switch then moves down by up to 7 face pixels.
        g.fillEllipse(footswitchBox.reduced(0.08f * 100.0f * s, 0.12f * 65.0f * s));
        if (footswitchImage.getWidth() > 0 && footswitchImage.getHeight() > 0)
            g.drawImage(footswitchImage,
                        footswitchBox.translated(0.0f, 7.0f * s * pressAmount),
                        juce::RectanglePlacement::stretchToFit);
    }
}

void ZorvekEditor::timerCallback()
{
    bool needsRepaint = false;

    // The pointer is null when there is no footswitch parameter.
    if (const auto* footswitch = processor.apvts.getRawParameterValue(ParameterIds::footswitch))
    {
        // Lit while the effect is engaged, that is while the footswitch is off.
        const bool on = !isSwitchOn(footswitch->load());
        if (on != ledOn)
        {
            ledOn = on;
            needsRepaint = true;
        }
    }

    const float target = footswitchButton.getState() == juce::Button::buttonDown ? 1.0f : 0.0f;
    // Each tick covers 38 % of the remaining distance. Pressing from 0 gives 0.38, 0.62, 0.76 and
    // so on; progress stops once a step would be 0.004 or less, which leaves the value just under
    // 1.
    const float next = pressAmount + (target - pressAmount) * 0.38f;
    // On release, the second condition keeps the decay running until the value drops below 0.02
    // and snaps to exactly 0.
    if (std::abs(next - pressAmount) > 0.004f || (target == 0.0f && pressAmount > 0.0f))
    {
        pressAmount = target == 0.0f && next < 0.02f ? 0.0f : next;
        needsRepaint = true;
    }

    // Polled every tick so the game opens while the button is still held; openSnakeGame ignores
    // repeats.
    if (settingsPanel.isManualButtonHeldLong())
        openSnakeGame();

    if (needsRepaint)
        repaint();
}

void ZorvekEditor::openSnakeGame()
{
    if (snakeOpened)
        return;
    snakeOpened = true;
    showOverlay(snakeGame);
    snakeGame.showIntroScreen();
}

void ZorvekEditor::visibilityChanged()
{
    offerWelcomeOnceShowing();
}

void ZorvekEditor::parentHierarchyChanged()
{
    offerWelcomeOnceShowing();
}

void ZorvekEditor::offerWelcomeOnceShowing()
{
    // Hosts create editors they never show (to probe them); the welcome waits for the user's eyes.
    if (welcomeChecked || !isShowing())
        return;
    // The flag is set before the file check, so each editor checks only once, whether or not it
    // welcomes.
    welcomeChecked = true;
    if (processor.getFirstRunFile().existsAsFile())
        return;
    // Two editors opened together both find no file; the one that creates it welcomes.
    juce::MessageManager::callAsync([safeThis = juce::Component::SafePointer<ZorvekEditor>(this)] {
        if (safeThis != nullptr && safeThis->isShowing() && safeThis->claimWelcome())
            safeThis->showWelcomeDialog();
    });
}

void ZorvekEditor::showWelcomeDialog()
{
    // A card inside the editor rather than a desktop alert: over the pedal wherever the host puts
    // its window, laid out for the editor's width, and gone with the editor.
    welcomeDialog = std::make_unique<WelcomeDialog>();
    welcomeDialog->onAnswer = [this](bool autoCalibrate) {
        // Hidden now but deleted on a later message, because this runs inside the dialog's own
        // button callback; resetting here would destroy the button and this lambda while they are
        // still running.
        welcomeDialog->setVisible(false);
        // Deleted once the clicked button's callback has returned.
        juce::MessageManager::callAsync(
            [safeThis = juce::Component::SafePointer<ZorvekEditor>(this)] {
                if (safeThis != nullptr)
                    safeThis->welcomeDialog.reset();
            });
        // The first-run file was already written by claimWelcome, so declining does not bring the
        // welcome back.
        if (!autoCalibrate)
            return;
        showOverlay(settingsPanel);
        settingsPanel.showCalibrationMenu();
    };
    welcomeDialog->setBounds(getLocalBounds());
    addAndMakeVisible(*welcomeDialog);
    // toFront(false) brings the card forward without taking keyboard focus.
    welcomeDialog->toFront(false);
}

bool ZorvekEditor::claimWelcome()
{
    // The var built from this object holds it by reference count.
    auto* flag = new juce::DynamicObject();
    flag->setProperty("autoCalibrateAsked", true);
    const auto file = processor.getFirstRunFile();
    // The folder is created by the writer. A folder in the file's place counts as no file.
    const auto creation = createFileOnce(file, juce::JSON::toString(juce::var(flag), true, 15));
    // Returns false only when the writer reports the file already existed and it is a regular
    // file; any other result lets this editor welcome.
    return creation != FileCreation::existed || !file.existsAsFile();
}
} // namespace zorvek

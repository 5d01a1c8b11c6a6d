/*
 * Tests the pedal editor against a real processor: control layout over the painted face at native
 * and doubled sizes, the face's colours under the settings gear, the LED and footswitch animation,
 * the help button's short and five-second presses, first-run behaviour, where presets are saved,
 * tooltips and knob pointer contrast. The tests call timerCallback themselves instead of waiting
 * on the timer, so each call counts as exactly one tick. Fixtures build the temporary home, then
 * JUCE, then the processor, and each test builds its own editor on that processor.
 */
#include "editor/ZorvekEditor.h"
#include "processor/ZorvekProcessor.h"
#include "tests/support/MessagePump.h"
#include "tests/support/RowName.h"
#include "tests/support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
using zorvek::ZorvekEditor;
using zorvek::ZorvekProcessor;

class EditorTest : public testing::Test
{
protected:
    // Declared first, so it is constructed before JUCE and the processor and destroyed after them.
    zorvek::test::ScopedTemporaryHome home;
    const juce::ScopedJuceInitialiser_GUI juce;
    ZorvekProcessor processor;

    void setFootswitch(float value)
    {
        // setValueNotifyingHost takes a normalised value; the tests pass only 1 and 0 for the
        // footswitch.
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
    // y0 centres the scaled face vertically: 848 * 0.7627 is 646.78, so y0 is (647 - 646.78) / 2,
    // about 0.11.
    const float y0 = (647.0f - 848.0f * s) / 2.0f;
    // The rate knob sits at face point (51, 51) with size 104: 51 * 0.7627 + 0.11 rounds to 39 and
    // 104 * 0.7627 rounds to 79, giving (39, 39, 79, 79).
    EXPECT_EQ(editor->rateKnob.getBounds(),
              juce::Rectangle<int>(juce::roundToInt(51 * s),
                                   juce::roundToInt(y0 + 51 * s),
                                   juce::roundToInt(104 * s),
                                   juce::roundToInt(104 * s)));
    EXPECT_EQ(editor->waveKnob.getX(), juce::roundToInt(184 * s));
    EXPECT_EQ(editor->footswitchButton.getY(), juce::roundToInt(y0 + 544 * s));
    // The gear and preset buttons are placed in editor pixels, not face units: 360 - 8 - 26 = 326
    // leaves an 8 px right margin, and (360 - 110) / 2 = 125 centres the preset button.
    EXPECT_EQ(editor->settingsButton.getBounds(), juce::Rectangle<int>(326, 8, 26, 26));
    EXPECT_EQ(editor->presetButton.getBounds(), juce::Rectangle<int>(125, 8, 110, 26));
    for (const char* id :
         {"presetButton", "settingsButton", "settingsPanel", "manualPanel", "snakeGame"})
        EXPECT_NE(editor->findChildWithID(id), nullptr) << id;
    EXPECT_FALSE(editor->settingsPanel.isVisible());
    EXPECT_TRUE(editor->pedalImage.isValid());
    EXPECT_EQ(editor->footswitchImage.getWidth(), 200);

    editor->setSize(720, 1294);
    // At 720 wide the gear keeps its 26 px size and 8 px margin (720 - 34 = 686), so it follows
    // the right edge instead of scaling.
    EXPECT_EQ(editor->settingsButton.getBounds(), juce::Rectangle<int>(686, 8, 26, 26));
    // The knob doubles with the window, 2 * 79 = 158; 2 px of slack absorbs the separate rounding
    // of the doubled face coordinates.
    EXPECT_NEAR(editor->rateKnob.getWidth(), 2 * juce::roundToInt(104 * s), 2);
}

/** Whether a pixel of the face is grey: the ground around the enclosure, the light rim of its
    outline or a screw's metal. The enclosure's paint is green, the shade inside its rim nearly
    black. */
bool isGrey(juce::Colour pixel)
{
    const auto [low, high] = std::minmax({pixel.getRed(), pixel.getGreen(), pixel.getBlue()});
    // Grey means the three channels lie within 12 of each other and the brightest is at least 30,
    // which leaves out the near-black shade: (40, 45, 50) is grey, but (10, 12, 14) is not.
    return high - low <= 12 && high >= 30;
}

struct HostWindow
{
    const char* name;
    int width;
};

void PrintTo(const HostWindow& row, std::ostream* os)
{
    *os << row.name;
}

class GearOnTheFaceTest : public EditorTest, public testing::WithParamInterface<HostWindow>
{};

// The gear button and a margin around it lie on the enclosure's paint in both faces: over neither
// the ground beyond the enclosure's rounded corner nor its outline, nor the screw below it. Hosts
// keep the editor's height and may widen its window.
TEST_P(GearOnTheFaceTest, LiesOnThePaintClearOfTheOutlineAndTheScrew)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    editor->setSize(GetParam().width, 647);
    const float w = static_cast<float>(editor->getWidth());
    const float h = static_cast<float>(editor->getHeight());
    // The face is fitted by the smaller of the two ratios and centred. At 419 x 647 the height
    // ratio is smaller, so the extra width becomes equal margins on both sides.
    const float s = std::min(w / ZorvekEditor::imageWidth, h / ZorvekEditor::imageHeight);
    const juce::Point<float> faceOrigin((w - ZorvekEditor::imageWidth * s) / 2.0f,
                                        (h - ZorvekEditor::imageHeight * s) / 2.0f);
    // Grows the gear by 1 px in editor space, then maps it into face-image pixels by subtracting
    // the face origin and dividing by the scale.
    const auto gearWithMargin =
        (editor->settingsButton.getBounds().toFloat().expanded(1.0f) - faceOrigin) / s;
    // The integer box bounds the scan, and each pixel is then tested by its centre against the
    // float rectangle, so an edge pixel counts only when its centre lies inside.
    const auto searched = gearWithMargin.getSmallestIntegerContainer();

    for (const auto* face : {&editor->pedalImage, &editor->pedalOffImage})
    {
        ASSERT_TRUE(face->isValid());
        int greyPixels = 0;
        // greyPixels++ == 0 reports only the first grey pixel, keeping the log short while the
        // count still includes every grey pixel.
        for (int y = searched.getY(); y < searched.getBottom(); ++y)
            for (int x = searched.getX(); x < searched.getRight(); ++x)
                if (gearWithMargin.contains(juce::Point<float>(x + 0.5f, y + 0.5f))
                    && isGrey(face->getPixelAt(x, y)) && greyPixels++ == 0)
                    ADD_FAILURE() << "face pixel (" << x << ", " << y << ") under the gear is "
                                  << face->getPixelAt(x, y).toDisplayString(false);
        EXPECT_EQ(greyPixels, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Widths,
                         GearOnTheFaceTest,
                         testing::Values(HostWindow{"Native", 360},
                                         HostWindow{"ArdoursWindow", 419},
                                         HostWindow{"WideWindow", 640}),
                         zorvek::test::rowName);

TEST_F(EditorTest, LedFollowsTheFootswitchWithinOneTick)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    setFootswitch(1.0f);
    // Footswitch value 1 must turn the LED off and 0 must turn it on, each within a single tick.
    editor->timerCallback();
    EXPECT_FALSE(editor->ledOn);
    setFootswitch(0.0f);
    editor->timerCallback();
    EXPECT_TRUE(editor->ledOn);
}

TEST_F(EditorTest, PressAnimationRisesWhileHeldAndSnapsToZero)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    // Ten ticks while held must raise pressAmount past 0.9; thirty ticks after release must land
    // exactly on 0.0, so the fall has to snap to zero rather than only approach it.
    editor->footswitchButton.setState(juce::Button::buttonDown);
    for (int i = 0; i < 10; ++i)
        editor->timerCallback();
    EXPECT_GT(editor->pressAmount, 0.9f);
    editor->footswitchButton.setState(juce::Button::buttonNormal);
    for (int i = 0; i < 30; ++i)
        editor->timerCallback();
    EXPECT_EQ(editor->pressAmount, 0.0f);
}

struct HelpPress
{
    const char* name;
    juce::uint32 releasedAfterMs;
    bool opensGame;
};

void PrintTo(const HelpPress& row, std::ostream* os)
{
    *os << row.name;
}

/** The "?" button held for a while and released, the editor ticking every 16 ms meanwhile: a
    press opens either the game or the manual, never both. */
class HelpPressTest : public EditorTest, public testing::WithParamInterface<HelpPress>
{
protected:
    // Built during member initialisation, before SetUp runs, so SetUp can replace the settings
    // panel's clock and manual hook.
    std::unique_ptr<ZorvekEditor> editor = std::make_unique<ZorvekEditor>(processor);
    // Fake clock in milliseconds, advanced only by the test.
    juce::uint32 now = 1000;
    int manualOpenings = 0;

    void SetUp() override
    {
        // The panel reads time through this hook, so the hold's length depends on now alone and
        // not on wall time.
        editor->settingsPanel.milliseconds = [this] { return now; };
        editor->settingsPanel.onOpenManual = [this] { ++manualOpenings; };
    }

    void pressAndRelease(juce::uint32 heldMs)
    {
        auto& help = editor->settingsPanel.settingsManualButton;
        const auto releaseAt = now + heldMs;
        help.setState(juce::Button::buttonDown);
        // Ticks while now + 16 is still before the release. For a 5000 ms hold starting at 1000,
        // the last tick runs at 5976, which is 4976 ms into the hold; the clock then jumps to
        // 6000, so only the release sees the full five seconds.
        for (; now + 16 < releaseAt; now += 16)
            editor->timerCallback();
        now = releaseAt;
        help.setState(juce::Button::buttonNormal);
        // setState does not fire a click, so the release's click handler is called by hand.
        help.onClick();
    }
};

TEST_P(HelpPressTest, OpensTheGameOrTheManual)
{
    pressAndRelease(GetParam().releasedAfterMs);
    EXPECT_EQ(editor->snakeOpened, GetParam().opensGame);
    EXPECT_EQ(editor->snakeGame.isVisible(), GetParam().opensGame);
    EXPECT_EQ(manualOpenings, GetParam().opensGame ? 0 : 1);
}

// The rows bracket the threshold: a 4999 ms hold opens the manual and a 5000 ms hold opens the
// game, even though the 5000 ms release falls between two ticks.
INSTANTIATE_TEST_SUITE_P(Holds,
                         HelpPressTest,
                         testing::Values(HelpPress{"ShortPress", 200, false},
                                         HelpPress{"ReleasedAfterThreeHundredTicks", 4850, false},
                                         HelpPress{"ReleasedJustBeforeFiveSeconds", 4999, false},
                                         HelpPress{
                                             "ReleasedAtFiveSecondsBetweenTwoTicks", 5000, true},
                                         HelpPress{"HeldLonger", 7000, true}),
                         zorvek::test::rowName);

TEST_F(HelpPressTest, AHeldButtonOpensTheGameOnceUntilItIsClosed)
{
    auto& help = editor->settingsPanel.settingsManualButton;
    help.setState(juce::Button::buttonDown);
    // The clock jumps five seconds with no ticks in between, so the single tick that follows sees
    // the whole hold and opens the game with its intro.
    now += 5000;
    editor->timerCallback();
    ASSERT_TRUE(editor->snakeGame.showIntro);
    // Clearing showIntro lets the next tick show whether the still-held button opened the game
    // again.
    editor->snakeGame.showIntro = false;
    now += 2000;
    editor->timerCallback();
    EXPECT_FALSE(editor->snakeGame.showIntro) << "a held button must not reopen the game";
    help.setState(juce::Button::buttonNormal);
    // The click that ends a hold which already opened the game must not also open the manual.
    help.onClick();
    EXPECT_EQ(manualOpenings, 0);

    // Closing the game re-arms the long press, so a fresh five-second hold opens it again.
    editor->snakeGame.onClose();
    EXPECT_FALSE(editor->snakeGame.isVisible());
    pressAndRelease(5000);
    EXPECT_TRUE(editor->snakeGame.isVisible());
}

TEST_F(EditorTest, AnEditorThatIsNeverShownNeitherWelcomesNorWritesTheFirstRunFile)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    // Messages are pumped so any deferred welcome or first-run write gets a chance to run; the
    // editor is never made visible.
    zorvek::test::pumpMessages(50);
    EXPECT_EQ(editor->welcomeDialog, nullptr);
    EXPECT_FALSE(processor.getFirstRunFile().exists());
}

// User presets live in the same configuration folder as every other file, $XDG_CONFIG_HOME when
// it holds an absolute path.
TEST_F(EditorTest, SavesUserPresetsInTheConfigurationFolder)
{
    const zorvek::test::TemporaryFolder configured;
    // The environment is set before the editor is created, and the setting lasts for this test's
    // scope.
    const zorvek::test::ScopedEnvironmentSetting setting("XDG_CONFIG_HOME",
                                                         configured.get().getFullPathName());
    auto editor = std::make_unique<ZorvekEditor>(processor);
    editor->presetBrowser.savePreset("Mine");
    EXPECT_TRUE(configured.get().getChildFile("Zorvek/Presets/Mine.preset").existsAsFile());
}

TEST_F(EditorTest, KnobTooltipsShowTheParameterTexts)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    auto* rate = processor.apvts.getParameter("rate");
    rate->setValueNotifyingHost(1.0f);
    // Messages are pumped before comparing, so a tooltip updated through the message loop is
    // current.
    zorvek::test::pumpMessages(30);
    EXPECT_EQ(editor->rateKnob.getTooltip(), rate->getCurrentValueAsText());
}
} // namespace

namespace
{
/** WCAG's relative luminance of a colour. */
double relativeLuminance(juce::Colour colour)
{
    auto linear = [](juce::uint8 channel) {
        const double c = channel / 255.0;
        // Converts an sRGB channel to linear light: low values scale linearly and the rest follow
        // the 2.4 power curve. For example, 128 is 0.502 and becomes about 0.216.
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.getRed()) + 0.7152 * linear(colour.getGreen())
           + 0.0722 * linear(colour.getBlue());
}

// Averages luminance over the given points, each read at its nearest pixel.
double meanLuminance(const juce::Image& image, const std::vector<juce::Point<float>>& points)
{
    double sum = 0.0;
    for (auto point : points)
        sum += relativeLuminance(
            image.getPixelAt(juce::roundToInt(point.x), juce::roundToInt(point.y)));
    return sum / static_cast<double>(points.size());
}

class KnobPointerTest : public EditorTest, public testing::WithParamInterface<float>
{};

// At 1x every knob's pointer stands out from the knob beside it by at least WCAG's 3:1 for
// graphics, wherever the knob is turned.
TEST_P(KnobPointerTest, StandsOutFromTheKnobBesideIt)
{
    auto editor = std::make_unique<ZorvekEditor>(processor);
    for (const char* id : {"rate", "wave", "depth"})
        processor.apvts.getParameter(id)->setValueNotifyingHost(GetParam());
    // The snapshot is taken at scale 1.0, so component coordinates map directly to image pixels.
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);

    for (auto* knob : {&editor->rateKnob, &editor->waveKnob, &editor->depthKnob})
    {
        const auto bounds = knob->getBounds().toFloat();
        const float r = bounds.getWidth() * 0.5f;
        const auto rotary = knob->getRotaryParameters();
        // The angle moves from the rotary start to the rotary end by the value's proportion. Since
        // along is (sin, -cos), angle 0 points straight up in screen coordinates, where y grows
        // downward.
        const float angle = rotary.startAngleRadians
                            + static_cast<float>(knob->valueToProportionOfLength(knob->getValue()))
                                  * (rotary.endAngleRadians - rotary.startAngleRadians);
        const juce::Point<float> along(std::sin(angle), -std::cos(angle));
        // across is along turned a quarter turn, pointing sideways from the pointer.
        const juce::Point<float> across(-along.y, along.x);
        // Half of max(0.07 r, 2.2) plus 2.5 px. For a 79 px knob, r is 39.5 and 0.07 * 39.5 is
        // 2.77, so the side samples sit about 3.88 px off the line.
        const float clearance = std::max(0.07f * r, 2.2f) * 0.5f + 2.5f;

        std::vector<juce::Point<float>> pointer, beside;
        // Samples the middle band of the radius, from 0.36 r to 0.52 r, with one point on the
        // pointer line and two beside it at each step.
        for (float t = 0.36f; t <= 0.52f; t += 0.02f)
        {
            const auto onLine = bounds.getCentre() + along * (t * r);
            pointer.push_back(onLine);
            beside.push_back(onLine + across * clearance);
            beside.push_back(onLine - across * clearance);
        }
        const double lighter =
            std::max(meanLuminance(image, pointer), meanLuminance(image, beside));
        const double darker = std::min(meanLuminance(image, pointer), meanLuminance(image, beside));
        // The ratio is formed from whichever side is lighter, so the check holds both for a light
        // pointer on a dark knob and for the reverse.
        EXPECT_GE((lighter + 0.05) / (darker + 0.05), 3.0)
            << knob->getTooltip() << " at " << GetParam();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, KnobPointerTest, testing::Values(0.0f, 0.5f, 1.0f), [](const auto& positionInfo) {
        // Names rows by percent; for example, 0.5 gives Turned50Percent.
        return "Turned" + std::to_string(std::lround(positionInfo.param * 100.0f)) + "Percent";
    });
} // namespace

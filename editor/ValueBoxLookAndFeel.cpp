#include "editor/ValueBoxLookAndFeel.h"

#include <memory>

namespace zorvek
{
namespace
{
/** JUCE's slider value box, passing the focus on to its open text field. */
class ValueBox : public juce::Label
{
public:
    void focusGained(FocusChangeType cause) override
    {
        juce::Label::focusGained(cause);
        if (auto* field = getCurrentTextEditor())
            field->grabKeyboardFocus();
    }

    // As JUCE's own box: the wheel is the slider's, and so is what accessibility reads.
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler(*this);
    }
};
} // namespace

juce::Label* ValueBoxLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // JUCE's box sets the look; this one takes it over.
    const std::unique_ptr<juce::Label> standard(juce::LookAndFeel_V4::createSliderTextBox(slider));
    auto* box = new ValueBox();
    standard->copyAllExplicitColoursTo(*box);
    box->setJustificationType(standard->getJustificationType());
    box->setKeyboardType(juce::TextInputTarget::decimalKeyboard);
    return box;
}
} // namespace zorvek

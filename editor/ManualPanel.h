#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace zorvek
{
/** The overlay that shows the product manual: a title, a "Close" button and a scrolling text of
    short sections. The text is fixed at construction and laid out again on every resize.
    [message thread] */
class ManualPanel : public juce::Component
{
public:
    /** The scrolled text: the manual as one attributed string and its current layout. */
    class Content : public juce::Component
    {
    public:
        Content();
        ~Content() override;

        void paint(juce::Graphics& g) override;

        juce::AttributedString text;
        juce::TextLayout layout;
    };

    ManualPanel();
    ~ManualPanel() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    /** Called by the "Close" button; the editor hides the panel. */
    std::function<void()> onClose;

    /** The scrolled text component (owned here, shown by the viewport). */
    Content& getContent() noexcept { return *content; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    std::unique_ptr<Content> content;
    juce::Viewport viewport;
    juce::Label titleLabel;
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ManualPanel)
};
} // namespace zorvek

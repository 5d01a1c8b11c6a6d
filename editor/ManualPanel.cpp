/*
 * Builds the manual overlay. The constructor assembles a title label, a close button wired to
 * onClose, and a viewport that shows a Content component holding the whole manual as one
 * attributed string. Each resized() splits the panel into a header row and the viewport, lays the
 * text out again to the viewport's width, and sizes Content to the text's height so the viewport
 * can scroll it. Content::paint draws whatever layout resized() last produced. The destructor
 * detaches Content from the viewport before the members go away.
 */
#include "editor/ManualPanel.h"

#include "editor/ManualText.h"
#include "editor/OverlayStyle.h"

#include <cmath>

namespace zorvek
{
namespace
{
const juce::Colour textColour(0xfff2eee6);
const juce::Colour paragraphColour(0xc7ffffff);
const juce::Colour panelColour(0xff1e1e20);
const juce::Colour outlineColour(0x26ffffff);
constexpr int margin = 16;
constexpr int headerHeight = 30;
constexpr int closeButtonWidth = 100;
constexpr int textInset = 24;

// Each section becomes a bold 15-point title line, then its paragraph in 13 points, followed by a
// blank line before the next section.
juce::AttributedString makeManualText()
{
    juce::AttributedString text;
    for (const auto& section : manual::sections)
    {
        text.append(
            juce::String(section.title) + "\n", juce::Font(15.0f, juce::Font::bold), textColour);
        text.append(juce::String(section.paragraph) + "\n\n", juce::Font(13.0f), paragraphColour);
    }
    return text;
}

// The bars stay in place and keep working; only their thumb, track and background are made fully
// transparent.
void hideScrollBarColours(juce::ScrollBar& bar)
{
    for (auto id : {juce::ScrollBar::thumbColourId,
                    juce::ScrollBar::trackColourId,
                    juce::ScrollBar::backgroundColourId})
        bar.setColour(id, juce::Colour(0x00000000));
    bar.setOpaque(false);
}
} // namespace

ManualPanel::Content::Content() = default;
ManualPanel::Content::~Content() = default;

void ManualPanel::Content::paint(juce::Graphics& g)
{
    // Until the first resized() has built a layout it has no lines, so nothing is drawn.
    if (layout.getNumLines() > 0)
    {
        g.setColour(juce::Colour(0xffffffff));
        layout.draw(g, getLocalBounds().toFloat());
    }
}

ManualPanel::ManualPanel()
{
    titleLabel.setText("Zorvek Manual", juce::dontSendNotification);
    titleLabel.setFont(juce::Font(17.0f, juce::Font::bold));
    titleLabel.setColour(juce::Label::textColourId, textColour);
    addAndMakeVisible(titleLabel);

    setUpOverlayCloseButton(closeButton, "manualCloseButton", onClose);
    addAndMakeVisible(closeButton);

    // Invisible scroll bars: wheel and drag scrolling still work.
    viewport.setScrollBarsShown(true, false, false, false);
    hideScrollBarColours(viewport.getVerticalScrollBar());
    hideScrollBarColours(viewport.getHorizontalScrollBar());

    content = std::make_unique<Content>();
    content->text = makeManualText();
    // Passing false leaves ownership with the unique_ptr; the viewport never deletes the content.
    viewport.setViewedComponent(content.get(), false);
    addAndMakeVisible(viewport);
}

ManualPanel::~ManualPanel()
{
    viewport.setViewedComponent(nullptr, false);
}

void ManualPanel::paint(juce::Graphics& g)
{
    g.fillAll(panelColour);
    g.setColour(outlineColour);
    g.drawRect(getLocalBounds(), 1);
}

void ManualPanel::resized()
{
    // reduced() never goes below an empty rectangle.
    auto area = getLocalBounds().reduced(margin);

    // The header is capped by what is left. For example, a 400 x 50 panel leaves an 18-pixel-high
    // area, all of which goes to the header, so the viewport gets zero height.
    auto header = area.removeFromTop(std::min(area.getHeight(), headerHeight));
    closeButton.setBounds(header.removeFromRight(std::min(header.getWidth(), closeButtonWidth)));
    titleLabel.setBounds(header);
    viewport.setBounds(area);

    const int viewportWidth = viewport.getWidth();
    // The wrap width is the viewport width less the inset, but never below 1. For example, a
    // 300-pixel viewport wraps the text at 276.
    content->layout.createLayout(content->text,
                                 static_cast<float>(std::max(1, viewportWidth - textInset)));
    const int contentWidth = std::max(1, viewportWidth);
    const int contentHeight = static_cast<int>(std::ceil(content->layout.getHeight() + 16.0f));
    // Resizing only on a change avoids needless relayout of the viewport; the repaint always runs
    // because the text may have rewrapped at the same size.
    if (content->getWidth() != contentWidth || content->getHeight() != contentHeight)
        content->setSize(contentWidth, contentHeight);
    content->repaint();
}
} // namespace zorvek

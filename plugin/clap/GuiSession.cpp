/*
 * Wraps the processor's editor so a CLAP host can size, embed and show it. The constructor creates
 * the editor and listens to it, the size calls read or change its bounds, setParent puts it into
 * the host's X11 window, and show and hide toggle it. Each call returns false when no editor
 * exists. Resizes go both ways: the host drives setSize, and a resize the editor makes itself goes
 * to the host through request_resize, with resizingForHost keeping the host's own resizes from
 * being sent back.
 */
#include "plugin/clap/GuiSession.h"

#include <cstring>

namespace zorvek::clap
{
GuiSession::GuiSession(juce::AudioProcessor& processor,
                       const clap_host_t* hostToUse,
                       const clap_host_gui_t* hostGuiToUse)
    : host(hostToUse)
    , hostGui(hostGuiToUse)
    , editorComponent(processor.createEditorIfNeeded())
{
    if (editorComponent != nullptr)
        editorComponent->addComponentListener(this);
}

GuiSession::~GuiSession()
{
    if (editorComponent != nullptr)
    {
        editorComponent->removeComponentListener(this);
        // Takes the editor out of the host window before the unique_ptr member destroys it, which
        // happens after this body.
        editorComponent->removeFromDesktop();
    }
}

bool GuiSession::getSize(std::uint32_t& width, std::uint32_t& height) const
{
    if (editorComponent == nullptr)
        return false;
    width = static_cast<std::uint32_t>(editorComponent->getWidth());
    height = static_cast<std::uint32_t>(editorComponent->getHeight());
    return true;
}

bool GuiSession::canResize() const
{
    return editorComponent != nullptr && editorComponent->isResizable();
}

bool GuiSession::getResizeHints(clap_gui_resize_hints_t& hints) const
{
    if (!canResize())
        return false;
    hints = {};
    hints.can_resize_horizontally = true;
    hints.can_resize_vertically = true;
    if (const auto* constrainer = editorComponent->getConstrainer())
    {
        const auto aspect = constrainer->getFixedAspectRatio();
        if (aspect > 0.0)
        {
            hints.preserve_aspect_ratio = true;
            // The ratio goes out as a fraction over 1000: an aspect of 1.5 gives 1500 by 1000. A
            // ratio of zero or less means none is fixed, and the zeroed hints leave
            // preserve_aspect_ratio false.
            hints.aspect_ratio_width =
                static_cast<std::uint32_t>(juce::roundToInt(aspect * 1000.0));
            hints.aspect_ratio_height = 1000;
        }
    }
    return true;
}

bool GuiSession::adjustSize(std::uint32_t& width, std::uint32_t& height) const
{
    if (!canResize())
        return false;
    auto bounds = juce::Rectangle<int>(static_cast<int>(width), static_cast<int>(height));
    if (auto* constrainer = editorComponent->getConstrainer())
    {
        const auto current = editorComponent->getBounds();
        // Constrains as if the bottom-right corner were dragged, so only width and height move;
        // the max(0, ...) below keeps a negative result from wrapping when cast to unsigned.
        constrainer->checkBounds(bounds, current, {}, false, false, true, true);
    }
    width = static_cast<std::uint32_t>(std::max(0, bounds.getWidth()));
    height = static_cast<std::uint32_t>(std::max(0, bounds.getHeight()));
    return true;
}

bool GuiSession::setSize(std::uint32_t width, std::uint32_t height)
{
    if (editorComponent == nullptr)
        return false;
    // setSize calls componentMovedOrResized at once; while the flag is set that call skips
    // request_resize, so the host's own resize never comes back to it as a request.
    const juce::ScopedValueSetter<bool> fromHost(resizingForHost, true);
    editorComponent->setSize(static_cast<int>(width), static_cast<int>(height));
    return true;
}

bool GuiSession::setParent(const clap_window_t& window)
{
    // Only an X11 parent is accepted; any other window API gets false and the editor stays off the
    // desktop.
    if (editorComponent == nullptr || window.api == nullptr
        || std::strcmp(window.api, kClapWindowApiX11) != 0)
        return false;
    editorComponent->setOpaque(true);
    editorComponent->addToDesktop(0, reinterpret_cast<void*>(window.x11));
    editorComponent->setVisible(true);
    return true;
}

bool GuiSession::show()
{
    if (editorComponent == nullptr)
        return false;
    editorComponent->setVisible(true);
    return true;
}

bool GuiSession::hide()
{
    if (editorComponent == nullptr)
        return false;
    editorComponent->setVisible(false);
    return true;
}

void GuiSession::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // The editor resized itself: ask the host to follow. request_resize is thread-safe.
    if (!wasResized || resizingForHost || hostGui == nullptr)
        return;
    hostGui->request_resize(host,
                            static_cast<std::uint32_t>(component.getWidth()),
                            static_cast<std::uint32_t>(component.getHeight()));
}
} // namespace zorvek::clap

#pragma once

#include "plugin/clap/abi/ClapGui.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zorvek::clap
{
/** The processor's editor embedded in a host window (X11). Every call, construction and
    destruction included, runs on JUCE's message thread. */
class GuiSession : private juce::ComponentListener
{
public:
    /** Creates the editor; editor() is null when the processor made none. */
    GuiSession(juce::AudioProcessor& processor,
               const clap_host_t* host,
               const clap_host_gui_t* hostGui);
    ~GuiSession() override;

    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;

    juce::AudioProcessorEditor* editor() const noexcept { return editorComponent.get(); }

    bool getSize(std::uint32_t& width, std::uint32_t& height) const;
    bool canResize() const;
    bool getResizeHints(clap_gui_resize_hints_t& hints) const;
    bool adjustSize(std::uint32_t& width, std::uint32_t& height) const;
    bool setSize(std::uint32_t width, std::uint32_t height);
    bool setParent(const clap_window_t& window);
    bool show();
    bool hide();

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;

    const clap_host_t* host;
    const clap_host_gui_t* hostGui;
    std::unique_ptr<juce::AudioProcessorEditor> editorComponent;
    bool resizingForHost = false;
};
} // namespace zorvek::clap

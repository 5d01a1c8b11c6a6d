/*
 * Implements the GUI extension by delegating to a GuiSession that owns the processor's editor.
 * guiCreate builds the session on the message thread and keeps it only if an editor came out of
 * it. guiDestroy drops the session, also on the message thread. Every other call goes through
 * onSession, which runs the call synchronously on the message thread and returns false when no
 * session exists. Only embedded X11 windows are offered, and requests for scale, transient parent
 * or title are declined or ignored.
 */
#include "plugin/clap/GuiSession.h"
#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

#include <cstring>

namespace zorvek::clap
{
bool PluginInstance::guiSupported(const char* api, bool isFloating) const noexcept
{
    // Embedded X11 windows only, and only once the processor has an editor to show.
    return processor != nullptr && processor->hasEditor() && !isFloating && api != nullptr
           && std::strcmp(api, kClapWindowApiX11) == 0;
}

bool PluginInstance::guiCreate(const char* api, bool isFloating)
{
    // A second create without an intervening destroy fails and keeps the existing session.
    if (!guiSupported(api, isFloating) || guiSession != nullptr)
        return false;
    // Building and tearing down the editor happen on the message thread, and this call blocks
    // until done, so guiSession is settled before the return below.
    MessageThread::runSynchronously([this] {
        guiSession = std::make_unique<GuiSession>(*processor, host, hostExtensions.gui);
        // A session without an editor is dropped, so gui() later reports no session and every
        // onSession call returns false.
        if (guiSession->editor() == nullptr)
            guiSession.reset();
    });
    return guiSession != nullptr;
}

void PluginInstance::guiDestroy()
{
    MessageThread::runSynchronously([this] { guiSession.reset(); });
}

namespace
{
/** Runs a call on the editor on the message thread; false without an editor. */
template <typename Call>
bool onSession(const clap_plugin_t* plugin, Call&& call)
{
    // Null before create, after destroy, or when create produced no editor.
    auto* session = PluginInstance::from(plugin).gui();
    if (session == nullptr)
        return false;
    bool result = false;
    // The result is captured by reference, which works because the lambda has finished by the time
    // runSynchronously returns.
    MessageThread::runSynchronously([&] { result = call(*session); });
    return result;
}

bool isApiSupported(const clap_plugin_t* plugin, const char* api, bool isFloating)
{
    return PluginInstance::from(plugin).guiSupported(api, isFloating);
}

bool getPreferredApi(const clap_plugin_t* plugin, const char** api, bool* isFloating)
{
    // Names embedded X11 only when guiSupported would accept it, so the host is never told about
    // an API that create would refuse.
    if (!PluginInstance::from(plugin).guiSupported(kClapWindowApiX11, false))
        return false;
    if (api != nullptr)
        *api = kClapWindowApiX11;
    if (isFloating != nullptr)
        *isFloating = false;
    return true;
}

bool create(const clap_plugin_t* plugin, const char* api, bool isFloating)
{
    return PluginInstance::from(plugin).guiCreate(api, isFloating);
}

void destroy(const clap_plugin_t* plugin)
{
    PluginInstance::from(plugin).guiDestroy();
}

bool setScale(const clap_plugin_t*, double)
{
    // JUCE reads the desktop scale itself on X11.
    return false;
}

bool getSize(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height)
{
    // Both out-pointers are checked before the session is used, and a null pointer fails without
    // touching the message thread.
    return width != nullptr && height != nullptr && onSession(plugin, [&](GuiSession& session) {
               return session.getSize(*width, *height);
           });
}

bool canResize(const clap_plugin_t* plugin)
{
    return onSession(plugin, [](GuiSession& session) { return session.canResize(); });
}

bool getResizeHints(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints)
{
    return hints != nullptr && onSession(plugin, [&](GuiSession& session) {
               return session.getResizeHints(*hints);
           });
}

bool adjustSize(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height)
{
    return width != nullptr && height != nullptr && onSession(plugin, [&](GuiSession& session) {
               return session.adjustSize(*width, *height);
           });
}

bool setSize(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height)
{
    return onSession(plugin, [&](GuiSession& session) { return session.setSize(width, height); });
}

bool setParent(const clap_plugin_t* plugin, const clap_window_t* window)
{
    return window != nullptr
           && onSession(plugin, [&](GuiSession& session) { return session.setParent(*window); });
}

bool setTransient(const clap_plugin_t*, const clap_window_t*)
{
    // Only meaningful for floating windows, which are not offered.
    return false;
}

// The host's title suggestion is ignored.
void suggestTitle(const clap_plugin_t*, const char*)
{}

bool show(const clap_plugin_t* plugin)
{
    return onSession(plugin, [](GuiSession& session) { return session.show(); });
}

bool hide(const clap_plugin_t* plugin)
{
    return onSession(plugin, [](GuiSession& session) { return session.hide(); });
}
} // namespace

const clap_plugin_gui_t& guiExtension() noexcept
{
    // The entries are in the field order of clap_plugin_gui_t.
    static const clap_plugin_gui_t extension{isApiSupported,
                                             getPreferredApi,
                                             create,
                                             destroy,
                                             setScale,
                                             getSize,
                                             canResize,
                                             getResizeHints,
                                             adjustSize,
                                             setSize,
                                             setParent,
                                             setTransient,
                                             suggestTitle,
                                             show,
                                             hide};
    return extension;
}
} // namespace zorvek::clap

/*
 * When the host reports a change, fetches the track name and colour from it and passes them to the
 * processor's updateTrackProperties on the message thread. Nothing happens if the host offers no
 * track-info table or returns no info.
 */
#include "plugin/clap/PluginInstance.h"
#include "plugin/clap/ext/Extensions.h"

#include <cstring>

namespace zorvek::clap
{
void PluginInstance::trackInfoChanged()
{
    if (processor == nullptr || hostExtensions.trackInfo == nullptr)
        return;
    clap_track_info_t info{};
    if (!hostExtensions.trackInfo->get(host, &info))
        return;

    juce::AudioProcessor::TrackProperties properties;
    if ((info.flags & CLAP_TRACK_INFO_HAS_TRACK_NAME) != 0)
        properties.name = juce::String::fromUTF8(
            info.name, static_cast<int>(strnlen(info.name, sizeof(info.name))));
    if ((info.flags & CLAP_TRACK_INFO_HAS_TRACK_COLOR) != 0)
        properties.colour =
            juce::Colour(info.color.red, info.color.green, info.color.blue, info.color.alpha);
    // A field whose flag is unset keeps its default in properties, and this call waits until the
    // processor has applied the update.
    MessageThread::runSynchronously(
        [this, &properties] { processor->updateTrackProperties(properties); });
}

namespace
{
void changed(const clap_plugin_t* plugin)
{
    PluginInstance::from(plugin).trackInfoChanged();
}
} // namespace

const clap_plugin_track_info_t& trackInfoExtension() noexcept
{
    static const clap_plugin_track_info_t extension{changed};
    return extension;
}
} // namespace zorvek::clap

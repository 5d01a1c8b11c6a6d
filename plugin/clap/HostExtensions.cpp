/*
 * Fills HostExtensions by asking the host for each extension by id, leaving null whatever the host
 * does not offer.
 */
#include "plugin/clap/HostExtensions.h"

namespace zorvek::clap
{
namespace
{
template <typename Extension>
const Extension* lookUp(const clap_host_t& host, const char* id) noexcept
{
    // A host without get_extension offers nothing, so every pointer stays null.
    if (host.get_extension == nullptr)
        return nullptr;
    return static_cast<const Extension*>(host.get_extension(&host, id));
}
} // namespace

void HostExtensions::query(const clap_host_t& host) noexcept
{
    params = lookUp<clap_host_params_t>(host, kClapExtParams);
    latency = lookUp<clap_host_latency_t>(host, kClapExtLatency);
    tail = lookUp<clap_host_tail_t>(host, kClapExtTail);
    state = lookUp<clap_host_state_t>(host, kClapExtState);
    gui = lookUp<clap_host_gui_t>(host, kClapExtGui);
    timerSupport = lookUp<clap_host_timer_support_t>(host, kClapExtTimerSupport);
    trackInfo = lookUp<clap_host_track_info_t>(host, kClapExtTrackInfo);
    // The draft id of track info is tried only when the stable id returns nothing.
    if (trackInfo == nullptr)
        trackInfo = lookUp<clap_host_track_info_t>(host, kClapExtTrackInfoDraft);
    audioPorts = lookUp<clap_host_audio_ports_t>(host, kClapExtAudioPorts);
}
} // namespace zorvek::clap

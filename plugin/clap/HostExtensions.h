#pragma once

#include "plugin/clap/abi/ClapAudioPorts.h"
#include "plugin/clap/abi/ClapGui.h"
#include "plugin/clap/abi/ClapParams.h"
#include "plugin/clap/abi/ClapSmallExtensions.h"

namespace zorvek::clap
{
/** The host's extensions this layer calls, each null when the host lacks it. */
struct HostExtensions
{
    const clap_host_params_t* params = nullptr;
    const clap_host_latency_t* latency = nullptr;
    const clap_host_tail_t* tail = nullptr;
    const clap_host_state_t* state = nullptr;
    const clap_host_gui_t* gui = nullptr;
    const clap_host_timer_support_t* timerSupport = nullptr;
    const clap_host_track_info_t* trackInfo = nullptr;
    const clap_host_audio_ports_t* audioPorts = nullptr;

    /** Asks the host for each of them; the host allows this from plug-in init on. [main thread] */
    void query(const clap_host_t& host) noexcept;
};
} // namespace zorvek::clap

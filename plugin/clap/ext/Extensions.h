/*
 * Declares one accessor for each extension's function table. Each definition returns a
 * function-local static table that is built on the first call. The returned reference therefore
 * keeps the same address for the rest of the program and can be handed to the host. Each table's
 * entries forward to PluginInstance methods or return fixed answers.
 */
#pragma once

#include "plugin/clap/abi/ClapAudioPorts.h"
#include "plugin/clap/abi/ClapGui.h"
#include "plugin/clap/abi/ClapParams.h"
#include "plugin/clap/abi/ClapSmallExtensions.h"

// The function tables of the extensions this plug-in offers, one file each beside this header.
namespace zorvek::clap
{
const clap_plugin_params_t& paramsExtension() noexcept;
const clap_plugin_state_t& stateExtension() noexcept;
const clap_plugin_audio_ports_t& audioPortsExtension() noexcept;
const clap_plugin_audio_ports_config_t& audioPortsConfigExtension() noexcept;
const clap_plugin_latency_t& latencyExtension() noexcept;
const clap_plugin_tail_t& tailExtension() noexcept;
const clap_plugin_render_t& renderExtension() noexcept;
const clap_plugin_note_ports_t& notePortsExtension() noexcept;
const clap_plugin_note_name_t& noteNameExtension() noexcept;
const clap_plugin_timer_support_t& timerSupportExtension() noexcept;
const clap_plugin_track_info_t& trackInfoExtension() noexcept;
const clap_plugin_gui_t& guiExtension() noexcept;
} // namespace zorvek::clap

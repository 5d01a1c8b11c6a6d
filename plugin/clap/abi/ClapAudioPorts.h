/*
 * Declares the C layout of the audio-ports and audio-ports-config extensions. It covers the port
 * description a plug-in fills for each index, the plug-in's and host's function tables, and the
 * description of a selectable port layout. It also defines the extension ids and port type names,
 * all of which are compared as strings.
 */
#pragma once

#include "plugin/clap/abi/ClapHost.h"

extern "C" {
struct clap_plugin;

enum
{
    /* Port flags are bits combined with bitwise or; for example, IS_MAIN | SUPPORTS_64BITS is 3. */
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info
{
    clap_id id;
    char name[256];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports
{
    /* count and get take is_input to choose between the input and output lists; get fills info for
       an index below that count. */
    uint32_t (*count)(const struct clap_plugin* plugin, bool is_input);
    bool (*get)(const struct clap_plugin* plugin,
                uint32_t index,
                bool is_input,
                clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

enum
{
    /* Rescan flags are bits the host receives through rescan after checking each one with
       is_rescan_flag_supported. */
    CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0,
    CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1,
    CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2,
    CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3,
    CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4,
    CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5,
};

typedef struct clap_host_audio_ports
{
    bool (*is_rescan_flag_supported)(const clap_host_t* host, uint32_t flag);
    void (*rescan)(const clap_host_t* host, uint32_t flags);
} clap_host_audio_ports_t;

/** One selectable port layout. */
typedef struct clap_audio_ports_config
{
    clap_id id;
    char name[256];
    uint32_t input_port_count;
    uint32_t output_port_count;
    bool has_main_input;
    uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    uint32_t main_output_channel_count;
    const char* main_output_port_type;
} clap_audio_ports_config_t;

typedef struct clap_plugin_audio_ports_config
{
    uint32_t (*count)(const struct clap_plugin* plugin);
    bool (*get)(const struct clap_plugin* plugin,
                uint32_t index,
                clap_audio_ports_config_t* config);
    bool (*select)(const struct clap_plugin* plugin, clap_id config_id);
} clap_plugin_audio_ports_config_t;
}

/* These ids are matched by strcmp in getExtension, so their exact spelling is part of the
   interface. */
inline constexpr const char* kClapExtAudioPorts = "clap.audio-ports";
inline constexpr const char* kClapExtAudioPortsConfig = "clap.audio-ports-config";
inline constexpr const char* kClapPortMono = "mono";
inline constexpr const char* kClapPortStereo = "stereo";

/*
 * Declares the C layout of the params extension. It covers the info flags, the description of each
 * parameter that the host reads by index, and the plug-in's table for listing, reading, converting
 * and flushing values. It also holds the host's table for rescan, clear and request_flush,
 * together with the extension id.
 */
#pragma once

#include "plugin/clap/abi/ClapEvents.h"
#include "plugin/clap/abi/ClapHost.h"

extern "C" {
struct clap_plugin;

enum
{
    /* Info flags are bits combined with bitwise or; for example, STEPPED | AUTOMATABLE is 33. */
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6,
    CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7,
    CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8,
    CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11,
    CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12,
    CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13,
    CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
    CLAP_PARAM_IS_ENUM = 1 << 16,
};
typedef uint32_t clap_param_info_flags;

/** One parameter as the host lists it; values are plain (the parameter's own range). */
typedef struct clap_param_info
{
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[256];
    /* name and module are fixed-size character arrays filled in place, so text must fit within 256
       and 1024 bytes including the terminator. */
    char module[1024];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params
{
    uint32_t (*count)(const struct clap_plugin* plugin);
    bool (*get_info)(const struct clap_plugin* plugin,
                     uint32_t param_index,
                     clap_param_info_t* param_info);
    bool (*get_value)(const struct clap_plugin* plugin, clap_id param_id, double* out_value);
    /* Writes into a buffer the caller owns, of out_buffer_capacity bytes. */
    bool (*value_to_text)(const struct clap_plugin* plugin,
                          clap_id param_id,
                          double value,
                          char* out_buffer,
                          uint32_t out_buffer_capacity);
    bool (*text_to_value)(const struct clap_plugin* plugin,
                          clap_id param_id,
                          const char* param_value_text,
                          double* out_value);
    /* Lets the host exchange parameter events outside process; paramsFlush applies the in events
       and emits queued changes to out. */
    void (*flush)(const struct clap_plugin* plugin,
                  const clap_input_events_t* in,
                  const clap_output_events_t* out);
} clap_plugin_params_t;

enum
{
    /* Rescan flags are bits; PluginInstance passes VALUES | TEXT, which is 3. */
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};
typedef uint32_t clap_param_rescan_flags;

enum
{
    CLAP_PARAM_CLEAR_ALL = 1 << 0,
    CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1,
    CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2,
};
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params
{
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    void (*request_flush)(const clap_host_t* host);
} clap_host_params_t;
}

inline constexpr const char* kClapExtParams = "clap.params";

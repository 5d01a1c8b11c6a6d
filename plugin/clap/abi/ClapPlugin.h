/*
 * Declares the C ABI tables a host uses to find and drive a plug-in. The exported entry returns a
 * factory for an id string such as kClapPluginFactoryId. The factory lists descriptors and creates
 * instances. Each instance is a table of function pointers that take the instance itself as their
 * first argument. The extern "C" block keeps layouts and linkage under C rules.
 */
#pragma once

#include "plugin/clap/abi/ClapHost.h"
#include "plugin/clap/abi/ClapProcess.h"

extern "C" {
/** What a factory says about a plug-in before creating it. */
typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    /* Per CLAP, a null-terminated list of feature strings. */
    const char* const* features;
} clap_plugin_descriptor_t;

/** One plug-in instance as the host drives it. */
typedef struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    /* Untyped pointer for the implementation's own per-instance data, reachable from the plugin
       argument that every callback receives. */
    void* plugin_data;
    bool (*init)(const struct clap_plugin* plugin);
    void (*destroy)(const struct clap_plugin* plugin);
    bool (*activate)(const struct clap_plugin* plugin,
                     double sample_rate,
                     uint32_t min_frames_count,
                     uint32_t max_frames_count);
    void (*deactivate)(const struct clap_plugin* plugin);
    bool (*start_processing)(const struct clap_plugin* plugin);
    void (*stop_processing)(const struct clap_plugin* plugin);
    void (*reset)(const struct clap_plugin* plugin);
    clap_process_status (*process)(const struct clap_plugin* plugin, const clap_process_t* process);
    /* Returns the function table for an extension id string, or null when the extension is not
       offered. */
    const void* (*get_extension)(const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread)(const struct clap_plugin* plugin);
} clap_plugin_t;

/** The plug-in factory, reached through the entry's get_factory. */
typedef struct clap_plugin_factory
{
    uint32_t (*get_plugin_count)(const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(
        const struct clap_plugin_factory* factory, uint32_t index);
    const clap_plugin_t* (*create_plugin)(const struct clap_plugin_factory* factory,
                                          const clap_host_t* host,
                                          const char* plugin_id);
} clap_plugin_factory_t;

/** The module's one exported symbol. */
typedef struct clap_plugin_entry
{
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)(void);
    const void* (*get_factory)(const char* factory_id);
} clap_plugin_entry_t;
}

/* The id string passed to the entry's get_factory to obtain a clap_plugin_factory_t. */
inline constexpr const char* kClapPluginFactoryId = "clap.plugin-factory";

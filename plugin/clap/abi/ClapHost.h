/*
 * Declares the table a host passes to each plug-in instance: its version, identification strings,
 * extension lookup by id, and the three requests a plug-in can make back. request_callback leads
 * to a later on_main_thread call.
 */
#pragma once

#include "plugin/clap/abi/ClapVersion.h"

extern "C" {
/** The host as a plug-in instance sees it. */
typedef struct clap_host
{
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension)(const struct clap_host* host, const char* extension_id);
    void (*request_restart)(const struct clap_host* host);
    void (*request_process)(const struct clap_host* host);
    void (*request_callback)(const struct clap_host* host);
} clap_host_t;
}

/*
 * Declares the C layout of the GUI extension. It covers the window handle passed to set_parent and
 * set_transient, the resize hints, the calls the host makes into the plug-in's GUI, and the calls
 * the host offers back. Sizes and handles cross the boundary as plain integers and pointers.
 */
#pragma once

#include "plugin/clap/abi/ClapHost.h"

extern "C" {
struct clap_plugin;

typedef void* clap_hwnd;
typedef void* clap_nsview;
/* An X11 window is an integer id, unlike the pointer handles used for the other platforms. */
typedef unsigned long clap_xwnd;

/** A host window handle; api says which union member is valid. */
typedef struct clap_window
{
    /* Names the windowing API and so which union member the host filled. All members share the
       same storage, so only that member may be read. */
    const char* api;
    union
    {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
} clap_window_t;

typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    /* Gives the ratio as width to height, for example 16 and 9, and matters when
       preserve_aspect_ratio is set. */
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui
{
    bool (*is_api_supported)(const struct clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const struct clap_plugin* plugin,
                              const char** api,
                              bool* is_floating);
    bool (*create)(const struct clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const struct clap_plugin* plugin);
    bool (*set_scale)(const struct clap_plugin* plugin, double scale);
    bool (*get_size)(const struct clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize)(const struct clap_plugin* plugin);
    bool (*get_resize_hints)(const struct clap_plugin* plugin, clap_gui_resize_hints_t* hints);
    /* Rewrites width and height in place through the pointers to give the plug-in's answer. */
    bool (*adjust_size)(const struct clap_plugin* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size)(const struct clap_plugin* plugin, uint32_t width, uint32_t height);
    bool (*set_parent)(const struct clap_plugin* plugin, const clap_window_t* window);
    bool (*set_transient)(const struct clap_plugin* plugin, const clap_window_t* window);
    void (*suggest_title)(const struct clap_plugin* plugin, const char* title);
    bool (*show)(const struct clap_plugin* plugin);
    bool (*hide)(const struct clap_plugin* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui
{
    void (*resize_hints_changed)(const clap_host_t* host);
    bool (*request_resize)(const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show)(const clap_host_t* host);
    bool (*request_hide)(const clap_host_t* host);
    void (*closed)(const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;
}

inline constexpr const char* kClapExtGui = "clap.gui";
/* Only the X11 API name is defined here. */
inline constexpr const char* kClapWindowApiX11 = "x11";

/*
 * Declares the C ABI tables and id strings for the small CLAP extensions. Plug-in tables take the
 * instance as their first argument, and host tables take the host. Each side finds the other's
 * table by asking for the matching id string. Name fields are fixed char arrays of kClapNameSize
 * bytes, so text must be cut to fit and terminated inside the array.
 */
#pragma once

// The extensions whose interfaces are one or two functions each.

#include "plugin/clap/abi/ClapHost.h"
#include "plugin/clap/abi/ClapStream.h"

extern "C" {
// Declared only by name, because these tables need just a pointer to the instance type.
struct clap_plugin;

typedef struct clap_plugin_latency
{
    uint32_t (*get)(const struct clap_plugin* plugin);
} clap_plugin_latency_t;

typedef struct clap_host_latency
{
    void (*changed)(const clap_host_t* host);
} clap_host_latency_t;

typedef struct clap_plugin_tail
{
    uint32_t (*get)(const struct clap_plugin* plugin);
} clap_plugin_tail_t;

typedef struct clap_host_tail
{
    void (*changed)(const clap_host_t* host);
} clap_host_tail_t;

enum
{
    CLAP_RENDER_REALTIME = 0,
    CLAP_RENDER_OFFLINE = 1,
};
// Carries one of the CLAP_RENDER values as a plain 32-bit integer, so a caller can pass a value
// outside the enum.
typedef int32_t clap_plugin_render_mode;

typedef struct clap_plugin_render
{
    bool (*has_hard_realtime_requirement)(const struct clap_plugin* plugin);
    bool (*set)(const struct clap_plugin* plugin, clap_plugin_render_mode mode);
} clap_plugin_render_t;

typedef struct clap_plugin_state
{
    bool (*save)(const struct clap_plugin* plugin, const clap_ostream_t* stream);
    bool (*load)(const struct clap_plugin* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

typedef struct clap_host_state
{
    void (*mark_dirty)(const clap_host_t* host);
} clap_host_state_t;

typedef struct clap_note_port_info
{
    clap_id id;
    uint32_t supported_dialects;
    uint32_t preferred_dialect;
    // Same size as kClapNameSize; a longer port name must be truncated.
    char name[256];
} clap_note_port_info_t;

typedef struct clap_plugin_note_ports
{
    uint32_t (*count)(const struct clap_plugin* plugin, bool is_input);
    bool (*get)(const struct clap_plugin* plugin,
                uint32_t index,
                bool is_input,
                clap_note_port_info_t* info);
} clap_plugin_note_ports_t;

typedef struct clap_note_name
{
    char name[256];
    int16_t port;
    int16_t key;
    int16_t channel;
} clap_note_name_t;

typedef struct clap_plugin_note_name
{
    uint32_t (*count)(const struct clap_plugin* plugin);
    bool (*get)(const struct clap_plugin* plugin, uint32_t index, clap_note_name_t* note_name);
} clap_plugin_note_name_t;

typedef struct clap_plugin_timer_support
{
    void (*on_timer)(const struct clap_plugin* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support
{
    // On success, the host writes the new timer's id through timer_id, and that id later comes
    // back in on_timer.
    bool (*register_timer)(const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

typedef struct clap_color
{
    // The channels are stored alpha first; TrackInfoExtension.cpp reorders them to red, green,
    // blue, alpha when building a juce::Colour.
    uint8_t alpha;
    uint8_t red;
    uint8_t green;
    uint8_t blue;
} clap_color_t;

enum
{
    // Bit flags OR-ed into clap_track_info.flags; each HAS_ bit says whether the matching field
    // holds a value.
    CLAP_TRACK_INFO_HAS_TRACK_NAME = 1 << 0,
    CLAP_TRACK_INFO_HAS_TRACK_COLOR = 1 << 1,
    CLAP_TRACK_INFO_HAS_AUDIO_CHANNEL = 1 << 2,
    CLAP_TRACK_INFO_IS_FOR_RETURN_TRACK = 1 << 3,
    CLAP_TRACK_INFO_IS_FOR_BUS = 1 << 4,
    CLAP_TRACK_INFO_IS_FOR_MASTER = 1 << 5,
};

typedef struct clap_track_info
{
    // A bitwise OR of the CLAP_TRACK_INFO values; name and color should be read only when their
    // HAS_ bit is set.
    uint64_t flags;
    char name[256];
    clap_color_t color;
    int32_t audio_channel_count;
    const char* audio_port_type;
} clap_track_info_t;

typedef struct clap_plugin_track_info
{
    void (*changed)(const struct clap_plugin* plugin);
} clap_plugin_track_info_t;

typedef struct clap_host_track_info
{
    // Fills info and returns false when the host has no track information to give.
    bool (*get)(const clap_host_t* host, clap_track_info_t* info);
} clap_host_track_info_t;

typedef struct clap_host_thread_check
{
    bool (*is_main_thread)(const clap_host_t* host);
    bool (*is_audio_thread)(const clap_host_t* host);
} clap_host_thread_check_t;
}

inline constexpr const char* kClapExtLatency = "clap.latency";
inline constexpr const char* kClapExtTail = "clap.tail";
inline constexpr const char* kClapExtRender = "clap.render";
inline constexpr const char* kClapExtState = "clap.state";
inline constexpr const char* kClapExtNotePorts = "clap.note-ports";
inline constexpr const char* kClapExtNoteName = "clap.note-name";
inline constexpr const char* kClapExtTimerSupport = "clap.timer-support";
inline constexpr const char* kClapExtTrackInfo = "clap.track-info/1";
/** The id track info had while it was a draft; hosts built on CLAP before 1.2 still use it. */
inline constexpr const char* kClapExtTrackInfoDraft = "clap.track-info.draft/1";
inline constexpr const char* kClapExtThreadCheck = "clap.thread-check";

#pragma once

#include <cstdint>

extern "C" {
/** Host input stream: read returns the bytes read, 0 at the end, -1 on error. */
typedef struct clap_istream
{
    void* ctx;
    int64_t (*read)(const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

/** Host output stream: write returns the bytes written (maybe fewer), -1 on error. */
typedef struct clap_ostream
{
    void* ctx;
    int64_t (*write)(const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;
}

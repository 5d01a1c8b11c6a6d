#pragma once

namespace neural
{
/** A runtime model: samples in and out as doubles, one pointer per channel; models compute in
    floats inside. Owners drive it only through the virtual operations below, in this order:
    Reset (sizes buffers and, when prewarm_on_reset is set, prewarms), then Process per block. */
class DSP
{
public:
    /** Throws std::runtime_error "Channel counts must be positive" when a count is below 1. */
    DSP(int in_channels, int out_channels, double expected_sample_rate);
    virtual ~DSP() = default;

    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    /** Runs PrewarmSampleCount() samples of silence through Process in blocks of max_buffer_size
        (4096 when never sized). Allocates its silent buffers. [message thread] */
    virtual void Prewarm();
    /** Overwrites num_frames samples of every output channel; the input stays unchanged. The base
        copies the first min(in, out) channels and zeroes the rest. Allocates nothing.
        Callers keep num_frames between 0 and max_buffer_size. [audio thread] */
    virtual void Process(double** input, double** output, int num_frames);
    /** True only for models that resample themselves to the processing rate. [any thread] */
    virtual bool AdaptsToSampleRate() const;
    /** Samples of silence Prewarm feeds so that the model's memory settles; 0 in the base. */
    virtual int PrewarmSampleCount() const;
    /** Stores the processing rate, sizes for max_buffer_size frames and prewarms when
        prewarm_on_reset is set. May allocate. [message thread] */
    virtual void Reset(double sample_rate, int max_buffer_size);
    /** Whether Reset runs Prewarm. [message thread] */
    virtual void SetPrewarmOnReset(bool prewarm);
    /** Sizes every buffer for blocks of up to max_buffer_size frames; overrides must store the
       value too. May allocate. [message thread] */
    virtual void SetMaxBufferSize(int max_buffer_size);

    // Written by the factory from the model document's metadata; read directly by the owner.
    bool has_loudness = false;
    double loudness = 0.0;
    /** Training rate in Hz, -1.0 when the document gives none. */
    double expected_sample_rate;
    bool has_external_sample_rate = false;
    /** Processing rate in Hz last given to Reset, -1.0 before. */
    double external_sample_rate = -1.0;
    int max_buffer_size = 0;
    bool prewarm_on_reset = true;
    int in_channels;
    int out_channels;
    bool has_input_level = false;
    float input_level_dbu = 0.0f;
    bool has_output_level = false;
    float output_level_dbu = 0.0f;
};
} // namespace neural

#pragma once

#include "model_architectures/linear/LinearConfig.h"
#include "model_architectures/linear/PartitionedConvolver.h"
#include "model_engine/dsp/Buffer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace neural
{
/** Multichannel FIR model: every output is a bias plus an input channel convolved with a stored
    impulse response, directly or by a partitioned FFT. Reset resamples the impulse responses when
    the processing rate differs from the training rate. Channel pair p reads input (I == 1 ? 0 : p),
    uses response (one response ? 0 : p) and adds into output (O == 1 ? 0 : p). */
class Linear : public Buffer
{
public:
    /** Reads the impulse responses (tap 0 first), then the biases. Throws std::runtime_error like
        LinearConfig::Create. [message thread] */
    Linear(const linear::LinearConfig& config,
           const std::vector<float>& weights,
           double expected_sample_rate);

    /** Allocates nothing while num_frames stays within the prepared maximum. [audio thread] */
    void Process(double** input, double** output, int num_frames) override;
    /** True when the training rate is known. [any thread] */
    bool AdaptsToSampleRate() const override;
    /** Installs the impulse responses for rate sample_rate (Hz), then sizes and clears the state.
        std::invalid_argument for a bad rate or a negative size, std::length_error for sizes that
        overflow, std::runtime_error past the budget (both checked before anything of that size
        is allocated); a failure leaves the model unchanged. Allocates. [message thread] */
    void Reset(double sample_rate, int max_buffer_size) override;
    /** Sizes the histories for blocks of max_buffer_size frames and rebuilds the convolution,
        clearing its state. std::length_error when the history would reach 2^31 samples or for a
        negative size. Allocates. [message thread] */
    void SetMaxBufferSize(int max_buffer_size) override;

    /** The method a model uses for impulse responses of receptive_field taps when requested
        asks for it: linear::direct or linear::partitioned_fft. [any thread] */
    static std::int32_t ImplementationFor(std::int32_t requested, int receptive_field) noexcept;
    /** The method in use: linear::direct or linear::partitioned_fft. */
    std::int32_t ActiveImplementation() const noexcept { return active_implementation; }
    /** The convolver while the partitioned method is active, else null. */
    const linear::PartitionedConvolver* Convolver() const noexcept { return convolver.get(); }
    /** The impulse responses at the processing rate (tap t weighs the input t samples back). */
    const std::vector<std::vector<float>>& ImpulseResponses() const noexcept
    {
        return impulse_responses;
    }

private:
    void BuildReversedImpulseResponses();
    void ConfigureConvolution();

    std::vector<std::vector<float>> reversed_impulse_responses;
    std::vector<std::vector<float>> head_blocks;
    std::vector<float> biases;
    std::vector<std::vector<float>> model_rate_impulse_responses;
    std::vector<std::vector<float>> impulse_responses;
    std::int32_t requested_implementation;
    std::int32_t active_implementation = linear::direct;
    std::unique_ptr<linear::PartitionedConvolver> convolver;
    std::vector<linear::ChannelPair> channel_pairs;
    /** The footprint of the base classes; the responses' part changes with the rate. */
    StateFootprint base_footprint;
};
} // namespace neural

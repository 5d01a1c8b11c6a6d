#pragma once

#include "dsp/DSP.h"
#include "processor/resample/ResamplerPair.h"
#include "processor/slots/EmbeddedModel.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace zorvek
{
/** The processor's two model slots: per slot one model per audio channel, run at 48 kHz, and, when
    the host runs at another rate, one converter pair per channel.

    The owner sets resampling, hostSampleRate, internalBlockSize, hostMaxBlockSize and numChannels
    and sizes scratch, then calls load for each slot; every prepare rebuilds both slots. */
struct ModelSlots
{
    static constexpr unsigned numSlots = 2;
    /** The rate the models run at, in Hz. */
    static constexpr double modelSampleRate = 48000.0;

    /** Rebuilds slot from the table entry named name (exact match): one model per channel, each
        built from a fresh parse of the completed document, reset at 48 kHz for internalBlockSize
        frames with prewarming forced, and, when resampling, one prepared converter pair per
        channel. Any failure (document, build, a model with more than 2 inputs or other than 1
        output, or a throwing Reset) leaves the slot without models and without pairs. Never
        throws. Allocates. [message thread] */
    void load(unsigned slot, const char* name) noexcept;

    /** True when slot holds models built by the last load. [any thread] */
    bool hasModels(unsigned slot) const noexcept;
    /** True when slot has converter pairs (then also models). [any thread] */
    bool hasResamplers(unsigned slot) const noexcept;
    /** Delay of slot's converter pairs in host samples (0 without pairs). [any thread] */
    double resamplerDelaySamples(unsigned slot) const noexcept;

    /** Resets every model (Reset at 48 kHz for internalBlockSize frames, prewarm forced, flag
        restored) and every converter pair. load reset each model at this same size, and a Reset
        repeated at an unchanged size reuses every buffer, the base prewarm's silent blocks
        included (neural::DSP's thread contract): so this allocates nothing for the WaveNet, A2,
        LSTM, ConvNet and Sequential models; a Linear model resamples (allocates) and the
        slimmable kinds take their control lock. The prewarm runs the model over its look-back,
        which costs that much audio time. A model whose Reset throws is switched off (its channel
        then passes unchanged) until the next load. Never throws. [audio thread, after a load on
        the message thread] */
    void reset() noexcept;

    /** Runs slot's models over the block in place, one model per channel, through the slot's
        converter pairs when resampling. An empty slot leaves the block unchanged. Allocates
        nothing. [audio thread] */
    void process(unsigned slot, juce::dsp::AudioBlock<float> block) noexcept;

    /** The model of slot for channel, or null. [any thread] */
    neural::DSP* model(unsigned slot, std::size_t channel) const noexcept;

    std::array<std::vector<std::unique_ptr<neural::DSP>>, numSlots> models;
    std::array<std::vector<ResamplerPair>, numSlots> resamplers;
    bool resampling = false;
    double hostSampleRate = modelSampleRate;
    int internalBlockSize = 512;
    int hostMaxBlockSize = 512;
    int numChannels = 2;
    /** One channel of model input and output, internalBlockSize samples. */
    std::vector<double> scratch;
    /** The documents the slots are built from; the embedded table unless a test substitutes one. */
    std::span<const EmbeddedModel> modelTable = embeddedModels();

private:
    /** A pair prepared for the current rates and sizes. Every pair of every slot is alike, so the
        filters are designed once per prepare settings and the pairs are copies of this one. */
    const ResamplerPair& designedPair();
    void clear(unsigned slot) noexcept;
    void runModel(neural::DSP& model, const float* in, float* out, int numSamples) noexcept;

    /** Set when a model of the slot failed its reset on the audio thread. */
    std::array<bool, numSlots> switchedOff{};

    struct PairSettings
    {
        double hostSampleRate = 0.0;
        int hostMaxBlockSize = 0;
        int internalBlockSize = 0;
        bool operator==(const PairSettings&) const = default;
    };
    ResamplerPair designed;
    PairSettings designedSettings;
};
} // namespace zorvek

#pragma once

#include "model_engine/dsp/DSP.h"
#include "processor/chain/ChainLatency.h"
#include "processor/resample/ModelSampleRate.h"
#include "processor/resample/ResamplerPair.h"
#include "processor/slots/EmbeddedModel.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <memory>
#include <span>
#include <vector>

namespace zorvek
{
/** What the model slots are prepared for, in the manner of juce::dsp::ProcessSpec. */
struct SlotSpec
{
    /** The host's sample rate in Hz. */
    double sampleRate;
    /** Largest host block, after the processor's minimum. */
    int maximumBlockSize;
    /** Channels to build a model (and converter pair) for: the processor's output count. */
    int numChannels;
};

/** The last gains that gain staging applied around one slot; -1 means none yet. */
struct SlotGains
{
    float input = -1.0f;
    float output = -1.0f;
};

/** The processor's two model slots: per slot one model per audio channel, run at 48 kHz, and, when
    the host runs at another rate, one converter pair per channel. prepare works out the sizes and
    rebuilds both slots; every prepare of the processor prepares them again. */
class ModelSlots
{
public:
    static constexpr unsigned numSlots = 2;
    /** The table entry each slot is built from: the effect path's, then the buffered bypass's. */
    static constexpr std::array<const char*, numSlots> slotNames{"Primary", "BufferedBypass"};

    /** True when a host at hostSampleRate needs converters to the models' rate. [any thread] */
    static bool needsResampling(double hostSampleRate) noexcept;
    /** The largest block at 48 kHz that a model is given for host blocks of up to
        hostMaxBlockSize samples: the host block itself without converters, else the up
        converter's longest output plus a margin. [any thread] */
    static int internalBlockSizeFor(double hostSampleRate, int hostMaxBlockSize) noexcept;

    /** Decides from the host's set-up whether to resample and how large the models' blocks are,
       sizes the scratch channel and rebuilds each slot from its table entry (loadModelSlot). Keeps
       the previous gains; reset clears them. Allocates; a failed build leaves its slot empty.
        [message thread] */
    void prepare(const SlotSpec& host);

    /** Rebuilds slot from the table entry named name (exact match) for the sizes of the last
        prepare: one model per channel, each built from a fresh parse of the completed document,
        reset at 48 kHz for the internal block size with prewarming forced, and, when resampling,
        one prepared converter pair per channel. Any failure (document, build, a model with more
        than 2 inputs or other than 1 output, or a throwing Reset) leaves the slot without models
        and without pairs. Never throws. Allocates. [message thread] */
    void loadModelSlot(unsigned slot, const char* name) noexcept;

    /** Resets every model (Reset at 48 kHz for the internal block size, prewarm forced, flag
        restored) and every converter pair, and forgets the previous gains so the next block
        applies each gain at once. loadModelSlot reset each model at this same size, and a Reset
        repeated at an unchanged size reuses every buffer, the base prewarm's silent blocks
        included (neural::DSP's thread contract): so this allocates nothing for the WaveNet, A2,
        LSTM, ConvNet and Sequential models; a Linear model resamples (allocates) and the
        slimmable kinds take their control lock. The prewarm runs the model over its look-back,
        which costs that much audio time. A model whose Reset throws is switched off (its channel
        then passes unchanged) until the next load. Never throws. [audio thread, after a prepare
        on the message thread] */
    void reset() noexcept;

    /** Runs slot's models over the block in place, one model per channel, through the slot's
        converter pairs when resampling. An empty slot leaves the block unchanged. Allocates
        nothing. [audio thread] */
    void process(unsigned slot, juce::dsp::AudioBlock<float> block) noexcept;
    /** process with calibration gain staging around targetDbu (runSlotWithGainStaging), gliding
        from the slot's previous gains. Allocates nothing. [audio thread] */
    void runModelSlot(unsigned slot, juce::dsp::AudioBlock<float> block, float targetDbu) noexcept;

    /** True when slot holds models built by the last load. [any thread] */
    bool hasModels(unsigned slot) const noexcept;
    /** True when slot has converter pairs (then also models). [any thread] */
    bool hasResamplers(unsigned slot) const noexcept;
    /** Delay of slot's converter pairs in host samples (0 without pairs). [any thread] */
    double resamplerDelaySamples(unsigned slot) const noexcept;
    /** The model of slot for channel, or null. [any thread] */
    neural::DSP* model(unsigned slot, std::size_t channel) const noexcept;
    /** What the chain's latency depends on: the rate, the converters and which slots hold models
        ("Primary" is the effect path, "BufferedBypass" the buffered one). [any thread] */
    LatencyInputs describeLatency() const noexcept;

    /** Whether the last prepare chose converters. [any thread] */
    bool isResampling() const noexcept { return resampling; }
    /** The largest block at 48 kHz that a model is given, as of the last prepare. [any thread] */
    int getInternalBlockSize() const noexcept { return internalBlockSize; }

    std::array<std::vector<std::unique_ptr<neural::DSP>>, numSlots> models;
    std::array<std::vector<ResamplerPair>, numSlots> resamplers;
    /** The documents the slots are built from; the embedded table unless a test substitutes one. */
    std::span<const EmbeddedModel> modelTable = embeddedModels();

private:
    /** A pair prepared for the current rates and sizes. Every pair of every slot is alike, so the
        filters are designed once per prepare settings and the pairs are copies of this one. */
    const ResamplerPair& designedPair();
    void clear(unsigned slot) noexcept;
    void runModel(neural::DSP& model, const float* in, float* out, int numSamples) noexcept;

    bool resampling = false;
    double hostSampleRate = modelSampleRate;
    int internalBlockSize = 512;
    int hostMaxBlockSize = 512;
    int numChannels = 2;
    /** One channel of model input and output, internalBlockSize samples. */
    std::vector<double> scratch;

    /** Per slot, the gains that runModelSlot applied last. */
    std::array<SlotGains, numSlots> previousGains;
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

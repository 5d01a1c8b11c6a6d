/*
 * Owns one model per host channel for each of the two slots, built from the embedded table, plus
 * one converter pair per channel when the host rate differs from the models' rate. prepare records
 * the host spec and sizes the scratch before loading, and loading and running both read those
 * values. On the audio thread, process runs each channel's model, directly or through its pair.
 * runModelSlot wraps that in input and output gain ramps taken from the model's recorded levels,
 * and a slot without models leaves audio unchanged. describeLatency reports which paths add model
 * and converter delay.
 */
#include "processor/slots/ModelSlots.h"

#include "model_engine/factory/ModelFactory.h"
#include "processor/slots/GainStaging.h"
#include "processor/slots/ModelConfigCompletion.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

namespace zorvek
{
namespace
{
// Models with at most this many inputs are accepted; each input is given the same channel.
constexpr int maxModelInputs = 2;
// Host rates this close to the models' rate run without converters.
constexpr double resamplingToleranceHz = 0.5;
// Room for the up converter's rounding: its output may exceed the scaled host block.
constexpr int resamplingBlockMargin = 8;

// Parses the text (a malformed document throws, and loadModelSlot catches it), completes the short
// forms, and passes the weights as a vector; a negative count gives an empty one.
std::unique_ptr<neural::DSP> buildModel(const EmbeddedModel& entry)
{
    auto document = nlohmann::json::parse(entry.document);
    completeLayerArrays(document);
    return neural::build_model_from_json(
        document,
        std::vector<float>(entry.weights, entry.weights + std::max(entry.weightCount, 0)));
}

bool hasAcceptedShape(const neural::DSP& model) noexcept
{
    // At most two inputs, because runModel hands the same channel to both input pointers; exactly
    // one output.
    return model.in_channels <= maxModelInputs && model.out_channels == 1;
}
} // namespace

bool ModelSlots::needsResampling(double hostSampleRate) noexcept
{
    // Example: 44100 Hz resamples; 48000.3 Hz does not.
    return std::abs(hostSampleRate - modelSampleRate) > resamplingToleranceHz;
}

int ModelSlots::internalBlockSizeFor(double hostSampleRate, int hostMaxBlockSize) noexcept
{
    if (!needsResampling(hostSampleRate))
        return hostMaxBlockSize;
    // Example: 512 host samples at 44100 Hz need ceil(557.28) = 558 model samples, plus the margin
    // of 8, giving 566.
    return static_cast<int>(std::ceil(hostMaxBlockSize * modelSampleRate / hostSampleRate))
           + resamplingBlockMargin;
}

void ModelSlots::prepare(const ChainSpec& host)
{
    jassert(host.sampleRate > 0.0 && host.maximumBlockSize > 0 && host.numChannels >= 0);
    hostSampleRate = host.sampleRate;
    hostMaxBlockSize = host.maximumBlockSize;
    numChannels = host.numChannels;
    resampling = needsResampling(hostSampleRate);
    internalBlockSize = internalBlockSizeFor(hostSampleRate, hostMaxBlockSize);
    // runModel processes in chunks of this size, so the model never sees more samples per call
    // than it was reset for.
    scratch.assign(static_cast<std::size_t>(internalBlockSize), 0.0);

    // The slots load only after the fields above are set, because building, prewarming and
    // converter design read them.
    for (const auto& definition : modelSlotTable)
        loadModelSlot(definition.slot, definition.modelName);
}

void ModelSlots::loadModelSlot(ModelSlot slot, const char* name) noexcept
{
    // Clearing first means every return below leaves the slot either empty or fully built.
    clear(slot);

    const auto* entry = findEmbeddedModel(modelTable, name);
    if (entry == nullptr)
        return;

    try
    {
        auto& slotModels = models[slotIndex(slot)];
        slotModels.reserve(static_cast<std::size_t>(std::max(numChannels, 0)));
        // Each channel gets its own model and state; if any channel fails the shape check, the
        // whole slot is emptied.
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto model = buildModel(*entry);
            if (model == nullptr || !hasAcceptedShape(*model))
            {
                clear(slot);
                return;
            }
            // The models run at 48 kHz whatever the host rate, so they are prewarmed at that rate
            // and at the internal block size.
            neural::reset_with_prewarm(*model, true, modelSampleRate, internalBlockSize);
            slotModels.push_back(std::move(model));
        }

        if (resampling)
        {
            // Each channel receives a copy of one designed pair, so the filter design runs once
            // for given settings instead of once per channel and slot.
            resamplers[slotIndex(slot)].assign(static_cast<std::size_t>(std::max(numChannels, 0)),
                                               designedPair());
        }
    }
    catch (...)
    {
        // A document, build or reset failure empties the slot; the audio then passes unchanged.
        clear(slot);
    }
}

const ResamplerPair& ModelSlots::designedPair()
{
    const PairSettings settings{hostSampleRate, hostMaxBlockSize, internalBlockSize};
    // Clearing the cached settings before prepare means a prepare that throws leaves no stale
    // match, and the next call designs again.
    if (settings != designedSettings)
    {
        designedSettings = {};
        designed.prepare(hostSampleRate, hostMaxBlockSize, internalBlockSize);
        designedSettings = settings;
    }
    return designed;
}

bool ModelSlots::hasModels(ModelSlot slot) const noexcept
{
    const auto& slotModels = models[slotIndex(slot)];
    // A slot switched off by a failed reset counts as empty, although its models stay allocated
    // until the next load.
    return !switchedOff[slotIndex(slot)] && !slotModels.empty() && slotModels.front() != nullptr;
}

bool ModelSlots::hasResamplers(ModelSlot slot) const noexcept
{
    return hasModels(slot) && !resamplers[slotIndex(slot)].empty();
}

double ModelSlots::resamplerDelaySamples(ModelSlot slot) const noexcept
{
    // Every pair in a slot is a copy of one design, so the first one stands for all.
    return hasResamplers(slot) ? resamplers[slotIndex(slot)].front().delaySamples(hostSampleRate)
                               : 0.0;
}

void ModelSlots::reset() noexcept
{
    for (std::size_t slot = 0; slot < models.size(); ++slot)
    {
        for (auto& model : models[slot])
        {
            if (model == nullptr)
                continue;
            try
            {
                // Allocation-free: loadModelSlot reset it at this very size (see neural::DSP).
                neural::reset_with_prewarm(*model, true, modelSampleRate, internalBlockSize);
            }
            catch (...)
            {
                // Freeing here would touch the allocator on the audio thread; the next load does.
                switchedOff[slot] = true;
            }
        }
    }
    for (auto& pairs : resamplers)
        for (auto& pair : pairs)
            pair.reset();
    previousGains.fill({});
}

void ModelSlots::process(ModelSlot slot, juce::dsp::AudioBlock<float> block) noexcept
{
    if (!hasModels(slot) || block.getNumChannels() == 0)
        return;

    const auto& slotModels = models[slotIndex(slot)];
    auto& pairs = resamplers[slotIndex(slot)];
    const int numSamples = static_cast<int>(block.getNumSamples());
    for (std::size_t channel = 0; channel < block.getNumChannels(); ++channel)
    {
        // Channels beyond those built in prepare are left unchanged.
        if (channel >= slotModels.size())
            break;
        auto* channelModel = slotModels[channel].get();
        if (channelModel == nullptr)
            continue;

        float* samples = block.getChannelPointer(channel);
        // With converters the model sees 48 kHz blocks; otherwise it runs in place at the host
        // rate.
        if (resampling && channel < pairs.size())
            pairs[channel].process(
                samples, numSamples, [this, channelModel](const float* in, float* out, int k) {
                    runModel(*channelModel, in, out, k);
                });
        else
            runModel(*channelModel, samples, samples, numSamples);
    }
}

void ModelSlots::runModelSlot(ModelSlot slot,
                              juce::dsp::AudioBlock<float> block,
                              float targetDbu) noexcept
{
    auto& gains = previousGains[slotIndex(slot)];
    // Levels are read from channel 0's model; every channel's model in a slot is built from the
    // same entry.
    const auto* first = hasModels(slot) ? model(slot, 0) : nullptr;
    if (first == nullptr || !first->has_input_level)
    {
        process(slot, block);
        return;
    }

    // Example: a target of +4 dBu and a model input level of +10 dBu give 10^(-6/20) ≈ 0.50 ahead
    // of the model.
    applyGainRamp(block, gains.input, gainFromExponentDb(targetDbu - first->input_level_dbu));
    process(slot, block);
    if (first->has_output_level)
    {
        // Example: an output level of +12 dBu, a target of +4 dBu and the primary trim of 5.87 dB
        // give 13.87 dB, about ×4.9.
        const float exponentDb =
            (first->output_level_dbu - targetDbu) + definitionOf(slot).outputTrimDb;
        applyGainRamp(block, gains.output, gainFromExponentDb(exponentDb));
    }
}

neural::DSP* ModelSlots::model(ModelSlot slot, std::size_t channel) const noexcept
{
    const auto& slotModels = models[slotIndex(slot)];
    return channel < slotModels.size() ? slotModels[channel].get() : nullptr;
}

LatencyInputs ModelSlots::describeLatency() const noexcept
{
    // A path counts its model and converter delay only when its slot holds models built by this
    // prepare; an empty slot passes audio without delay.
    const auto halfLengths = [this](ModelSlot slot) -> std::optional<ResamplerHalfLengths> {
        if (!hasResamplers(slot))
            return std::nullopt;
        const auto& pair = resamplers[slotIndex(slot)].front();
        return ResamplerHalfLengths{pair.up.getHalfLength(), pair.down.getHalfLength()};
    };

    LatencyInputs inputs;
    inputs.sampleRate = hostSampleRate;
    inputs.resampling = resampling;
    inputs.primaryHasModel = hasModels(ModelSlot::primary);
    inputs.primaryResamplers = halfLengths(ModelSlot::primary);
    inputs.bufferedHasModel = hasModels(ModelSlot::bufferedBypass);
    inputs.bufferedResamplers = halfLengths(ModelSlot::bufferedBypass);
    return inputs;
}

void ModelSlots::clear(ModelSlot slot) noexcept
{
    models[slotIndex(slot)].clear();
    resamplers[slotIndex(slot)].clear();
    // Lifting the switch-off here lets a reload start from nothing.
    switchedOff[slotIndex(slot)] = false;
}

void ModelSlots::runModel(neural::DSP& channelModel,
                          const float* in,
                          float* out,
                          int numSamples) noexcept
{
    // The model reads and writes the scratch channel in place; every input sees the same channel.
    const int chunkSize = static_cast<int>(scratch.size());
    double* channel = scratch.data();
    double* inputs[maxModelInputs] = {channel, channel};
    double* outputs[1] = {channel};
    for (int done = 0; done < numSamples && chunkSize > 0;)
    {
        const int count = std::min(chunkSize, numSamples - done);
        // Samples widen to double for the model and narrow back to float after it.
        std::copy_n(in + done, count, channel);
        channelModel.Process(inputs, outputs, count);
        std::transform(
            channel, channel + count, out + done, [](double v) { return static_cast<float>(v); });
        done += count;
    }
}
} // namespace zorvek

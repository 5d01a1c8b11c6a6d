#include "model/ModelDriver.h"

#include "dsp/SlimmableModel.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

namespace model_fuzz
{
namespace
{
// Frames times floats of state one input may cost in all; well inside libFuzzer's -timeout.
constexpr double work_limit = 2e7;

/** Channel buffers of a block, with the pointer arrays Process takes. */
class Block
{
public:
    Block(int channels, int frames, double value)
        : samples(static_cast<std::size_t>(channels) * static_cast<std::size_t>(frames), value)
    {
        for (int c = 0; c < channels; ++c)
            pointers.push_back(samples.data() + static_cast<std::size_t>(c) * frames);
    }
    double** get() { return pointers.data(); }

private:
    std::vector<double> samples;
    std::vector<double*> pointers;
};

/** Floats of state the model keeps: the measure of what one frame costs it. */
double size_of(const neural::DSP& model)
{
    return std::max(1.0, static_cast<double>(model.state_footprint.fixed_bytes) / sizeof(float));
}

int pick_block(FuzzedDataProvider& choices)
{
    return choices.PickValueInArray({0, 0, 1, 2, 17, 33, 64, 255, 512, 4096});
}

template <typename Call>
void refusal_allowed(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::exception&)
    {
        // A refusal with a message is the expected outcome for many calls.
    }
}
} // namespace

void drive_model(neural::DSP& model, FuzzedDataProvider& choices)
{
    // Far too many channels for the harness to feed is the model's owner's problem, not the
    // model's: such documents are only built.
    if (model.in_channels > 64 || model.out_channels > 64)
        return;
    auto* slimmable = dynamic_cast<neural::SlimmableModel*>(&model);
    const double cost = size_of(model);
    double work_left = work_limit;
    // Takes frames' worth of work from what is left, when there is enough.
    const auto affordable = [&](double frames) {
        if (frames * cost > work_left)
            return false;
        work_left -= frames * cost;
        return true;
    };
    // A prewarm feeds whole blocks: up to one block (4096 frames when never sized) past its count.
    const auto prewarm_frames = [&] {
        return static_cast<double>(model.PrewarmSampleCount())
               + std::max(model.max_buffer_size, 4096);
    };
    const auto reset = [&](double rate, int frames) {
        refusal_allowed([&] {
            model.SetPrewarmOnReset(choices.ConsumeBool() && affordable(prewarm_frames()));
            model.Reset(rate, frames);
        });
    };

    reset(choices.PickValueInArray({48000.0, 44100.0, 96000.0, 8000.0}), pick_block(choices));
    const int steps = choices.ConsumeIntegralInRange(1, 10);
    for (int step = 0; step < steps; ++step)
    {
        const int announced = std::max(model.max_buffer_size, 0);
        switch (choices.ConsumeIntegralInRange(0, 7))
        {
        case 0:
            reset(choices.PickValueInArray({48000.0, 44100.0, 192000.0, 1.0}), pick_block(choices));
            break;
        case 1:
            refusal_allowed([&] { model.SetMaxBufferSize(pick_block(choices)); });
            break;
        case 2:
            if (affordable(prewarm_frames()))
                refusal_allowed([&] { model.Prewarm(); });
            break;
        case 3:
            // A narrower model is built, reset and (by the flag) prewarmed here.
            if (slimmable != nullptr && affordable(prewarm_frames()))
                refusal_allowed([&] {
                    slimmable->SelectWidth(choices.ConsumeFloatingPointInRange(-0.5, 1.5));
                });
            break;
        default:
        {
            // Empty, single, odd, announced and over-announced blocks.
            const int frames = choices.PickValueInArray(
                {0, 1, 3, 17, announced, announced + 1, 2 * announced + 3, 4096});
            if (!affordable(frames))
                break;
            Block input(model.in_channels, frames, 0.25);
            Block output(model.out_channels, frames, 0.0);
            refusal_allowed([&] { model.Process(input.get(), output.get(), frames); });
            break;
        }
        }
    }
}
} // namespace model_fuzz

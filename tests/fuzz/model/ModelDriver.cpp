#include "tests/fuzz/model/ModelDriver.h"

#include "model_engine/dsp/SlimmableModel.h"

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
    double work_left = work_limit;
    // Takes frames' worth of work from what is left, when there is enough. The model's size is
    // read each time: a Reset at another rate resizes a Linear model's responses.
    const auto affordable = [&](double frames) {
        const double work = frames * size_of(model);
        if (work > work_left)
            return false;
        work_left -= work;
        return true;
    };
    // A prewarm feeds whole blocks: up to one block (4096 frames when never sized) past its count.
    const auto prewarm_frames = [&] {
        return static_cast<double>(model.PrewarmSampleCount())
               + std::max(model.max_buffer_size, 4096);
    };
    // A Reset touches all of the state (and may resample a Linear model's responses to a longer
    // length): it costs a frame's worth before, and again at the size it leaves. False when the
    // drive must end.
    const auto reset = [&](double rate, int frames) {
        if (!affordable(1.0))
            return false;
        refusal_allowed([&] {
            model.SetPrewarmOnReset(choices.ConsumeBool() && affordable(prewarm_frames()));
            model.Reset(rate, frames);
        });
        return affordable(1.0);
    };

    // Mostly the model's own rate, when it has one: another rate makes a Linear model resample its
    // responses, to as long as the budget allows, which costs its own time.
    const double first_rate =
        model.expected_sample_rate > 0.0 && choices.ConsumeIntegralInRange(0, 3) != 0
            ? model.expected_sample_rate
            : choices.PickValueInArray({48000.0, 44100.0, 96000.0, 8000.0});
    if (!reset(first_rate, pick_block(choices)))
        return;
    const int steps = choices.ConsumeIntegralInRange(1, 10);
    for (int step = 0; step < steps; ++step)
    {
        const int announced = std::max(model.max_buffer_size, 0);
        switch (choices.ConsumeIntegralInRange(0, 7))
        {
        case 0:
            if (!reset(choices.PickValueInArray({48000.0, 44100.0, 192000.0, 1.0}),
                       pick_block(choices)))
                return;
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

#pragma once

#include "model_engine/dsp/DSP.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace model_fuzz
{
/** Runs a built model through the calls its owner may make, in an order the bytes choose: a first
    Reset (for 0 frames too), then Process with empty, single, odd, announced and over-announced
    blocks, Resets at other rates and sizes, SetMaxBufferSize, Prewarm and, on slimmable models,
    SelectWidth. A refusal by exception is fine; the sanitizers and libFuzzer's limits catch the
    rest. Prewarms and blocks whose work (frames times the model's state, as a measure of its
    size) would outlast the fuzzer's patience are skipped, so that a slow run means a fault. */
void drive_model(neural::DSP& model, FuzzedDataProvider& choices);
} // namespace model_fuzz

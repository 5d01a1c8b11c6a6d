#pragma once

#include "tests/differential/Random.h"

#include <vector>

namespace differential
{
/** The kinds of input one run (a Reset and the blocks after it) feeds a model. */
enum class InputKind
{
    silence,
    audio,
    /** Audio at +-1e3 and beyond, clipped square stretches included. */
    loud,
    /** Magnitudes spread evenly over the decades from 1e-9 to 1e3, either sign. */
    wide,
    /** Single-precision denormals, double-only denormals (0 in single precision), signed zeros. */
    denormal,
    /** Quiet audio broken by silence and by lone spikes up to +-1e3. */
    bursts,
    /** Audio with +-infinity here and there. */
    infinite,
    /** Audio with NaN here and there. */
    not_a_number,
};

const char* name(InputKind kind);
bool is_non_finite(InputKind kind);

/** channels x frames samples of the kind. */
std::vector<std::vector<double>>
make_input(InputKind kind, int channels, int frames, Random& random);

/** Block sizes adding up to frames: single frames, whole max_block blocks, empty blocks (which
    must change nothing) and everything between. */
std::vector<int> split_into_blocks(int frames, int max_block, Random& random);
} // namespace differential

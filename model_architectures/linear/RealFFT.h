#pragma once

#include "model_engine/simd/AlignedFloats.h"

namespace neural::linear
{
/** The discrete Fourier transform of L = 2N real values (L a power of two, at least 2), as its
    N + 1 bins X[0 .. N] held split: real parts in one array, imaginary parts in another.

    Forward packs the even and odd samples into N complex values, transforms those with a
    radix-2 Stockham scheme (each pass reads two contiguous halves and writes in order, so nothing
    is bit-reversed and every pass runs on whole registers), and separates the two real spectra.
    Inverse runs the same steps backwards, with the complex transform's inverse taken from the
    forward one by exchanging real and imaginary parts; it leaves out the 1 / L, so
    Inverse(Forward(x)) = L x. Neither allocates: the scratch is sized at construction. */
class RealFFT
{
public:
    /** Twiddle tables and scratch for length L. Allocates. [message thread] */
    explicit RealFFT(int length);

    int Length() const noexcept { return 2 * half; }
    /** N + 1. */
    int Bins() const noexcept { return half + 1; }

    /** X[k] = sum over n of input[n] e^(-2 pi i k n / L), for k = 0 .. N. [audio thread] */
    void Forward(const float* input, float* re, float* im) noexcept;
    /** output[n] = sum over k of X[k] e^(2 pi i k n / L) over the whole conjugate-symmetric
        spectrum, from X[0 .. N] (the imaginary parts of X[0] and X[N] are taken as 0). Writes L
        floats. [audio thread] */
    void Inverse(const float* re, const float* im, float* output) noexcept;

private:
    struct Complex
    {
        const float* re;
        const float* im;
    };
    /** The N-point complex transform of the work arrays, passes alternating between the work and
        the scratch arrays; the result lies in one of them. */
    Complex Transform() noexcept;

    int half;
    /** e^(-2 pi i k / N) for k < N / 2, then for the passes that mix lanes within a register, the
        same per element of the pass. */
    simd::AlignedFloats twiddle_re;
    simd::AlignedFloats twiddle_im;
    /** e^(-pi i k / N) for k < N, halved: the weights that separate the two real spectra. */
    simd::AlignedFloats split_re;
    simd::AlignedFloats split_im;
    simd::AlignedFloats work_re;
    simd::AlignedFloats work_im;
    simd::AlignedFloats scratch_re;
    simd::AlignedFloats scratch_im;
};
} // namespace neural::linear

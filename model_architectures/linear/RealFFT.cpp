#include "model_architectures/linear/RealFFT.h"

#include "model_engine/layers/MultiplyAdd.h"
#include "model_engine/simd/FloatPack.h"

#include <cmath>
#include <utility>

namespace neural::linear
{
using simd::FloatPack;

namespace
{
constexpr int lanes = FloatPack::size;
constexpr double pi = 3.14159265358979323846;

/** The strides below a register's width whose passes interleave sums and differences within the
    register: 1, 2 and, with eight lanes, 4. */
constexpr int narrow_strides = lanes == 8 ? 3 : 2;

/** The buffers and shape of one radix-2 pass: x in, y out (real and imaginary parts apart), w the
    twiddles, over half_size butterflies of the given stride. */
struct Pass
{
    const float* xr;
    const float* xi;
    float* yr;
    float* yi;
    const float* wr;
    const float* wi;
    int half_size;
    int stride;
};

/** One pass of stride s < lanes on whole registers: y[i + p s] = a + b and
    y[i + p s + s] = (a - b) w for i = p s + q, with a = x[i], b = x[i + N / 2] and the pass's
    twiddle w per element. The outputs of a register of i interleave in chunks of s. */
template <int Stride>
void narrow_pass(Pass pass) noexcept
{
    for (int i = 0; i < pass.half_size; i += lanes)
    {
        const FloatPack ar = FloatPack::load(pass.xr + i);
        const FloatPack ai = FloatPack::load(pass.xi + i);
        const FloatPack br = FloatPack::load(pass.xr + i + pass.half_size);
        const FloatPack bi = FloatPack::load(pass.xi + i + pass.half_size);
        const FloatPack dr = ar - br;
        const FloatPack di = ai - bi;
        const FloatPack cr = FloatPack::load(pass.wr + i);
        const FloatPack ci = FloatPack::load(pass.wi + i);
        const FloatPack er = negative_multiply_add(di, ci, dr * cr);
        const FloatPack ei = multiply_add(dr, ci, di * cr);
        FloatPack low;
        FloatPack high;
        simd::interleave<Stride>(ar + br, er, low, high);
        low.store(pass.yr + 2 * i);
        high.store(pass.yr + 2 * i + lanes);
        simd::interleave<Stride>(ai + bi, ei, low, high);
        low.store(pass.yi + 2 * i);
        high.store(pass.yi + 2 * i + lanes);
    }
}

/** One pass of stride s >= lanes: the twiddle is the same along each run of s elements. */
void wide_pass(Pass pass) noexcept
{
    for (int p = 0; p * pass.stride < pass.half_size; ++p)
    {
        const FloatPack cr = FloatPack::broadcast(pass.wr[p * pass.stride]);
        const FloatPack ci = FloatPack::broadcast(pass.wi[p * pass.stride]);
        const int first = p * pass.stride;
        for (int i = first; i < first + pass.stride; i += lanes)
        {
            const FloatPack ar = FloatPack::load(pass.xr + i);
            const FloatPack ai = FloatPack::load(pass.xi + i);
            const FloatPack br = FloatPack::load(pass.xr + i + pass.half_size);
            const FloatPack bi = FloatPack::load(pass.xi + i + pass.half_size);
            (ar + br).store(pass.yr + i + first);
            (ai + bi).store(pass.yi + i + first);
            const FloatPack dr = ar - br;
            const FloatPack di = ai - bi;
            negative_multiply_add(di, ci, dr * cr).store(pass.yr + i + first + pass.stride);
            multiply_add(dr, ci, di * cr).store(pass.yi + i + first + pass.stride);
        }
    }
}

/** Any pass, one element at a time, for transforms shorter than two registers. */
void scalar_pass(Pass pass) noexcept
{
    for (int i = 0; i < pass.half_size; ++i)
    {
        const int q = i % pass.stride;
        const int p = i / pass.stride;
        const float dr = pass.xr[i] - pass.xr[i + pass.half_size];
        const float di = pass.xi[i] - pass.xi[i + pass.half_size];
        const float cr = pass.wr[p * pass.stride];
        const float ci = pass.wi[p * pass.stride];
        pass.yr[i + p * pass.stride] = pass.xr[i] + pass.xr[i + pass.half_size];
        pass.yi[i + p * pass.stride] = pass.xi[i] + pass.xi[i + pass.half_size];
        pass.yr[q + (2 * p + 1) * pass.stride] = multiply_add(-di, ci, dr * cr);
        pass.yi[q + (2 * p + 1) * pass.stride] = multiply_add(dr, ci, di * cr);
    }
}
} // namespace

RealFFT::RealFFT(int length)
    : half(length / 2)
{
    const auto n = static_cast<std::size_t>(half);
    const std::size_t quarter = n / 2;
    // The whole-transform table, then one per narrow stride above 1.
    twiddle_re.assign(quarter * narrow_strides + 1, 0.0f);
    twiddle_im.assign(quarter * narrow_strides + 1, 0.0f);
    for (std::size_t k = 0; k < quarter; ++k)
    {
        twiddle_re[k] = static_cast<float>(std::cos(2.0 * pi * static_cast<double>(k) / half));
        twiddle_im[k] = static_cast<float>(-std::sin(2.0 * pi * static_cast<double>(k) / half));
    }
    for (int s = 1; s < narrow_strides; ++s)
    {
        const std::size_t stride = std::size_t{1} << s;
        for (std::size_t i = 0; i < quarter; ++i)
        {
            twiddle_re[quarter * s + i] = twiddle_re[i - i % stride];
            twiddle_im[quarter * s + i] = twiddle_im[i - i % stride];
        }
    }
    split_re.assign(n + 1, 0.0f);
    split_im.assign(n + 1, 0.0f);
    for (std::size_t k = 0; k < n; ++k)
    {
        split_re[k] = static_cast<float>(std::cos(pi * static_cast<double>(k) / half));
        split_im[k] = static_cast<float>(-std::sin(pi * static_cast<double>(k) / half));
    }
    // One register of slack: the split steps read a register ending at index N.
    work_re.assign(n + lanes, 0.0f);
    work_im.assign(n + lanes, 0.0f);
    scratch_re.assign(n + lanes, 0.0f);
    scratch_im.assign(n + lanes, 0.0f);
}

RealFFT::Complex RealFFT::Transform() noexcept
{
    float* xr = work_re.data();
    float* xi = work_im.data();
    float* yr = scratch_re.data();
    float* yi = scratch_im.data();
    const int half_size = half / 2;
    const std::size_t quarter = static_cast<std::size_t>(half_size);
    for (int stride = 1; stride < half; stride *= 2)
    {
        // Narrow passes of stride 2 and 4 read twiddle tables of their own, laid out per element.
        const bool narrow = half_size >= lanes && stride < lanes;
        const std::size_t table = narrow && stride > 1 ? quarter * (stride == 2 ? 1 : 2) : 0;
        const Pass pass{xr,
                        xi,
                        yr,
                        yi,
                        twiddle_re.data() + table,
                        twiddle_im.data() + table,
                        half_size,
                        stride};
        if (half_size < lanes)
            scalar_pass(pass);
        else if (stride >= lanes)
            wide_pass(pass);
        else if (stride == 1)
            narrow_pass<1>(pass);
        else if (stride == 2)
            narrow_pass<2>(pass);
        else
            narrow_pass<lanes == 8 ? 4 : 2>(pass);
        std::swap(xr, yr);
        std::swap(xi, yi);
    }
    return {xr, xi};
}

void RealFFT::Forward(const float* input, float* re, float* im) noexcept
{
    const int n = half;
    // z[m] = x[2m] + i x[2m + 1].
    int m = 0;
    for (; m + lanes <= n; m += lanes)
    {
        FloatPack even;
        FloatPack odd;
        simd::deinterleave(
            FloatPack::load(input + 2 * m), FloatPack::load(input + 2 * m + lanes), even, odd);
        even.store(work_re.data() + m);
        odd.store(work_im.data() + m);
    }
    for (; m < n; ++m)
    {
        work_re[static_cast<std::size_t>(m)] = input[2 * m];
        work_im[static_cast<std::size_t>(m)] = input[2 * m + 1];
    }
    const Complex z = Transform();

    // X[k] = E + e^(-pi i k / N) O with E = (Z[k] + conj Z[N - k]) / 2 the even samples' spectrum
    // and O = (Z[k] - conj Z[N - k]) / 2i the odd ones'.
    re[0] = z.re[0] + z.im[0];
    im[0] = 0.0f;
    re[n] = z.re[0] - z.im[0];
    im[n] = 0.0f;
    const FloatPack one_half = FloatPack::broadcast(0.5f);
    int k = 1;
    for (; k + lanes <= n; k += lanes)
    {
        const FloatPack ar = FloatPack::load(z.re + k);
        const FloatPack ai = FloatPack::load(z.im + k);
        // Z[N - k] for the register's k, read backwards; the conjugate's sign is folded below.
        const FloatPack br = simd::reverse(FloatPack::load(z.re + n - k - lanes + 1));
        const FloatPack bi = simd::reverse(FloatPack::load(z.im + n - k - lanes + 1));
        const FloatPack wr = FloatPack::load(split_re.data() + k);
        const FloatPack wi = FloatPack::load(split_im.data() + k);
        const FloatPack dr = ar - br;
        const FloatPack di = ai + bi;
        (one_half * multiply_add(wr, di, multiply_add(wi, dr, ar + br))).store(re + k);
        (one_half * multiply_add(wi, di, negative_multiply_add(wr, dr, ai - bi))).store(im + k);
    }
    for (; k < n; ++k)
    {
        const float ar = z.re[k];
        const float ai = z.im[k];
        const float br = z.re[n - k];
        const float bi = z.im[n - k];
        const float wr = split_re[static_cast<std::size_t>(k)];
        const float wi = split_im[static_cast<std::size_t>(k)];
        re[k] = 0.5f * multiply_add(wr, ai + bi, multiply_add(wi, ar - br, ar + br));
        im[k] = 0.5f * multiply_add(wi, ai + bi, multiply_add(-wr, ar - br, ai - bi));
    }
}

void RealFFT::Inverse(const float* re, const float* im, float* output) noexcept
{
    const int n = half;
    // Z[k] = E + i O with E = X[k] + conj X[N - k] and O = (X[k] - conj X[N - k]) e^(pi i k / N),
    // stored with real and imaginary parts exchanged: the forward transform of the exchanged
    // values, exchanged back, is the inverse transform.
    int k = 0;
    for (; k + lanes <= n; k += lanes)
    {
        const FloatPack ar = FloatPack::load(re + k);
        const FloatPack ai = FloatPack::load(im + k);
        const FloatPack br = simd::reverse(FloatPack::load(re + n - k - lanes + 1));
        const FloatPack bi = simd::reverse(FloatPack::load(im + n - k - lanes + 1));
        const FloatPack wr = FloatPack::load(split_re.data() + k);
        const FloatPack wi = FloatPack::load(split_im.data() + k);
        const FloatPack dr = ar - br;
        const FloatPack di = ai + bi;
        // Real part (Z's real part, stored as the imaginary one).
        negative_multiply_add(di, wr, multiply_add(dr, wi, ar + br)).store(work_im.data() + k);
        multiply_add(dr, wr, multiply_add(di, wi, ai - bi)).store(work_re.data() + k);
    }
    for (; k < n; ++k)
    {
        const float ar = re[k];
        const float ai = im[k];
        const float br = re[n - k];
        const float bi = im[n - k];
        const float wr = split_re[static_cast<std::size_t>(k)];
        const float wi = split_im[static_cast<std::size_t>(k)];
        work_im[static_cast<std::size_t>(k)] =
            multiply_add(-(ai + bi), wr, multiply_add(ar - br, wi, ar + br));
        work_re[static_cast<std::size_t>(k)] =
            multiply_add(ar - br, wr, multiply_add(ai + bi, wi, ai - bi));
    }
    const Complex z = Transform();

    // x[2m] + i x[2m + 1] = z[m], whose parts are exchanged in the result.
    int m = 0;
    for (; m + lanes <= n; m += lanes)
    {
        FloatPack low;
        FloatPack high;
        simd::interleave<1>(FloatPack::load(z.im + m), FloatPack::load(z.re + m), low, high);
        low.store(output + 2 * m);
        high.store(output + 2 * m + lanes);
    }
    for (; m < n; ++m)
    {
        output[2 * m] = z.im[m];
        output[2 * m + 1] = z.re[m];
    }
}
} // namespace neural::linear

// Radix-2 decimation-in-time FFT: bit-reversal permutation, then butterfly
// stages of length 2, 4, ... n reading the twiddle table with a stride.
// Single precision throughout; the angles are formed in double and rounded
// once so that every plan of a given length holds the same table.
// Here the scalar butterflies and four to an SSE2 register; FftAvx2.cpp has
// the eight-lane kernel that the AVX2 path takes for the lengths it fits.
#include "engine/body/Fft.h"

#include "engine/EngineConstants.h"

#include <emmintrin.h>

#include <cmath>

namespace corvane
{
void prepareFft (FftPlan& plan, int32_t n)
{
    // A length that is not a power of two would make the butterflies run past
    // the array; such a plan is left empty and transforms nothing.
    if (n < 1 || (n & (n - 1)) != 0)
        n = 0;

    plan.size = n;

    int32_t bits = 0;
    while (bits < 30 && (int32_t (1) << (bits + 1)) <= n)
        ++bits;

    plan.bitReverse.assign (static_cast<size_t> (n), 0);
    for (int32_t i = 0; i < n; ++i)
    {
        int32_t reversed = 0;
        for (int32_t m = 0; m < bits; ++m)
            if ((i >> m) & 1)
                reversed |= int32_t (1) << (bits - 1 - m);
        plan.bitReverse[static_cast<size_t> (i)] = reversed;
    }

    plan.twiddles.assign (static_cast<size_t> (n / 2), {});
    for (int32_t k = 0; k < n / 2; ++k)
    {
        const float angle = static_cast<float> (k * -twoPi / n);
        plan.twiddles[static_cast<size_t> (k)] = { std::cos (angle), std::sin (angle) };
    }
}

namespace
{
// Chosen once at load time, so the audio thread's transforms take no guard.
const VectorPath hostPath = detectVectorPath();

// One butterfly: bottom times its twiddle (wr, wi) leaves top and bottom as their sum and difference.
void butterfly (std::complex<float>& top, std::complex<float>& bottom, float wr, float wi)
{
    // Written out: std::complex's operator* adds NaN recovery we do not need.
    const float tr = bottom.real() * wr - bottom.imag() * wi;
    const float ti = bottom.real() * wi + bottom.imag() * wr;

    bottom = { top.real() - tr, top.imag() - ti };
    top = { top.real() + tr, top.imag() + ti };
}

// Four neighbouring butterflies of a stage at once: the same products and
// sums in the lanes of SSE2 registers, real and imaginary parts apart.
void fourButterflies (std::complex<float>* top, std::complex<float>* bottom, const float* wr, const float* wi)
{
    float* const topFloats = reinterpret_cast<float*> (top);
    float* const bottomFloats = reinterpret_cast<float*> (bottom);
    const __m128 topLow = _mm_loadu_ps (topFloats);
    const __m128 topHigh = _mm_loadu_ps (topFloats + 4);
    const __m128 bottomLow = _mm_loadu_ps (bottomFloats);
    const __m128 bottomHigh = _mm_loadu_ps (bottomFloats + 4);
    const __m128 topRe = _mm_shuffle_ps (topLow, topHigh, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 topIm = _mm_shuffle_ps (topLow, topHigh, _MM_SHUFFLE (3, 1, 3, 1));
    const __m128 bottomRe = _mm_shuffle_ps (bottomLow, bottomHigh, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 bottomIm = _mm_shuffle_ps (bottomLow, bottomHigh, _MM_SHUFFLE (3, 1, 3, 1));
    const __m128 twRe = _mm_loadu_ps (wr);
    const __m128 twIm = _mm_loadu_ps (wi);

    const __m128 tr = _mm_sub_ps (_mm_mul_ps (bottomRe, twRe), _mm_mul_ps (bottomIm, twIm));
    const __m128 ti = _mm_add_ps (_mm_mul_ps (bottomRe, twIm), _mm_mul_ps (bottomIm, twRe));
    const __m128 newBottomRe = _mm_sub_ps (topRe, tr);
    const __m128 newBottomIm = _mm_sub_ps (topIm, ti);
    const __m128 newTopRe = _mm_add_ps (topRe, tr);
    const __m128 newTopIm = _mm_add_ps (topIm, ti);

    _mm_storeu_ps (bottomFloats, _mm_unpacklo_ps (newBottomRe, newBottomIm));
    _mm_storeu_ps (bottomFloats + 4, _mm_unpackhi_ps (newBottomRe, newBottomIm));
    _mm_storeu_ps (topFloats, _mm_unpacklo_ps (newTopRe, newTopIm));
    _mm_storeu_ps (topFloats + 4, _mm_unpackhi_ps (newTopRe, newTopIm));
}
} // namespace

void fftTransform (const FftPlan& plan, std::complex<float>* data, bool inverse)
{
    fftTransformOn (hostPath, plan, data, inverse);
}

void fftTransformOn (VectorPath path, const FftPlan& plan, std::complex<float>* data, bool inverse)
{
    const int32_t n = plan.size;
    if (runsAvx2 (path) && n >= minAvx2FftSize && n <= maxAvx2FftSize)
    {
        fftTransformAvx2 (plan, data, inverse);
        return;
    }

    const int32_t* reverse = plan.bitReverse.data();
    const std::complex<float>* twiddles = plan.twiddles.data();

    for (int32_t i = 0; i < n; ++i)
        if (i < reverse[i])
            std::swap (data[i], data[reverse[i]]);

    // The conjugate of a twiddle only flips the sign of its sine.
    const float sineSign = inverse ? -1.0f : 1.0f;

    for (int32_t length = 2; length <= n; length *= 2)
    {
        const int32_t half = length / 2;
        const int32_t stride = n / length;

        if (path == VectorPath::scalar || half % 4 != 0)
        {
            for (int32_t j = 0; j < half; ++j)
            {
                const float wr = twiddles[j * stride].real();
                const float wi = sineSign * twiddles[j * stride].imag();
                for (int32_t start = 0; start < n; start += length)
                    butterfly (data[start + j], data[start + j + half], wr, wi);
            }
            continue;
        }

        for (int32_t j = 0; j < half; j += 4)
        {
            // the stage's twiddles for these four butterflies, shared by every group
            float wr[4];
            float wi[4];
            for (int32_t k = 0; k < 4; ++k)
            {
                const std::complex<float> w = twiddles[(j + k) * stride];
                wr[k] = w.real();
                wi[k] = sineSign * w.imag();
            }
            for (int32_t start = 0; start < n; start += length)
                fourButterflies (data + start + j, data + start + j + half, wr, wi);
        }
    }
}
} // namespace corvane

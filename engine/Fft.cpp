// Radix-2 decimation-in-time FFT: bit-reversal permutation, then butterfly
// stages of length 2, 4, ... n reading the twiddle table with a stride.
// Single precision throughout; the angles are formed in double and rounded
// once so that every plan of a given length holds the same table.
#include "engine/Fft.h"

#include "engine/EngineConstants.h"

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

void fftTransform (const FftPlan& plan, std::complex<float>* data, bool inverse)
{
    const int32_t n = plan.size;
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

        for (int32_t start = 0; start < n; start += length)
        {
            for (int32_t j = 0; j < half; ++j)
            {
                const std::complex<float> w = twiddles[j * stride];
                const float wr = w.real();
                const float wi = sineSign * w.imag();

                std::complex<float>& top = data[start + j];
                std::complex<float>& bottom = data[start + j + half];

                // Written out: std::complex's operator* adds NaN recovery we do not need.
                const float tr = bottom.real() * wr - bottom.imag() * wi;
                const float ti = bottom.real() * wi + bottom.imag() * wr;

                bottom = { top.real() - tr, top.imag() - ti };
                top = { top.real() + tr, top.imag() + ti };
            }
        }
    }
}
} // namespace corvane

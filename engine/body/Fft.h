// Radix-2 complex FFT in single precision, decimation in time.
// A plan holds the bit-reversal permutation and the n/2 twiddle factors for
// one power-of-two length; the transform runs in place and never scales, so
// an inverse followed by a multiply by 1/n undoes a forward transform.
// The body convolvers use 512-point plans on the audio thread; the body
// response synthesis uses larger ones while the engine is prepared.
// Every vector path runs the scalar butterflies, stage by stage, so all of
// them give the same bits.
#pragma once

#include "engine/lanes/VectorPath.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace corvane
{
struct FftPlan
{
    int32_t size = 0;                           // transform length n, a power of two
    std::vector<int32_t> bitReverse;            // n entries
    std::vector<std::complex<float>> twiddles;  // n/2 entries, e^(-2 pi i k / n)
};

/** Sizes the plan for a power-of-two length n and fills its tables; any other n gives an empty plan. */
void prepareFft (FftPlan& plan, int32_t n);

/** Transforms plan.size complex values in place; inverse uses conjugate twiddles, neither scales. */
void fftTransform (const FftPlan& plan, std::complex<float>* data, bool inverse);

/** fftTransform on the given path; every path gives the same bits. */
void fftTransformOn (VectorPath path, const FftPlan& plan, std::complex<float>* data, bool inverse);

/** The lengths the eight-lane kernel takes: it works on copies on the stack. */
constexpr int32_t minAvx2FftSize = 64;
constexpr int32_t maxAvx2FftSize = 1024;

/** The eight-lane kernel behind fftTransformOn, for processors with AVX2 and lengths
    minAvx2FftSize to maxAvx2FftSize. */
void fftTransformAvx2 (const FftPlan& plan, std::complex<float>* data, bool inverse);
} // namespace corvane

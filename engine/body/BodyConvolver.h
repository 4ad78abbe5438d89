// Zero-latency convolution of one input with two impulse responses at once,
// the instrument body's stereo resonance of one string side.
// Taps 0..255 are convolved directly at every sample; the taps from 256 on
// are split into 256-tap partitions and convolved by uniformly partitioned
// overlap-save with 512-point transforms once per 256-sample block. A block's
// partitioned result is played during the next block, which is exactly the
// 256-sample delay those taps carry, so the sum equals the full convolution.
//
// Inputs and responses are real, so each 512-point spectrum is determined by
// its bins 0..256. Those are the bins kept: partitions, frames and
// accumulators hold spectrumBins (engine/body/PartitionSums.h) reals followed by
// as many imaginary parts.
#pragma once

#include "engine/body/Fft.h"
#include "engine/EngineConstants.h"
#include "engine/lanes/VectorPath.h"

#include <complex>
#include <cstdint>
#include <vector>

namespace corvane
{
struct BodyConvolver
{
    FftPlan fft;                                    // 512 points once built
    int32_t partitionCount = 1;                     // P: partitions covering the longer response
    int32_t blockPos = 0;                           // 0..255 within the current block
    int32_t historyPos = 0;                         // 0..255, write position of inputHistory
    int32_t currentSlot = 0;                        // 0..P-1, slot of the newest frame spectrum
    std::vector<float> headA;                       // 256 taps 0..255 of response A
    std::vector<float> headB;                       // 256 taps 0..255 of response B
    std::vector<float> tailA;                       // 256 partitioned outputs of A for this block
    std::vector<float> tailB;                       // 256 partitioned outputs of B for this block
    std::vector<float> inputHistory;                // 512: last 256 inputs stored twice
    std::vector<float> inputBlock;                  // 256 inputs of the block being collected
    std::vector<float> previousBlock;               // 256 inputs of the previous block
    std::vector<float> partitionsA;                 // P kept spectra of A's partitions (slot 0 unused)
    std::vector<float> partitionsB;                 // P kept spectra of B's partitions (slot 0 unused)
    std::vector<float> inputSpectra;                // P kept spectra: the ring of input frames
    std::vector<float> accumulator;                 // a kept spectrum: the next tail of A, summed through the block
    std::vector<float> accumulatorB;                // the same for B
    std::vector<float> nextAccumulator;             // the tail of A after that, partly summed
    std::vector<float> nextAccumulatorB;            // the same for B
    std::vector<std::complex<float>> transformBuffer; // 512 bins: where each transform runs
    int32_t nextPartition = 2;                      // first partition not yet considered for the next tails
    int32_t pairParity = 0;                         // partitions 3 and up of this parity are summed this block
    int64_t quietSamples = 0;                       // zero inputs in a row; see quietLength
};

/** Zero inputs in a row after which every buffer and spectrum of the convolver holds only zeros. */
int64_t quietLength (const BodyConvolver& conv);

/** Sets the convolver up from scratch for responses A and B (any lengths); the responses are copied. */
void buildBodyConvolver (BodyConvolver& conv,
                         const float* responseA, int32_t lengthA,
                         const float* responseB, int32_t lengthB);

/** Convolves one input sample, writing response A's and response B's outputs; never allocates. */
void convolveSample (BodyConvolver& conv, float input, float& outA, float& outB);

/** True when the convolver holds only zeros: zero inputs then give zero outputs. */
bool convolverIsQuiet (const BodyConvolver& conv);

/** Convolves up to maxRenderBlock samples: the same outputs as convolveSample on each in turn,
    the direct heads summed on the given path (every path gives the same samples).
    Once the convolver holds only zeros, zero inputs cost no more than moving its positions on. */
void convolveBlockOn (VectorPath path, BodyConvolver& conv, const float* input, float* outA, float* outB, int32_t n);

/** Returns the running state to silence; the responses and the plan stay. */
void clearBodyConvolver (BodyConvolver& conv);
} // namespace corvane

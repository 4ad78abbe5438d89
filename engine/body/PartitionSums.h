// The body convolver's partition products: groups of partitions, each with
// the frame spectrum it meets (and, paired, the frame one block newer),
// multiplied bin by bin and added into the convolver's accumulators for both
// of its responses. Only bins 0..256 are kept and summed: inputs and
// responses are real, so the upper half of every spectrum mirrors the lower.
#pragma once

#include "engine/lanes/VectorPath.h"

#include <cstdint>

namespace corvane
{
/** Samples per partition; a partition's spectra have twice as many bins. */
constexpr int32_t partitionLength = 256;

/** Bins 0..256 rounded up to whole registers of the widest path. A kept spectrum is this many real
    parts followed by as many imaginary ones, so that a register holds one part of consecutive bins;
    the bins past 256 stay zero. */
constexpr int32_t spectrumBins = 272;
static_assert (spectrumBins > partitionLength && spectrumBins % 16 == 0);

/** Up to this many partitions are summed in one pass over the bins, so that the accumulators are
    loaded and stored once for all of them. Two, paired, are eight spectra streaming from memory at
    once, which the processor's prefetchers follow better than more. */
constexpr int32_t partitionGroupSize = 2;

/** What a group adds into, kept spectra: this block's sums for responses A and B and, for a paired
    group, the next block's. */
struct Accumulators
{
    float* a;
    float* b;
    float* nextA;
    float* nextB;
};

/** Partitions summed together, in the order of their numbers, each with the frame it meets for this
    block's sums and, when the group is paired, the frame one block newer, which it meets for the next
    block's. Every pointer is to a kept spectrum. */
struct PartitionGroup
{
    const float* frame[partitionGroupSize];
    const float* nextFrame[partitionGroupSize];
    const float* partA[partitionGroupSize];
    const float* partB[partitionGroupSize];
    int32_t count = 0;
};

/** Adds the group's products into the accumulators, bin by bin, each accumulator taking the group's
    partitions one after another; every path gives the same sums. */
void sumPartitions (VectorPath path, const Accumulators& acc, const PartitionGroup& group, bool paired);

/** The kernels behind sumPartitions, for processors with AVX2 and with AVX-512. */
void sumPartitionsAvx2 (const Accumulators& acc, const PartitionGroup& group, bool paired);
void sumPartitionsAvx512 (const Accumulators& acc, const PartitionGroup& group, bool paired);
} // namespace corvane

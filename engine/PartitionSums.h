// The body convolver's partition products: groups of partitions, each with
// the frame spectrum it meets (and, paired, the frame one block newer),
// multiplied bin by bin and added into the convolver's accumulators for both
// of its responses. Only bins 0..256 are summed: inputs and responses are
// real, so the upper half of every spectrum mirrors the lower.
#pragma once

#include "engine/VectorPath.h"

#include <cstdint>

namespace corvane
{
/** Samples per partition; a partition's spectra have twice as many bins. */
constexpr int32_t partitionLength = 256;

/** Up to this many partitions are summed in one pass over the bins, so that the accumulators are
    loaded and stored once for all of them. Two, paired, are eight spectra streaming from memory at
    once, which the processor's prefetchers follow better than more. */
constexpr int32_t partitionGroupSize = 2;

/** What a group adds into: this block's sums for responses A and B and, for a paired group, the next block's. */
struct Accumulators
{
    float* a;
    float* b;
    float* nextA;
    float* nextB;
};

/** Partitions summed together, in the order of their numbers, each with the frame it meets for this
    block's sums and, when the group is paired, the frame one block newer, which it meets for the next
    block's. Interleaved complex spectra, as float pairs. */
struct PartitionGroup
{
    const float* frame[partitionGroupSize];
    const float* nextFrame[partitionGroupSize];
    const float* partA[partitionGroupSize];
    const float* partB[partitionGroupSize];
    int32_t count = 0;
};

/** Whole registers of bins are summed, up to one register past bin 255 (eight bins on the widest
    path): the accumulators' bins up to this one are written. */
constexpr int32_t summedBinsAtMost = partitionLength + 8;

/** Adds the group's products into the accumulators, bin by bin, each accumulator taking the group's
    partitions one after another; every path gives the same sums. */
void sumPartitions (VectorPath path, const Accumulators& acc, const PartitionGroup& group, bool paired);

/** The kernels behind sumPartitions, for processors with AVX2 and with AVX-512. */
void sumPartitionsAvx2 (const Accumulators& acc, const PartitionGroup& group, bool paired);
void sumPartitionsAvx512 (const Accumulators& acc, const PartitionGroup& group, bool paired);
} // namespace corvane

// Zero-latency partitioned convolution: a 256-tap direct head per sample and
// 512-point overlap-save partitions once per 256 samples. Each frame spectrum
// is taken over the previous and the current block, so the second half of an
// inverse transform holds the linear convolution of the current block; the
// partition j meets the frame j - 1 blocks older than the newest, which gives
// taps 256j.. their delay of 256j samples once the result plays one block later.
//
// Every input and response is real, so each spectrum is conjugate-symmetric:
// bin 512 - k is the conjugate of bin k. Only bins 0..256 are kept and their
// products summed; the upper half of each accumulator is mirrored from the
// lower before its inverse transform, which halves the spectral work and the
// memory it streams. The result differs from summing all 512 bins only by
// rounding. Each transform runs in one 512-bin buffer, and the kept bins are
// copied out of it or into it.
//
// Only partition 1 needs the newest frame. Partitions 2 and up meet frames that
// exist a whole block earlier, so their products are summed a few at a time
// while the block is collected; the block boundary is left with one forward
// and two inverse transforms. Otherwise every 256th sample would carry all the
// spectral work at once, and a host running small blocks would miss its
// deadline on that block.
//
// The products are multiplied faster than their spectra arrive from memory.
// So from partition 3 on, each partition is read once for two blocks and
// meets both blocks' frames then, which saves a third of the reading; it
// changes the order of each tail's sum, and so its rounding, nothing else.
#include "engine/body/BodyConvolver.h"

#include "engine/body/PartitionSums.h"
#include "engine/lanes/VectorPath.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace corvane
{
namespace
{
// Chosen once at load time, so the audio thread takes no guard.
const VectorPath hostPath = detectVectorPath();

constexpr int32_t blockSize = partitionLength;
constexpr int32_t frameSize = 2 * blockSize;

void copyHead (std::vector<float>& head, const float* response, int32_t length)
{
    head.assign (blockSize, 0.0f);
    std::copy (response, response + std::min (length, blockSize), head.begin());
}

// Floats of one kept spectrum: the real parts of bins 0 .. spectrumBins - 1, then their imaginary parts.
constexpr int32_t keptSize = 2 * spectrumBins;

// The kept spectrum in slot `slot` of a ring or table of them.
const float* slotOf (const std::vector<float>& v, int32_t slot)
{
    return v.data() + slot * keptSize;
}

float* slotOf (std::vector<float>& v, int32_t slot)
{
    return v.data() + slot * keptSize;
}

// Copies bins 0..256 of a transform into a kept spectrum; its bins past 256 are left as they are.
void keepBins (const std::vector<std::complex<float>>& transform, float* kept)
{
    for (int32_t k = 0; k <= blockSize; ++k)
    {
        kept[k] = transform[static_cast<size_t> (k)].real();
        kept[spectrumBins + k] = transform[static_cast<size_t> (k)].imag();
    }
}

void fillPartitions (std::vector<float>& partitions, BodyConvolver& conv, const float* response, int32_t length)
{
    partitions.assign (static_cast<size_t> (conv.partitionCount * keptSize), 0.0f);

    // Slot 0 stays zero: taps 0..255 belong to the direct head.
    for (int32_t j = 1; j < conv.partitionCount; ++j)
    {
        const int32_t first = j * blockSize;
        const int32_t count = std::min (blockSize, length - first);

        std::fill (conv.transformBuffer.begin(), conv.transformBuffer.end(), std::complex<float> {});
        for (int32_t t = 0; t < count; ++t)
            conv.transformBuffer[static_cast<size_t> (t)] = { response[first + t], 0.0f };

        fftTransform (conv.fft, conv.transformBuffer.data(), false);
        keepBins (conv.transformBuffer, slotOf (partitions, j));
    }
}

// The four accumulators, for sizing and clearing them alike.
std::array<std::vector<float>*, 4> accumulatorVectors (BodyConvolver& conv)
{
    return { &conv.accumulator, &conv.accumulatorB, &conv.nextAccumulator, &conv.nextAccumulatorB };
}

Accumulators accumulatorsOf (BodyConvolver& conv)
{
    return { conv.accumulator.data(), conv.accumulatorB.data(), conv.nextAccumulator.data(), conv.nextAccumulatorB.data() };
}

// Adds partition j, meeting the frame at slot frameSlot (and, paired, the
// frame at nextFrameSlot), to a group.
void addToGroup (PartitionGroup& group, const BodyConvolver& conv, int32_t j, int32_t frameSlot, int32_t nextFrameSlot = 0)
{
    group.frame[group.count] = slotOf (conv.inputSpectra, frameSlot);
    group.nextFrame[group.count] = slotOf (conv.inputSpectra, nextFrameSlot);
    group.partA[group.count] = slotOf (conv.partitionsA, j);
    group.partB[group.count] = slotOf (conv.partitionsB, j);
    ++group.count;
}

// Sums partitions nextPartition .. upTo - 1 that fall to this block. Frames
// are counted from the one the block boundary will add: for this block's
// tails partition j meets the frame j - 2 slots before the newest there is
// now, and for the next block's tails the frame after that. Partition 2
// would meet the frame the boundary adds, so it is summed for this block
// alone; from partition 3 on, those of one parity are summed in one block
// for both tails and the others in the next, which reads each partition once
// for every two blocks.
void accumulateOlderPartitions (VectorPath path, BodyConvolver& conv, int32_t upTo)
{
    const int32_t count = conv.partitionCount;
    const Accumulators acc = accumulatorsOf (conv);
    if (conv.nextPartition == 2 && upTo > 2)
    {
        PartitionGroup group;
        addToGroup (group, conv, 2, conv.currentSlot);
        sumPartitions (path, acc, group, false);
        conv.nextPartition = 3;
    }
    while (conv.nextPartition < upTo)
    {
        PartitionGroup group;
        for (; group.count < partitionGroupSize && conv.nextPartition < upTo; ++conv.nextPartition)
        {
            const int32_t j = conv.nextPartition;
            if (j % 2 == conv.pairParity)
                addToGroup (group, conv, j, (conv.currentSlot + count - j + 2) % count, (conv.currentSlot + count - j + 3) % count);
        }
        if (group.count > 0)
            sumPartitions (path, acc, group, true);
    }
}

// Sums the older partitions due by the current position in the block: an
// even share of them with every sample, all by the end of the block.
void accumulateDuePartitions (VectorPath path, BodyConvolver& conv)
{
    const int32_t older = std::max (0, conv.partitionCount - 2);
    accumulateOlderPartitions (path, conv, 2 + older * conv.blockPos / blockSize);
}

// At a block boundary the next block's accumulators become the current ones
// (the finished ones, emptied, take their place) and the other parity's
// partitions fall due.
void passAccumulatorsOn (BodyConvolver& conv)
{
    std::swap (conv.accumulator, conv.nextAccumulator);
    std::swap (conv.accumulatorB, conv.nextAccumulatorB);
    conv.pairParity ^= 1;
    conv.nextPartition = 2;
}

// Turns a finished accumulator into a block of tail output and empties it for
// the next block. The bins above 256 are the conjugates of those below.
void finishTail (BodyConvolver& conv, std::vector<float>& acc, std::vector<float>& tail)
{
    std::vector<std::complex<float>>& bins = conv.transformBuffer;
    for (int32_t k = 0; k <= blockSize; ++k)
        bins[static_cast<size_t> (k)] = { acc[static_cast<size_t> (k)], acc[static_cast<size_t> (spectrumBins + k)] };
    for (int32_t k = 1; k < blockSize; ++k)
        bins[static_cast<size_t> (frameSize - k)] = std::conj (bins[static_cast<size_t> (k)]);
    fftTransform (conv.fft, bins.data(), true);
    const float scale = 1.0f / static_cast<float> (conv.fft.size);
    for (int32_t l = 0; l < blockSize; ++l)
        tail[static_cast<size_t> (l)] = bins[static_cast<size_t> (blockSize + l)].real() * scale;
    std::fill (acc.begin(), acc.end(), 0.0f);
}
} // namespace

void buildBodyConvolver (BodyConvolver& conv,
                         const float* responseA, int32_t lengthA,
                         const float* responseB, int32_t lengthB)
{
    // A missing or negative-length response counts as silence.
    if (responseA == nullptr || lengthA < 0)
        lengthA = 0;
    if (responseB == nullptr || lengthB < 0)
        lengthB = 0;

    prepareFft (conv.fft, frameSize);
    conv.transformBuffer.assign (frameSize, {});

    const int32_t longest = std::max (lengthA, lengthB);
    conv.partitionCount = std::max (1, (longest + blockSize - 1) / blockSize);

    copyHead (conv.headA, responseA, lengthA);
    copyHead (conv.headB, responseB, lengthB);

    fillPartitions (conv.partitionsA, conv, responseA, lengthA);
    fillPartitions (conv.partitionsB, conv, responseB, lengthB);

    conv.inputSpectra.assign (static_cast<size_t> (conv.partitionCount * keptSize), 0.0f);
    for (std::vector<float>* acc : accumulatorVectors (conv))
        acc->assign (keptSize, 0.0f);
    conv.nextPartition = 2;
    conv.pairParity = 0;
    conv.inputHistory.assign (frameSize, 0.0f);
    conv.inputBlock.assign (blockSize, 0.0f);
    conv.previousBlock.assign (blockSize, 0.0f);
    conv.tailA.assign (blockSize, 0.0f);
    conv.tailB.assign (blockSize, 0.0f);
    conv.blockPos = 0;
    conv.historyPos = 0;
    conv.currentSlot = 0;
    conv.quietSamples = quietLength (conv);
}

int64_t quietLength (const BodyConvolver& conv)
{
    // The newest frame spans two blocks and the ring holds P frames; one more
    // block empties the accumulators and the tails made from them.
    return static_cast<int64_t> (blockSize) * (conv.partitionCount + 2);
}

namespace
{
// Everything of one sample but the direct head, whose sums yA and yB are
// given, and the older partitions due within the block, which the caller sums.
void finishSample (VectorPath path, BodyConvolver& conv, float input, float yA, float yB, float& outA, float& outB)
{
    outA = conv.tailA[static_cast<size_t> (conv.blockPos)] + yA;
    outB = conv.tailB[static_cast<size_t> (conv.blockPos)] + yB;

    conv.inputBlock[static_cast<size_t> (conv.blockPos)] = input;
    ++conv.blockPos;
    if (conv.blockPos < blockSize)
        return;

    // Block complete: the older partitions are summed, its frame joins the
    // ring, meets partition 1, and the next block's tails are made.
    accumulateDuePartitions (path, conv);
    conv.blockPos = 0;
    conv.currentSlot = (conv.currentSlot + 1) % conv.partitionCount;

    std::vector<std::complex<float>>& frame = conv.transformBuffer;
    for (int32_t k = 0; k < blockSize; ++k)
    {
        frame[static_cast<size_t> (k)] = { conv.previousBlock[static_cast<size_t> (k)], 0.0f };
        frame[static_cast<size_t> (blockSize + k)] = { conv.inputBlock[static_cast<size_t> (k)], 0.0f };
    }
    fftTransform (conv.fft, frame.data(), false);
    keepBins (frame, slotOf (conv.inputSpectra, conv.currentSlot));
    std::copy (conv.inputBlock.begin(), conv.inputBlock.end(), conv.previousBlock.begin());

    if (conv.partitionCount > 1)
    {
        PartitionGroup newest;
        addToGroup (newest, conv, 1, conv.currentSlot);
        sumPartitions (path, accumulatorsOf (conv), newest, false);
    }
    finishTail (conv, conv.accumulator, conv.tailA);
    finishTail (conv, conv.accumulatorB, conv.tailB);
    passAccumulatorsOn (conv);
}

// Stores one input in the doubled history.
void storeHistory (BodyConvolver& conv, float input)
{
    conv.inputHistory[static_cast<size_t> (conv.historyPos + blockSize)] = input;
    conv.inputHistory[static_cast<size_t> (conv.historyPos)] = input;
    conv.historyPos = (conv.historyPos + 1) % blockSize;
}

// Counts zero inputs in a row, up to the count at which the state is all zeros.
void countQuiet (BodyConvolver& conv, float input)
{
    conv.quietSamples = input == 0.0f ? std::min (conv.quietSamples + 1, quietLength (conv)) : 0;
}

// One sample of a convolver that holds only zeros and hears a zero: the
// positions move on as a run would move them; everything it would store is
// a zero already there.
void skipQuietSample (BodyConvolver& conv)
{
    conv.historyPos = (conv.historyPos + 1) % blockSize;
    ++conv.blockPos;
    const int32_t older = std::max (0, conv.partitionCount - 2);
    conv.nextPartition = std::max (conv.nextPartition, 2 + older * conv.blockPos / blockSize);
    if (conv.blockPos < blockSize)
        return;
    conv.blockPos = 0;
    conv.currentSlot = (conv.currentSlot + 1) % conv.partitionCount;
    passAccumulatorsOn (conv);
}

// The direct heads of one sample whose input is at newest, older inputs
// below it: the scalar sums, tap by tap.
void scalarHeadSums (const BodyConvolver& conv, const float* newest, float& yA, float& yB)
{
    const float* headA = conv.headA.data();
    const float* headB = conv.headB.data();
    yA = 0.0f;
    yB = 0.0f;
    for (int32_t t = 0; t < blockSize; ++t)
    {
        const float x = newest[-t];
        yA += headA[t] * x;
        yB += headB[t] * x;
    }
}

// The lane-parallel heads sum several samples side by side, each lane
// summing its taps in the order of the scalar head, so its sums are the
// scalar sums bit for bit. A pass sums `groups` registers of samples
// together so that their adds overlap. The window's entry 255 + j is input j
// of the block and the entries below hold the inputs before it. Floats is a
// vector of floats as wide as the path's registers; the sums may run past n,
// up to a whole pass.
template <typename Floats, int32_t groups>
__attribute__ ((always_inline)) inline void headSumsIn (const BodyConvolver& conv, const float* window, int32_t n, float* yA, float* yB)
{
    constexpr auto lanes = static_cast<int32_t> (sizeof (Floats) / sizeof (float));
    for (int32_t first = 0; first < n; first += lanes * groups)
    {
        Floats sumA[groups] {};
        Floats sumB[groups] {};
        const float* newest = window + (blockSize - 1) + first;
        for (int32_t t = 0; t < blockSize; ++t)
        {
            const float hA = conv.headA[static_cast<size_t> (t)];
            const float hB = conv.headB[static_cast<size_t> (t)];
            for (int32_t g = 0; g < groups; ++g)
            {
                Floats x;
                std::memcpy (&x, newest + g * lanes - t, sizeof (x));
                sumA[g] += hA * x;
                sumB[g] += hB * x;
            }
        }
        for (int32_t g = 0; g < groups; ++g)
        {
            std::memcpy (yA + first + g * lanes, &sumA[g], sizeof (Floats));
            std::memcpy (yB + first + g * lanes, &sumB[g], sizeof (Floats));
        }
    }
}

typedef float Floats4 __attribute__ ((vector_size (16)));
typedef float Floats8 __attribute__ ((vector_size (32)));
typedef float Floats16 __attribute__ ((vector_size (64)));
// Every path's pass (16, 32 and 32 samples) divides the largest block, so the
// sums past n stay within the window and the outputs.
static_assert (maxRenderBlock % 16 == 0 && maxRenderBlock % 32 == 0);

void headSumsSse2 (const BodyConvolver& conv, const float* window, int32_t n, float* yA, float* yB)
{
    headSumsIn<Floats4, 4> (conv, window, n, yA, yB);
}

__attribute__ ((target ("avx2"))) void headSumsAvx2 (const BodyConvolver& conv, const float* window, int32_t n,
                                                     float* yA, float* yB)
{
    headSumsIn<Floats8, 4> (conv, window, n, yA, yB);
}

// As many samples to a pass as AVX2's, in half the registers.
__attribute__ ((target ("avx512f"))) void headSumsAvx512 (const BodyConvolver& conv, const float* window, int32_t n,
                                                         float* yA, float* yB)
{
    headSumsIn<Floats16, 2> (conv, window, n, yA, yB);
}

// The direct heads of samples 0 .. n - 1 of the window on the given path.
void directHeads (VectorPath path, const BodyConvolver& conv, const float* window, int32_t n, float* yA, float* yB)
{
    switch (path)
    {
        case VectorPath::avx512:
            headSumsAvx512 (conv, window, n, yA, yB);
            return;
        case VectorPath::avx2:
            headSumsAvx2 (conv, window, n, yA, yB);
            return;
        case VectorPath::sse2:
            headSumsSse2 (conv, window, n, yA, yB);
            return;
        case VectorPath::scalar:
            break;
    }
    for (int32_t i = 0; i < n; ++i)
        scalarHeadSums (conv, window + (blockSize - 1) + i, yA[i], yB[i]);
}
} // namespace

bool convolverIsQuiet (const BodyConvolver& conv)
{
    return conv.quietSamples >= quietLength (conv);
}

void convolveSample (BodyConvolver& conv, float input, float& outA, float& outB)
{
    // A convolver that was never built has no arrays: it is silent.
    if (conv.inputHistory.empty())
    {
        outA = 0.0f;
        outB = 0.0f;
        return;
    }

    storeHistory (conv, input);

    // Direct head: taps 0..255 at once, which is what makes the latency zero.
    // The history holds every input twice, so the 256 newest are contiguous.
    const float* newest = conv.inputHistory.data() + (conv.historyPos + blockSize - 1) % blockSize + blockSize;
    float yA = 0.0f, yB = 0.0f;
    scalarHeadSums (conv, newest, yA, yB);

    countQuiet (conv, input);
    finishSample (hostPath, conv, input, yA, yB, outA, outB);
    accumulateDuePartitions (hostPath, conv);
}

void convolveBlockOn (VectorPath path, BodyConvolver& conv, const float* input, float* outA, float* outB, int32_t n)
{
    n = std::clamp (n, 0, maxRenderBlock);
    if (conv.inputHistory.empty())
    {
        std::fill (outA, outA + n, 0.0f);
        std::fill (outB, outB + n, 0.0f);
        return;
    }

    // Silence in, silence held: nothing to compute.
    bool silentInput = true;
    for (int32_t i = 0; i < n; ++i)
        silentInput = silentInput && input[i] == 0.0f;
    if (silentInput && convolverIsQuiet (conv))
    {
        for (int32_t i = 0; i < n; ++i)
            skipQuietSample (conv);
        std::fill (outA, outA + n, 0.0f);
        std::fill (outB, outB + n, 0.0f);
        return;
    }

    // The 255 inputs before the block, then the block (padded to whole passes of the lanes).
    float window[blockSize - 1 + maxRenderBlock] = {};
    const float* history = conv.inputHistory.data() + conv.historyPos + 1;
    std::copy (history, history + blockSize - 1, window);
    std::copy (input, input + n, window + blockSize - 1);

    float yA[maxRenderBlock];
    float yB[maxRenderBlock];
    directHeads (path, conv, window, n, yA, yB);

    for (int32_t i = 0; i < n; ++i)
    {
        storeHistory (conv, input[i]);
        countQuiet (conv, input[i]);
        finishSample (path, conv, input[i], yA[i], yB[i], outA[i], outB[i]);
    }
    // The partitions due within these samples, in one pass: their sums only
    // reach the output after the block boundary, which sums the rest first.
    accumulateDuePartitions (path, conv);
}

void clearBodyConvolver (BodyConvolver& conv)
{
    std::fill (conv.inputSpectra.begin(), conv.inputSpectra.end(), 0.0f);
    std::fill (conv.inputHistory.begin(), conv.inputHistory.end(), 0.0f);
    std::fill (conv.inputBlock.begin(), conv.inputBlock.end(), 0.0f);
    std::fill (conv.previousBlock.begin(), conv.previousBlock.end(), 0.0f);
    std::fill (conv.tailA.begin(), conv.tailA.end(), 0.0f);
    std::fill (conv.tailB.begin(), conv.tailB.end(), 0.0f);
    for (std::vector<float>* acc : accumulatorVectors (conv))
        std::fill (acc->begin(), acc->end(), 0.0f);
    conv.nextPartition = 2;
    conv.pairParity = 0;
    conv.blockPos = 0;
    conv.historyPos = 0;
    conv.currentSlot = 0;
    conv.quietSamples = quietLength (conv);
}
} // namespace corvane

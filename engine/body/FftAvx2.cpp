// The radix-2 transform of Fft.cpp with eight butterflies to an AVX2
// register. Each lane does what the scalar butterfly does, operation for
// operation: t = (br wr - bi wi, br wi + bi wr) with the table's twiddle (its
// sine times -1 for the inverse), bottom = top - t, top = top + t; the stages
// run in the same order and each butterfly of a stage reads what the stage
// before left. Only which butterflies share a register differs, so the result
// is the scalar result bit for bit. No FMA: products and sums stay separate.
//
// Real and imaginary parts are worked on apart, in two arrays on the stack,
// so that the butterflies need no shuffles:
// - the bit-reversal permutation goes with the stages of length 2, 4 and 8,
//   read straight from the caller's array;
// - the stages of length 16 to n/4 run two to a pass over the split arrays;
// - the stages of length n/2 and n write the result back interleaved.
// The stages from 16 on read their twiddles, eight at a time, from a split
// copy of the table made at the start.
#include "engine/body/Fft.h"

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace corvane
{
namespace
{
constexpr int32_t lanes = 8;

// The scalar butterfly in every lane: bottom times (wr, wi) is t; top and bottom become top + t and top - t.
inline void butterflies (__m256& topRe, __m256& topIm, __m256& bottomRe, __m256& bottomIm, __m256 wr, __m256 wi)
{
    const __m256 tr = _mm256_sub_ps (_mm256_mul_ps (bottomRe, wr), _mm256_mul_ps (bottomIm, wi));
    const __m256 ti = _mm256_add_ps (_mm256_mul_ps (bottomRe, wi), _mm256_mul_ps (bottomIm, wr));
    bottomRe = _mm256_sub_ps (topRe, tr);
    bottomIm = _mm256_sub_ps (topIm, ti);
    topRe = _mm256_add_ps (topRe, tr);
    topIm = _mm256_add_ps (topIm, ti);
}

// Eight complex values, interleaved at from, as real and imaginary lanes in
// the order 0 1 4 5 2 3 6 7: the in-lane shuffle leaves the pairs crossed.
inline void loadSplitCrossed (const float* from, __m256& re, __m256& im)
{
    const __m256 low = _mm256_loadu_ps (from);
    const __m256 high = _mm256_loadu_ps (from + lanes);
    re = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
    im = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
}

// Lanes in the order 0 1 4 5 2 3 6 7 put in order.
inline __m256 uncrossed (__m256 crossed)
{
    return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (crossed), _MM_SHUFFLE (3, 1, 2, 0)));
}

// Floats 0, 2 .. 14 of the sixteen at from, in order.
inline __m256 evenFloats (const float* from)
{
    return uncrossed (_mm256_shuffle_ps (_mm256_load_ps (from), _mm256_load_ps (from + lanes), _MM_SHUFFLE (2, 0, 2, 0)));
}

// Eight complex values from real and imaginary lanes, stored interleaved at to.
inline void storeInterleaved (float* to, __m256 re, __m256 im)
{
    const __m256 low = _mm256_unpacklo_ps (re, im);  // values 0 1 | 4 5
    const __m256 high = _mm256_unpackhi_ps (re, im); // values 2 3 | 6 7
    _mm256_storeu_ps (to, _mm256_permute2f128_ps (low, high, 0x20));
    _mm256_storeu_ps (to + lanes, _mm256_permute2f128_ps (low, high, 0x31));
}

// The twiddles of every stage from length 16 on, split and signed: the stage
// of length L finds its L/2 twiddles at offset n - L. The last stage's are the
// table itself; each stage before takes every other one of the stage after.
void splitTwiddles (const FftPlan& plan, bool inverse, float* wRe, float* wIm)
{
    const int32_t n = plan.size;
    const float* table = reinterpret_cast<const float*> (plan.twiddles.data());
    const __m256 sineSign = _mm256_set1_ps (inverse ? -1.0f : 1.0f);
    for (int32_t j = 0; j < n / 2; j += lanes)
    {
        __m256 re, im;
        loadSplitCrossed (table + 2 * j, re, im);
        _mm256_store_ps (wRe + j, uncrossed (re));
        _mm256_store_ps (wIm + j, _mm256_mul_ps (sineSign, uncrossed (im)));
    }
    for (int32_t length = n / 2; length >= 2 * lanes; length /= 2)
        for (int32_t j = 0; j < length / 2; j += lanes)
        {
            const int32_t from = n - 2 * length + 2 * j;
            _mm256_store_ps (wRe + (n - length) + j, evenFloats (wRe + from));
            _mm256_store_ps (wIm + (n - length) + j, evenFloats (wIm + from));
        }
}

// The first stages take their lanes in the order loadSplitCrossed leaves them.
constexpr int32_t laneOrder[lanes] = { 0, 1, 4, 5, 2, 3, 6, 7 };

// Rows become columns within each half register: lane k of row r moves to
// lane r of row k, lane k + 4 to lane r + 4.
inline void transposeHalves (__m256& r0, __m256& r1, __m256& r2, __m256& r3)
{
    const __m256 pairs01Low = _mm256_unpacklo_ps (r0, r1);
    const __m256 pairs01High = _mm256_unpackhi_ps (r0, r1);
    const __m256 pairs23Low = _mm256_unpacklo_ps (r2, r3);
    const __m256 pairs23High = _mm256_unpackhi_ps (r2, r3);
    r0 = _mm256_shuffle_ps (pairs01Low, pairs23Low, _MM_SHUFFLE (1, 0, 1, 0));
    r1 = _mm256_shuffle_ps (pairs01Low, pairs23Low, _MM_SHUFFLE (3, 2, 3, 2));
    r2 = _mm256_shuffle_ps (pairs01High, pairs23High, _MM_SHUFFLE (1, 0, 1, 0));
    r3 = _mm256_shuffle_ps (pairs01High, pairs23High, _MM_SHUFFLE (3, 2, 3, 2));
}

// The stage of length 2 or 4 on rows of the first stages: rows pair up as
// the positions of a group do, one twiddle to a row. Inline, so that the
// rows stay in registers.
inline void rowStage (const FftPlan& plan, bool inverse, int32_t length, __m256 (&re)[lanes], __m256 (&im)[lanes])
{
    const int32_t half = length / 2;
    for (int32_t j = 0; j < half; ++j)
    {
        const std::complex<float> w = plan.twiddles[static_cast<size_t> (j * (plan.size / length))];
        const __m256 wr = _mm256_set1_ps (w.real());
        const __m256 wi = _mm256_set1_ps ((inverse ? -1.0f : 1.0f) * w.imag());
        for (int32_t start = 0; start < lanes; start += length)
            butterflies (re[start + j], im[start + j], re[start + j + half], im[start + j + half], wr, wi);
    }
}

// The bit reversal and the stages of length 2, 4 and 8, into the split arrays.
// Position 8g + r of the reversed order holds input bitReverse[8g] + bitReverse[r],
// so the groups g of eight neighbouring bases b = bitReverse[8g] make a block
// whose row r is eight neighbouring inputs, a lane per group. The stages of
// length 2 and 4 pair whole rows. Transposing rows 0-3 and rows 4-7 within
// half registers then leaves, in register k of each, positions 0-3 and 4-7 of
// two groups side by side: the stage of length 8 pairs those registers, with
// its four twiddles twice over.
void firstStages (const FftPlan& plan, const float* in, bool inverse, float* re, float* im)
{
    const int32_t n = plan.size;
    const int32_t* reverse = plan.bitReverse.data();
    const float sineSign = inverse ? -1.0f : 1.0f;
    float eighthRe[lanes], eighthIm[lanes];
    for (int32_t k = 0; k < lanes; ++k)
    {
        const std::complex<float> w = plan.twiddles[static_cast<size_t> ((k % 4) * (n / 8))];
        eighthRe[k] = w.real();
        eighthIm[k] = sineSign * w.imag();
    }
    const __m256 wr = _mm256_loadu_ps (eighthRe);
    const __m256 wi = _mm256_loadu_ps (eighthIm);

    for (int32_t base = 0; base < n / lanes; base += lanes)
    {
        __m256 rowsRe[lanes], rowsIm[lanes];
        for (int32_t r = 0; r < lanes; ++r)
            loadSplitCrossed (in + 2 * (base + reverse[r]), rowsRe[r], rowsIm[r]);
        rowStage (plan, inverse, 2, rowsRe, rowsIm);
        rowStage (plan, inverse, 4, rowsRe, rowsIm);

        for (__m256* rows : { rowsRe, rowsIm })
        {
            transposeHalves (rows[0], rows[1], rows[2], rows[3]);
            transposeHalves (rows[4], rows[5], rows[6], rows[7]);
        }
        for (int32_t k = 0; k < 4; ++k)
        {
            butterflies (rowsRe[k], rowsIm[k], rowsRe[k + 4], rowsIm[k + 4], wr, wi);
            const int32_t low = reverse[lanes * (base + laneOrder[k])];
            const int32_t high = reverse[lanes * (base + laneOrder[k + 4])];
            _mm256_store_ps (re + lanes * low, _mm256_permute2f128_ps (rowsRe[k], rowsRe[k + 4], 0x20));
            _mm256_store_ps (im + lanes * low, _mm256_permute2f128_ps (rowsIm[k], rowsIm[k + 4], 0x20));
            _mm256_store_ps (re + lanes * high, _mm256_permute2f128_ps (rowsRe[k], rowsRe[k + 4], 0x31));
            _mm256_store_ps (im + lanes * high, _mm256_permute2f128_ps (rowsIm[k], rowsIm[k + 4], 0x31));
        }
    }
}

// One stage of length 16 to n/4 in the split arrays: butterflies j .. j + 7 of every group share one twiddle register.
void oneStage (int32_t n, int32_t length, const float* wRe, const float* wIm, float* re, float* im)
{
    const int32_t half = length / 2;
    const float* const stageRe = wRe + (n - length);
    const float* const stageIm = wIm + (n - length);
    for (int32_t j = 0; j < half; j += lanes)
    {
        const __m256 wr = _mm256_load_ps (stageRe + j);
        const __m256 wi = _mm256_load_ps (stageIm + j);
        for (int32_t top = j; top < n; top += length)
        {
            __m256 topRe = _mm256_load_ps (re + top), topIm = _mm256_load_ps (im + top);
            __m256 bottomRe = _mm256_load_ps (re + top + half), bottomIm = _mm256_load_ps (im + top + half);
            butterflies (topRe, topIm, bottomRe, bottomIm, wr, wi);
            _mm256_store_ps (re + top, topRe);
            _mm256_store_ps (im + top, topIm);
            _mm256_store_ps (re + top + half, bottomRe);
            _mm256_store_ps (im + top + half, bottomIm);
        }
    }
}

// Twiddles j .. j + 7 of the stage of length L, and j .. j + 7 and
// j + L/2 .. j + L/2 + 7 of the stage of length 2L.
struct PairTwiddles
{
    __m256 re[3], im[3];
};

inline PairTwiddles pairTwiddles (int32_t n, int32_t length, const float* wRe, const float* wIm, int32_t j)
{
    const int32_t offsets[3] = { n - length + j, n - 2 * length + j, n - 2 * length + j + length / 2 };
    PairTwiddles w;
    for (int32_t k = 0; k < 3; ++k)
    {
        w.re[k] = _mm256_load_ps (wRe + offsets[k]);
        w.im[k] = _mm256_load_ps (wIm + offsets[k]);
    }
    return w;
}

// The stages of length L and 2L on positions j, j + L/2, j + L, j + 3L/2 of
// a stretch of 2L (registers 0 to 3): the first pairs 0 with 1 and 2 with 3,
// the second 0 with 2 and 1 with 3, each butterfly reading what the first left.
inline void stagePair (__m256 (&re)[4], __m256 (&im)[4], const PairTwiddles& w)
{
    butterflies (re[0], im[0], re[1], im[1], w.re[0], w.im[0]);
    butterflies (re[2], im[2], re[3], im[3], w.re[0], w.im[0]);
    butterflies (re[0], im[0], re[2], im[2], w.re[1], w.im[1]);
    butterflies (re[1], im[1], re[3], im[3], w.re[2], w.im[2]);
}

// Eight values of the split arrays at each of the four positions.
inline void loadQuarters (const float* re, const float* im, const int32_t (&at)[4], __m256 (&quarterRe)[4], __m256 (&quarterIm)[4])
{
    for (int32_t q = 0; q < 4; ++q)
    {
        quarterRe[q] = _mm256_load_ps (re + at[q]);
        quarterIm[q] = _mm256_load_ps (im + at[q]);
    }
}

// Two stages, of length L and 2L (16 <= L <= n/8), in one pass over the split arrays.
void twoStages (int32_t n, int32_t length, const float* wRe, const float* wIm, float* re, float* im)
{
    const int32_t half = length / 2;
    for (int32_t j = 0; j < half; j += lanes)
    {
        const PairTwiddles w = pairTwiddles (n, length, wRe, wIm, j);
        for (int32_t start = j; start < n; start += 2 * length)
        {
            const int32_t at[4] = { start, start + half, start + length, start + length + half };
            __m256 quarterRe[4], quarterIm[4];
            loadQuarters (re, im, at, quarterRe, quarterIm);
            stagePair (quarterRe, quarterIm, w);
            for (int32_t q = 0; q < 4; ++q)
            {
                _mm256_store_ps (re + at[q], quarterRe[q]);
                _mm256_store_ps (im + at[q], quarterIm[q]);
            }
        }
    }
}

// The stages of length n/2 and n, from the split arrays into the caller's array.
void lastTwoStages (int32_t n, const float* wRe, const float* wIm, const float* re, const float* im, float* out)
{
    const int32_t length = n / 2;
    const int32_t half = length / 2;
    for (int32_t j = 0; j < half; j += lanes)
    {
        const int32_t at[4] = { j, j + half, j + length, j + length + half };
        __m256 quarterRe[4], quarterIm[4];
        loadQuarters (re, im, at, quarterRe, quarterIm);
        stagePair (quarterRe, quarterIm, pairTwiddles (n, length, wRe, wIm, j));
        for (int32_t q = 0; q < 4; ++q)
            storeInterleaved (out + 2 * at[q], quarterRe[q], quarterIm[q]);
    }
}
} // namespace

void fftTransformAvx2 (const FftPlan& plan, std::complex<float>* data, bool inverse)
{
    const int32_t n = plan.size;
    alignas (32) float re[maxAvx2FftSize];
    alignas (32) float im[maxAvx2FftSize];
    alignas (32) float wRe[maxAvx2FftSize];
    alignas (32) float wIm[maxAvx2FftSize];

    float* const floats = reinterpret_cast<float*> (data);
    splitTwiddles (plan, inverse, wRe, wIm);
    firstStages (plan, floats, inverse, re, im);

    // The stages of length 16 to n/4 two at a time; the first alone when
    // their number is odd.
    int32_t middleStages = 0;
    for (int32_t length = 2 * lanes; length < n / 2; length *= 2)
        ++middleStages;
    int32_t length = 2 * lanes;
    if (middleStages % 2 != 0)
    {
        oneStage (n, length, wRe, wIm, re, im);
        length *= 2;
    }
    for (; length < n / 2; length *= 4)
        twoStages (n, length, wRe, wIm, re, im);
    lastTwoStages (n, wRe, wIm, re, im, floats);
}
} // namespace corvane
#pragma GCC pop_options

// The eight-lane string chain. Only the kernel is compiled for AVX2 (the
// headers above the pragma keep the baseline), and it is called only where
// the processor reports AVX2. No FMA: the products and sums stay separate,
// as in the scalar chain.
#include "engine/strings/StringChain.h"

#include <immintrin.h>

#include <cstddef>

#pragma GCC push_options
#pragma GCC target("avx2")
#include "engine/strings/StringChainLanes.h"

namespace corvane
{
namespace
{
// Eight strings: lanes 0..3 in the low half of each register, 4..7 in the high half.
struct AvxLanes
{
    using V = __m256;
    static constexpr int width = 8;

    static V loadAligned (const float* p) { return _mm256_load_ps (p); }
    static void storeAligned (float* p, V v) { _mm256_store_ps (p, v); }

    // String j's four fields fill the low half and string j + 4's the high half, so the per-half
    // transpose puts lanes 0..3 low and 4..7 high.
    static V row (const char* const* strings, size_t offset, int j)
    {
        const __m128 low = _mm_loadu_ps (reinterpret_cast<const float*> (strings[j] + offset));
        const __m128 high = _mm_loadu_ps (reinterpret_cast<const float*> (strings[j + 4] + offset));
        return _mm256_insertf128_ps (_mm256_castps128_ps256 (low), high, 1);
    }

    // The four-by-four transpose within each half.
    static void transpose (V& a, V& b, V& c, V& d)
    {
        // AVX unpack and shuffle never cross the 128-bit halves, so this is two independent
        // four-by-four transposes; 0x44 takes elements 0 and 1 of each source, 0xee elements 2 and
        // 3.
        const V t0 = _mm256_unpacklo_ps (a, b);
        const V t1 = _mm256_unpackhi_ps (a, b);
        const V t2 = _mm256_unpacklo_ps (c, d);
        const V t3 = _mm256_unpackhi_ps (c, d);
        a = _mm256_shuffle_ps (t0, t2, 0x44);
        b = _mm256_shuffle_ps (t0, t2, 0xee);
        c = _mm256_shuffle_ps (t1, t3, 0x44);
        d = _mm256_shuffle_ps (t1, t3, 0xee);
    }

    static void load (const char* const* strings, size_t offset, V& a, V& b, V& c, V& d)
    {
        a = row (strings, offset, 0);
        b = row (strings, offset, 1);
        c = row (strings, offset, 2);
        d = row (strings, offset, 3);
        transpose (a, b, c, d);
    }

    static void store (const char* const* strings, size_t offset, V a, V b, V c, V d, unsigned lanes)
    {
        // After the transpose, rows[j] holds string j in its low half and string j + 4 in its high
        // half; each half is written only when that string's bit is set.
        transpose (a, b, c, d);
        const V rows[4] = { a, b, c, d };
        for (int j = 0; j < 4; ++j)
        {
            if (lanes & (1u << j))
                _mm_storeu_ps (reinterpret_cast<float*> (const_cast<char*> (strings[j]) + offset), _mm256_castps256_ps128 (rows[j]));
            if (lanes & (1u << (j + 4)))
                _mm_storeu_ps (reinterpret_cast<float*> (const_cast<char*> (strings[j + 4]) + offset), _mm256_extractf128_ps (rows[j], 1));
        }
    }

    // The eight-by-eight transpose: rows in, columns out.
    static void transpose8 (V* r)
    {
        // Unpacks pair neighbouring rows, the shuffles form four-by-four blocks within each half,
        // and permute2f128 joins the low halves of u[i] and u[i + 4] (0x20) and their high halves
        // (0x31). For rows of samples t..t+7, r[i] then holds sample t + i of all eight rows.
        V t[8], u[8];
        for (int i = 0; i < 8; i += 2)
        {
            t[i] = _mm256_unpacklo_ps (r[i], r[i + 1]);
            t[i + 1] = _mm256_unpackhi_ps (r[i], r[i + 1]);
        }
        for (int i = 0; i < 8; i += 4)
        {
            u[i] = _mm256_shuffle_ps (t[i], t[i + 2], 0x44);
            u[i + 1] = _mm256_shuffle_ps (t[i], t[i + 2], 0xee);
            u[i + 2] = _mm256_shuffle_ps (t[i + 1], t[i + 3], 0x44);
            u[i + 3] = _mm256_shuffle_ps (t[i + 1], t[i + 3], 0xee);
        }
        for (int i = 0; i < 4; ++i)
        {
            r[i] = _mm256_permute2f128_ps (u[i], u[i + 4], 0x20);
            r[i + 4] = _mm256_permute2f128_ps (u[i], u[i + 4], 0x31);
        }
    }

    // Eight samples go through each transpose8, and the remainder goes one at a time; with n = 5
    // the whole block takes the scalar loop. x must be 32-byte aligned.
    static void gather (const float* const* rows, float* x, int stride, int n)
    {
        int t = 0;
        for (; t + 8 <= n; t += 8)
        {
            V r[8];
            for (int j = 0; j < 8; ++j)
                r[j] = _mm256_loadu_ps (rows[j] + t);
            transpose8 (r);
            for (int i = 0; i < 8; ++i)
                _mm256_store_ps (x + (t + i) * stride, r[i]);
        }
        for (; t < n; ++t)
            for (int j = 0; j < 8; ++j)
                x[t * stride + j] = rows[j][t];
    }

    // The inverse of gather: interleaved samples back to each lane's row.
    static void scatter (float* const* rows, const float* x, int stride, int n)
    {
        int t = 0;
        for (; t + 8 <= n; t += 8)
        {
            V r[8];
            for (int i = 0; i < 8; ++i)
                r[i] = _mm256_load_ps (x + (t + i) * stride);
            transpose8 (r);
            for (int j = 0; j < 8; ++j)
                _mm256_storeu_ps (rows[j] + t, r[j]);
        }
        for (; t < n; ++t)
            for (int j = 0; j < 8; ++j)
                rows[j][t] = x[t * stride + j];
    }

    // counts must be 32-byte aligned; bit j is set where counts[j] > k.
    static unsigned laneMask (const int32_t* counts, int k)
    {
        const __m256i more = _mm256_cmpgt_epi32 (_mm256_load_si256 (reinterpret_cast<const __m256i*> (counts)), _mm256_set1_epi32 (k));
        return static_cast<unsigned> (_mm256_movemask_ps (_mm256_castsi256_ps (more)));
    }

    static V select (unsigned lanes, V a, V b)
    {
        // Lane j holds 1 << j, and ANDing it with the broadcast mask equals it only when bit j is
        // set; blendv then takes a in those lanes. Example: lanes = 0b101 sends lanes 0 and 2 to
        // a.
        const __m256i bit = _mm256_set_epi32 (128, 64, 32, 16, 8, 4, 2, 1);
        const __m256i set = _mm256_cmpeq_epi32 (_mm256_and_si256 (_mm256_set1_epi32 (static_cast<int> (lanes)), bit), bit);
        return _mm256_blendv_ps (b, a, _mm256_castsi256_ps (set));
    }
};
} // namespace

void runStringChainsAvx2 (const ChainJob* jobs, int count, int n)
{
    // Sixteen jobs at a time run as twin eight-lane groups, and a remainder of eight or fewer runs
    // as one group. Example: 20 jobs run as 16 plus 4; 12 jobs run as one twin group whose lanes
    // 12..15 repeat the last job.
    runChainLanes<AvxLanes> (jobs, count, n);
}
} // namespace corvane
#pragma GCC pop_options

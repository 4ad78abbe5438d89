// The lane-parallel string chains against the scalar chain: the same phrase
// rendered on every path the processor runs must give the same samples, bit
// for bit, at the common host rates. The phrase reaches every kind of lane
// group: struck courses (four strings sharing a section count, two courses
// per AVX2 group with different counts), resonators without sections,
// strings ringing in sympathy, hand damping and the tails after the release.
// The reverb, fed by blocks of 32 and of 17, runs in lanes too on the vector
// paths and one sample at a time on the scalar path.
#include "tests/engine/VoiceTestSupport.h"

#include "engine/strings/StringChain.h"
#include "engine/strings/StringDesign.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace corvane
{
namespace
{
using test::Stereo;

Stereo renderPhrase (double rate, VectorPath path)
{
    test::ScopedFlushDenormals flush;
    EngineParams params;
    params.thaat = 10; // all 44 courses
    params.resonance = 0.8f;
    params.reverb = 0.5f;
    params.damping = 0.4f;
    std::unique_ptr<SoundEngine> e = test::makeEngine (rate, params);
    Stereo out;
    if (e == nullptr)
        return out;
    e->vectorPath = path;

    const int count = e->courseTable.count;
    for (int c : { 0, 9, 17, 30, 43 })
        strikeCourse (*e, c, 0.9f);
    test::render (*e, test::samplesFor (*e, 0.08), 32, &out);
    for (int c = 0; c < count; c += 3)
        strikeCourse (*e, c, 0.6f);
    test::render (*e, test::samplesFor (*e, 0.12), 17, &out);
    // a single struck course: an odd number of lanes in every queue
    strikeCourse (*e, 21, 1.0f);
    test::render (*e, test::samplesFor (*e, 0.2), 32, &out);
    return out;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

struct LanePathName
{
    VectorPath path;
    const char* name;        // as the test runs it
    const char* cpuinfoFlag; // what the kernel lists for a processor that runs it
};

constexpr LanePathName lanePathNames[] = {
    { VectorPath::sse2, "SSE2", "sse2" },
    { VectorPath::avx2, "AVX2", "avx2" },
    { VectorPath::avx512, "AVX512", "avx512f" },
};

void PrintTo (const LanePathName& path, std::ostream* out)
{
    *out << path.name;
}

// Asked of the operating system rather than of the engine's own detection,
// so that a detection that misses a width is caught, not believed.
bool processorRuns (const LanePathName& path)
{
    std::ifstream cpuinfo ("/proc/cpuinfo");
    for (std::string line; std::getline (cpuinfo, line);)
        if (line.rfind ("flags", 0) == 0)
        {
            std::istringstream flags (line.substr (line.find (':') + 1));
            for (std::string flag; flags >> flag;)
                if (flag == path.cpuinfoFlag)
                    return true;
            return false;
        }
    ADD_FAILURE() << "/proc/cpuinfo lists no flags";
    return false;
}
} // namespace

// The lane tests hold the paths lanePathsOfThisProcessor() gives them. Each
// path this processor lacks shows here as a skipped test named after it, so
// that a run without AVX-512 or AVX2 says which kernels it did not hold to
// the scalar path; a path it runs must be among those the lane tests take.
class LanePath : public testing::TestWithParam<LanePathName>
{
};

TEST_P (LanePath, LaneTestsRunItExactlyWhereTheProcessorRunsIt)
{
    const LanePathName& path = GetParam();
    const std::vector<VectorPath> tested = lanePathsOfThisProcessor();
    const bool amongTested = std::find (tested.begin(), tested.end(), path.path) != tested.end();
    const bool runs = processorRuns (path);
    ASSERT_EQ (amongTested, runs) << path.name << (runs ? " runs here, but the lane tests leave it out"
                                                       : " does not run here, but the lane tests would take it");
    if (! runs)
        GTEST_SKIP() << "this processor lacks " << path.name << ": the lane tests did not hold its kernels to the scalar path";
}

INSTANTIATE_TEST_SUITE_P (ThisProcessor, LanePath, testing::ValuesIn (lanePathNames),
                          [] (const testing::TestParamInfo<LanePathName>& info) { return std::string (info.param.name); });

TEST (VectorPath, EveryPathRendersTheScalarSamples)
{
    const std::vector<VectorPath> paths = lanePathsOfThisProcessor();

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const Stereo reference = renderPhrase (rate, VectorPath::scalar);
        ASSERT_FALSE (reference.left.empty());
        float loudest = 0.0f;
        for (float x : reference.left)
            loudest = std::max (loudest, std::fabs (x));
        ASSERT_GT (loudest, 0.01f) << "the phrase must sound at " << rate << " Hz";

        for (VectorPath path : paths)
        {
            const Stereo lanes = renderPhrase (rate, path);
            EXPECT_TRUE (sameBits (lanes.left, reference.left)) << rate << " Hz, path " << static_cast<int> (path);
            EXPECT_TRUE (sameBits (lanes.right, reference.right)) << rate << " Hz, path " << static_cast<int> (path);
        }
    }
}

TEST (VectorPath, LanesMatchOneStringAtATimeForMixedSectionCounts)
{
    // Strings with 0 to 16 sections and different inputs in one queue: each
    // lane group has lanes that stop early and a short last group.
    constexpr int strings = 19;
    auto makeStrings = [] {
        std::vector<WaveguideString> s (strings);
        for (int i = 0; i < strings; ++i)
        {
            s[i].sectionCount = (i * 7) % 17;
            s[i].allpassCoef = -0.3f + 0.03f * static_cast<float> (i);
            s[i].lossB0 = 0.99f;
            s[i].lossA1 = -0.05f;
            for (int k = 0; k < maxDispersionSections; ++k)
            {
                s[i].sections[k].a1 = -1.2f + 0.01f * static_cast<float> (k + i);
                s[i].sections[k].a2 = 0.6f + 0.005f * static_cast<float> (k);
            }
        }
        return s;
    };

    const std::vector<VectorPath> paths = lanePathsOfThisProcessor();
    for (VectorPath path : paths)
    {
        std::vector<WaveguideString> reference = makeStrings();
        std::vector<WaveguideString> lanes = makeStrings();
        // blocks of every length a bridge block can take, one sample up to the longest
        for (int step = 0, n = 1; step < 400; step += n, n = n % maxBridgeBlock + 1)
        {
            float samples[strings][maxBridgeBlock];
            ChainJob jobs[strings];
            for (int i = 0; i < strings; ++i)
            {
                for (int t = 0; t < n; ++t)
                    samples[i][t] = std::sin (0.1f * static_cast<float> ((step + t) * (i + 1)));
                jobs[i] = { &lanes[i], samples[i] };
            }
            runStringChains (path, jobs, strings, n);
            for (int i = 0; i < strings; ++i)
            {
                for (int t = 0; t < n; ++t)
                {
                    const float expected = runStringChain (reference[i], std::sin (0.1f * static_cast<float> ((step + t) * (i + 1))));
                    ASSERT_EQ (std::memcmp (&samples[i][t], &expected, sizeof (float)), 0)
                        << "string " << i << " sample " << step + t;
                }
                ASSERT_EQ (std::memcmp (lanes[i].sections, reference[i].sections, sizeof (reference[i].sections)), 0)
                    << "string " << i << " step " << step;
                ASSERT_EQ (lanes[i].lossState, reference[i].lossState) << "string " << i;
                ASSERT_EQ (lanes[i].allpassY1, reference[i].allpassY1) << "string " << i;
            }
        }
    }
}

TEST (VectorPath, LossPoleLanesFindTheScalarPoles)
{
    // Targets of every kind a design can hand over, 20 of them so that the
    // last group of eight fills half its lanes: ordinary ratios of low and high notes, the
    // ends of the range, values no pole reaches, and NaN.
    std::vector<double> targets { 1.0, 0.0, 1.5, -0.2, std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(), 1.0e-300 };
    for (int i = 0; i < 13; ++i)
        targets.push_back (lossTarget (98.0 * std::exp2 (i / 4.0), 0.9 / (0.25 + 0.125 * i), 2.0 / (0.25 + 0.125 * i)));

    const std::vector<VectorPath> paths = lanePathsOfThisProcessor();
    for (double rate : { 88200.0, 96000.0, 192000.0 })
    {
        const LossBand band = lossBandFor (rate);
        std::vector<double> reference (targets.size());
        bisectLossPolesOn (VectorPath::scalar, targets.data(), reference.data(), static_cast<int> (targets.size()), band);
        EXPECT_LT (reference[7], 0.0) << "an ordinary target needs a pole";
        for (VectorPath path : paths)
        {
            std::vector<double> poles (targets.size(), 7.0);
            bisectLossPolesOn (path, targets.data(), poles.data(), static_cast<int> (targets.size()), band);
            EXPECT_EQ (std::memcmp (poles.data(), reference.data(), poles.size() * sizeof (double)), 0)
                << rate << " Hz, path " << static_cast<int> (path);
        }
    }
}
} // namespace corvane

namespace corvane
{
TEST (VectorPath, LossPoleLanesFindTheScalarPolesOfEveryStringAtEveryRate)
{
    // The lanes decide most halvings by comparison with the squared ratio's root
    // and test only near it; every pole an instrument asks for (each note, its
    // resonator, decays from the floor up, sharp and flat tunings) and targets
    // creeping up to 1 must still come out as the plain search finds them.
    std::vector<double> targets;
    for (int note = 43; note <= 86; ++note)
        for (double ratio : { 0.93, 1.0, 1.07, 2.2, 3.26 })
            for (double decay : { 0.05, 0.25, 0.61, 1.0, 1.37, 2.0 })
            {
                const double f = ratio * 440.0 * std::exp2 ((note - 69) / 12.0);
                targets.push_back (lossTarget (f, 0.9 / decay, 2.0 / decay));
                targets.push_back (lossTarget (f, 1.8 / decay, 4.0 / decay));
            }
    for (int k = 1; k <= 16; ++k)
        targets.push_back (1.0 - std::pow (10.0, -k));

    const std::vector<VectorPath> paths = lanePathsOfThisProcessor();
    for (double rate : { 2000.0, 8000.0, 44100.0, 88200.0, 96000.0, 192000.0, 768000.0 })
    {
        const LossBand band = lossBandFor (rate);
        std::vector<double> reference (targets.size());
        bisectLossPolesOn (VectorPath::scalar, targets.data(), reference.data(), static_cast<int> (targets.size()), band);
        for (VectorPath path : paths)
        {
            std::vector<double> poles (targets.size(), 7.0);
            bisectLossPolesOn (path, targets.data(), poles.data(), static_cast<int> (targets.size()), band);
            for (size_t i = 0; i < targets.size(); ++i)
                ASSERT_EQ (std::memcmp (&poles[i], &reference[i], sizeof (double)), 0)
                    << rate << " Hz, path " << static_cast<int> (path) << ", target " << targets[i];
        }
    }
}
} // namespace corvane

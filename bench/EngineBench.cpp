// Engine benchmark: what the instrument costs on this machine, scene by
// scene, at 48 and 96 kHz with host blocks of 512 and 32 samples (rendered
// in sub-blocks of at most 32, as the plug-in's block driver does).
//
// Per scene it prints the real-time factor (audio seconds per CPU second),
// the worst host block's render time as a share of that block's duration
// (what decides drop-outs; taken as this thread's CPU time, so that other
// work on the machine does not count), and our cost per string-sample against STK's
// StifKarp, a plain stiff-string waveguide, run with the same number of
// string voices for the same number of samples in the same process.
//
// A string-sample is one string advanced by one internal sample: a struck
// course runs five strings, a course ringing in sympathy one.
#include "engine/BlockRenderer.h"
#include "engine/EnginePreparation.h"
#include "engine/MalletStrike.h"
#include "engine/RollStep.h"
#include "engine/SoundEngine.h"
#include "engine/Xorshift.h"

#include <stk/StifKarp.h>

#include <pmmintrin.h>
#include <time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
using namespace corvane;

constexpr double sceneSeconds = 3.0;

double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

enum class Scene
{
    idle,
    notePerSecond,
    chord,
    allCourses,
    allCoursesRolled,
};

struct SceneInfo
{
    Scene scene;
    const char* name;
};

constexpr SceneInfo scenes[] = {
    { Scene::idle, "idle" },
    { Scene::notePerSecond, "one note per second" },
    { Scene::chord, "26-course chord" },
    { Scene::allCourses, "44 courses, res 1, rev 1" },
    { Scene::allCoursesRolled, "44 rolled, wheel 1, speed 1.5" },
};

struct Result
{
    double cpu = 0.0;             // seconds spent rendering
    double worstBlockShare = 0.0; // worst host block time over its duration
    double stringSamples = 0.0;   // strings advanced by one internal sample
};

EngineParams paramsFor (Scene scene)
{
    EngineParams p; // defaults: Bilawal on C, 26 courses
    if (scene == Scene::allCourses || scene == Scene::allCoursesRolled)
    {
        p.thaat = 10; // chromatic: all 44 courses
        p.resonance = 1.0f;
        p.reverb = 1.0f;
    }
    if (scene == Scene::allCoursesRolled)
        p.roll_speed = 1.5f;
    return p;
}

int runningStrings (const SoundEngine& e)
{
    int strings = 0;
    for (int i = 0; i < e.courseTable.count; ++i)
        if (e.courses[i].active)
            strings += e.courses[i].struck ? 5 : 1;
    return strings;
}

Result runScene (Scene scene, double rate, int hostBlock)
{
    std::unique_ptr<SoundEngine> engine = buildEngine (rate, paramsFor (scene));
    SoundEngine& e = *engine;
    const int count = e.courseTable.count;

    if (scene == Scene::chord || scene == Scene::allCourses)
        for (int c = 0; c < count; ++c)
            strikeCourse (e, c, 0.8f);
    if (scene == Scene::allCoursesRolled)
    {
        // Every key held, armed to roll and struck once, as at note-on.
        e.modWheel = 1.0f;
        for (int c = 0; c < count; ++c)
        {
            NoteState& s = e.noteStates[e.courseTable.entries[c].note];
            s.held = 1;
            s.velocity = 0.8f;
            s.rollCountdown = rollInterval (e, drawSigned (e.mainRng)); // as the note-on arms it
            e.courses[c].heldCount = 1;
            strikeCourse (e, c, s.velocity);
        }
    }

    std::vector<float> left (static_cast<size_t> (hostBlock));
    std::vector<float> right (static_cast<size_t> (hostBlock));
    const auto total = static_cast<int64_t> (sceneSeconds * rate);
    const int64_t secondSamples = static_cast<int64_t> (rate);
    const double blockSeconds = hostBlock / rate;
    Result result;
    int nextNote = 0;

    for (int64_t pos = 0; pos < total; pos += hostBlock)
    {
        if (scene == Scene::notePerSecond && pos % secondSamples < hostBlock)
            strikeCourse (e, (nextNote++ * 7) % count, 0.8f);

        const double cpuStart = cpuSeconds();
        for (int offset = 0; offset < hostBlock;)
        {
            const int m = std::min (static_cast<int> (maxRenderBlock), hostBlock - offset);
            if (e.modWheel >= rollThreshold)
                rollStep (e, m); // the block driver's roll: held notes re-struck
            result.stringSamples += static_cast<double> (runningStrings (e)) * m * e.oversampling;
            renderBlock (e, left.data() + offset, right.data() + offset, m);
            offset += m;
        }
        const double blockCpu = cpuSeconds() - cpuStart;
        result.cpu += blockCpu;
        result.worstBlockShare = std::max (result.worstBlockShare, blockCpu / blockSeconds);
    }
    return result;
}

// CPU seconds per string-sample of StifKarp with `voices` strings ringing.
double stifKarpCostPerStringSample (double internalRate, int voices, int64_t samples)
{
    stk::Stk::setSampleRate (internalRate);
    std::vector<std::unique_ptr<stk::StifKarp>> strings;
    for (int v = 0; v < voices; ++v)
    {
        strings.push_back (std::make_unique<stk::StifKarp> (80.0));
        strings.back()->noteOn (98.0 * std::pow (2.0, (v % 44) / 12.0), 0.8);
    }
    double sink = 0.0;
    const double cpuStart = cpuSeconds();
    for (int64_t i = 0; i < samples; ++i)
        for (auto& s : strings)
            sink += s->tick();
    const double cpu = cpuSeconds() - cpuStart;
    if (sink == 12345.678) // keeps the work from being optimised away
        std::printf (" ");
    return cpu / (static_cast<double> (voices) * static_cast<double> (samples));
}
} // namespace

int main()
{
    // The engine expects denormals flushed, as the plug-in's block driver sets them.
    _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);

    std::printf ("%.0f s of audio per scene; real-time factor = audio seconds per CPU second\n", sceneSeconds);
    for (double rate : { 48000.0, 96000.0 })
        for (int hostBlock : { 512, 32 })
            for (const SceneInfo& s : scenes)
            {
                const Result r = runScene (s.scene, rate, hostBlock);
                const double internalRate = rate * oversamplingFor (rate);
                const auto internalSamples = static_cast<int64_t> (sceneSeconds * internalRate);
                std::printf ("%5.0f Hz  block %3d  %-30s  RTF %7.1f  worst block %5.1f %%", rate, hostBlock, s.name,
                             sceneSeconds / r.cpu, 100.0 * r.worstBlockShare);
                if (r.stringSamples > 0.0)
                {
                    const int voices = std::max (1, static_cast<int> (std::lround (r.stringSamples / internalSamples)));
                    const double ours = r.cpu / r.stringSamples;
                    const double stk = stifKarpCostPerStringSample (internalRate, voices, internalSamples / 4);
                    std::printf ("  %3d strings  %5.1f ns/string-sample = %4.1f x StifKarp", voices, 1e9 * ours,
                                 ours / stk);
                }
                std::printf ("\n");
                std::fflush (stdout);
            }
    return 0;
}

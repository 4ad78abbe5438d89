// Engine benchmark: what the instrument costs on this machine, scene by
// scene, at 48 and 96 kHz with the host block sizes a player meets (rendered
// in sub-blocks of at most 32, as the plug-in's block driver does).
//
// Per scene, rate and host block it prints the real-time factor (audio
// seconds per CPU second) with its share of one core, and the 99th, 99.9th
// percentile and worst host block's render time as a share of that block's
// duration (what decides drop-outs). Times are this thread's CPU time, so
// that other work on a shared machine counts as little as it can. Every
// figure is the median over --repeat runs of the scene (default 3). Before
// the scenes it prints how often the machine took the core away from a busy
// thread, which is what the worst blocks and retunes mostly show where that
// time is not reported as stolen. Retune scenes print the mean and worst
// retune, and the worst once each retune is taken at its fastest run: every
// run makes the same retunes, so that figure leaves such gaps out.
//
// Where strings sound it also prints our cost per string-sample against
// STK's StifKarp, a plain stiff-string waveguide, run with the same number of
// string voices for the same number of samples in the same process. A
// string-sample is one string advanced by one internal sample: a struck
// course runs five strings, a course ringing in sympathy one.
//
// Usage: kestrum_bench [--quick] [--repeat N] [--scene TEXT]
//   --quick   a fraction of a second per scene and one run: proves it runs
//   --scene   only the scenes whose name contains TEXT
#include "engine/BlockRenderer.h"
#include "engine/strings/CourseTuning.h"
#include "engine/EngineBuild.h"
#include "engine/mallet/MalletStrike.h"
#include "engine/RollStep.h"
#include "engine/SoundEngine.h"
#include "engine/Xorshift.h"

#include <stk/StifKarp.h>

#include <pmmintrin.h>
#include <time.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace corvane;

double cpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

// What one reading of the thread's CPU clock costs (a system call on many
// machines); taken off every block's time so that small blocks are not
// charged for being measured.
double clockCost = 0.0;

double measureClockCost()
{
    std::vector<double> gaps;
    for (int i = 0; i < 2001; ++i)
    {
        const double a = cpuSeconds();
        gaps.push_back (cpuSeconds() - a);
    }
    std::sort (gaps.begin(), gaps.end());
    return gaps[gaps.size() / 2];
}

// How often the machine takes the core away from a thread that never
// yields: a busy loop reads the wall clock, and every gap of 10 us or more
// between two readings is time the thread did not run. On a virtual machine
// whose host does not report it as stolen, that time still counts as the
// thread's own CPU time, so a block or retune caught by such a gap carries it.
struct Interruptions
{
    double perSecond = 0.0;
    double share = 0.0;   // of the wall time
    double longest = 0.0; // seconds
};

Interruptions measureInterruptions (double seconds)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
    Interruptions found;
    int64_t count = 0;
    double taken = 0.0;
    for (auto last = start; last < end;)
    {
        const auto now = Clock::now();
        const double gap = std::chrono::duration<double> (now - last).count();
        if (gap >= 10.0e-6)
        {
            ++count;
            taken += gap;
            found.longest = std::max (found.longest, gap);
        }
        last = now;
    }
    found.perSecond = static_cast<double> (count) / seconds;
    found.share = taken / seconds;
    return found;
}

enum class Scene
{
    worstCase,       // every course held and rolled at full wheel, resonance and reverb full
    allStruck,       // all 44 courses struck in one sub-block, again every quarter second
    silence,         // nothing sounding, every tail gone
    oneNote,         // one course ringing out, the other 43 in sympathy
    retuneDecay,     // the tuning redone every host block while Decay moves
    retuneSpread,    // ... while Unison Spread moves
    retuneStrike,    // ... while Strike Point moves
};

struct SceneInfo
{
    Scene scene;
    const char* name;
    double seconds;   // of audio per run
    int blocks[2];    // host block sizes; 0 = unused
};

constexpr SceneInfo scenes[] = {
    { Scene::worstCase, "worst case: 44 rolled, res+rev 1", 3.0, { 512, 32 } },
    { Scene::allStruck, "44 struck in one sub-block", 2.0, { 32, 0 } },
    { Scene::silence, "silence", 3.0, { 512, 32 } },
    { Scene::oneNote, "one note, 43 in sympathy", 10.0, { 512, 32 } },
    { Scene::retuneDecay, "retune, Decay automated", 1.0, { 32, 0 } },
    { Scene::retuneSpread, "retune, Unison Spread automated", 1.0, { 32, 0 } },
    { Scene::retuneStrike, "retune, Strike Point automated", 1.0, { 32, 0 } },
};

struct Result
{
    double cpu = 0.0;           // seconds spent rendering
    double p99 = 0.0;           // host block time over its duration
    double p999 = 0.0;
    double worst = 0.0;
    double strikeBlock = 0.0;   // worst share of a block in which all courses were struck
    double strikeCall = 0.0;    // seconds the 44 strikes themselves took, worst block
    double retuneMean = 0.0;    // seconds per retune
    double retuneWorst = 0.0;
    double retuneOwnWorst = 0.0; // worst over the retunes of each one's fastest run (see fastestOfEach)
    double stringSamples = 0.0;  // strings advanced by one internal sample
    std::vector<double> retunes; // seconds, in the order made
};

bool isRetune (Scene s)
{
    return s == Scene::retuneDecay || s == Scene::retuneSpread || s == Scene::retuneStrike;
}

EngineParams paramsFor (Scene scene)
{
    EngineParams p; // defaults: Bilawal on C, 26 courses
    p.thaat = 10;   // chromatic: all 44 courses
    if (scene == Scene::worstCase || scene == Scene::allStruck)
    {
        p.resonance = 1.0f;
        p.reverb = 1.0f;
        p.roll_speed = 1.5f;
    }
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

void strikeAll (SoundEngine& e)
{
    for (int c = 0; c < e.courseTable.count; ++c)
        strikeCourse (e, c, 0.8f);
}

// Holds every key armed to roll and strikes it once, as a note-on does.
void holdAndRollAll (SoundEngine& e)
{
    e.modWheel = 1.0f;
    for (int c = 0; c < e.courseTable.count; ++c)
    {
        NoteState& s = e.noteStates[e.courseTable.entries[c].note];
        s.held = 1;
        s.velocity = 0.8f;
        s.rollCountdown = rollInterval (e, drawSigned (e.mainRng));
        e.courses[c].heldCount = 1;
        strikeCourse (e, c, s.velocity);
    }
}

// Moves the automated parameter a little, as a host ramp does, and retunes.
void retune (SoundEngine& e, Scene scene, int64_t block)
{
    EngineParams p = e.params;
    const float phase = static_cast<float> (block % 200) / 200.0f;
    if (scene == Scene::retuneDecay)
        p.decay = 0.5f + phase;
    else if (scene == Scene::retuneSpread)
        p.spread = 0.5f + phase;
    else
        p.strike = 0.06f + 0.1f * phase;
    if (tuningChanged (e.params, p))
    {
        e.params = p;
        applyTuning (e, e.params);
    }
}

double percentile (std::vector<double> v, double q)
{
    if (v.empty())
        return 0.0;
    std::sort (v.begin(), v.end());
    const auto i = static_cast<size_t> (std::min (static_cast<double> (v.size() - 1), std::ceil (q * static_cast<double> (v.size())) - 1.0));
    return v[i];
}

// How a run is timed. A clock reading is a system call on many machines, and
// one per host block also costs the engine the address-translation entries
// it then refills, a cost of the bench alone. So the share of a core comes
// from a run timed only at its start and end, and the block shares from a
// run timed block by block.
enum class Timing
{
    wholeRun,
    everyBlock,
};

Result runScene (const SceneInfo& info, double rate, int hostBlock, double seconds, Timing timing)
{
    std::unique_ptr<SoundEngine> engine = buildEngine (rate, paramsFor (info.scene));
    SoundEngine& e = *engine;
    if (info.scene == Scene::worstCase)
        holdAndRollAll (e);
    if (info.scene == Scene::oneNote)
        strikeCourse (e, e.courseTable.count / 2, 0.8f);
    if (isRetune (info.scene))
        strikeAll (e);

    std::vector<float> left (static_cast<size_t> (hostBlock));
    std::vector<float> right (static_cast<size_t> (hostBlock));
    const auto total = static_cast<int64_t> (seconds * rate);
    const auto strikeEvery = static_cast<int64_t> (0.25 * rate);
    const double blockSeconds = hostBlock / rate;
    std::vector<double> shares;
    Result result;
    std::vector<double>& retunes = result.retunes;
    retunes.reserve (static_cast<size_t> (total / hostBlock + 1));
    const bool everyBlock = timing == Timing::everyBlock;
    const double runStart = cpuSeconds();

    for (int64_t pos = 0, block = 0; pos < total; pos += hostBlock, ++block)
    {
        // Counted before the clock starts: the bookkeeping is the bench's, not the engine's.
        if (everyBlock)
            result.stringSamples += static_cast<double> (runningStrings (e)) * hostBlock * e.oversampling;
        const double cpuStart = everyBlock ? cpuSeconds() : 0.0;
        const bool strikeBlock = info.scene == Scene::allStruck && pos % strikeEvery < hostBlock;
        if (strikeBlock)
        {
            strikeAll (e);
            if (everyBlock)
                result.strikeCall = std::max (result.strikeCall, cpuSeconds() - cpuStart - clockCost);
        }
        if (isRetune (info.scene))
        {
            const double retuneStart = everyBlock ? cpuSeconds() : 0.0;
            retune (e, info.scene, block);
            if (everyBlock)
                retunes.push_back (std::max (0.0, cpuSeconds() - retuneStart - clockCost));
        }
        for (int offset = 0; offset < hostBlock;)
        {
            const int m = std::min (static_cast<int> (maxRenderBlock), hostBlock - offset);
            if (e.modWheel >= rollThreshold)
                rollStep (e, m); // the block driver's roll: held notes re-struck
            renderBlock (e, left.data() + offset, right.data() + offset, m);
            offset += m;
        }
        if (! everyBlock)
            continue;
        const double share = std::max (0.0, cpuSeconds() - cpuStart - clockCost) / blockSeconds;
        shares.push_back (share);
        if (strikeBlock)
            result.strikeBlock = std::max (result.strikeBlock, share);
    }
    result.cpu = std::max (0.0, cpuSeconds() - runStart - clockCost);
    result.p99 = percentile (shares, 0.99);
    result.p999 = percentile (shares, 0.999);
    result.worst = percentile (shares, 1.0);
    if (! retunes.empty())
    {
        for (double t : retunes)
            result.retuneMean += t / static_cast<double> (retunes.size());
        result.retuneWorst = percentile (retunes, 1.0);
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

double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The worst retune, each retune taken at its fastest over the runs. Every run
// makes the same retunes from the same state, so a retune's fastest run is
// its own cost, and only a retune the machine interrupted in every run keeps
// the gap; the plain worst carries whichever gap fell in any one retune.
double fastestOfEach (const std::vector<Result>& runs)
{
    std::vector<double> fastest = runs.front().retunes;
    for (const Result& r : runs)
        for (size_t i = 0; i < std::min (fastest.size(), r.retunes.size()); ++i)
            fastest[i] = std::min (fastest[i], r.retunes[i]);
    return percentile (fastest, 1.0);
}

// The median of every figure over the runs.
Result medianOf (const std::vector<Result>& runs)
{
    auto pick = [&runs] (double Result::*field) {
        std::vector<double> v;
        for (const Result& r : runs)
            v.push_back (r.*field);
        return median (v);
    };
    Result m;
    for (double Result::*field : { &Result::cpu, &Result::p99, &Result::p999, &Result::worst, &Result::strikeBlock,
                                   &Result::strikeCall, &Result::retuneMean, &Result::retuneWorst, &Result::stringSamples })
        m.*field = pick (field);
    m.retuneOwnWorst = fastestOfEach (runs);
    return m;
}

void printRow (const SceneInfo& s, double rate, int hostBlock, double seconds, const Result& r, double stk)
{
    std::printf ("%-34s %6.0f %5d  %7.1f %6.2f %%  %6.1f %6.1f %6.1f %%", s.name, rate, hostBlock, seconds / r.cpu,
                 100.0 * r.cpu / seconds, 100.0 * r.p99, 100.0 * r.p999, 100.0 * r.worst);
    if (s.scene == Scene::allStruck)
        std::printf ("  strike block %5.1f %% (strikes %.0f us)", 100.0 * r.strikeBlock, 1e6 * r.strikeCall);
    if (isRetune (s.scene))
        std::printf ("  retune mean %.3f ms, worst %.3f ms (each at its fastest run %.3f ms)", 1e3 * r.retuneMean,
                     1e3 * r.retuneWorst, 1e3 * r.retuneOwnWorst);
    else if (stk > 0.0)
    {
        const double ours = r.cpu / r.stringSamples;
        std::printf ("  %5.1f ns/string-sample = %4.2f x StifKarp", 1e9 * ours, ours / stk);
    }
    std::printf ("\n");
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    bool quick = false;
    int repeat = 3;
    std::string only;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--quick") == 0)
            quick = true;
        else if (std::strcmp (argv[i], "--repeat") == 0 && i + 1 < argc)
            repeat = std::max (1, std::atoi (argv[++i]));
        else if (std::strcmp (argv[i], "--scene") == 0 && i + 1 < argc)
            only = argv[++i];
        else
        {
            std::fprintf (stderr, "usage: %s [--quick] [--repeat N] [--scene TEXT]\n", argv[0]);
            return 2;
        }
    }
    if (quick)
        repeat = 1;

    // The engine expects denormals flushed, as the plug-in's block driver sets them.
    _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);

    clockCost = measureClockCost();
    std::printf ("median of %d run(s); RTF = audio seconds per CPU second; block shares are CPU time over the block's duration\n"
                 "(%.2f us per clock reading taken off each measurement)\n",
                 repeat, 1e6 * clockCost);
    const Interruptions away = measureInterruptions (quick ? 0.1 : 1.0);
    std::printf ("(this core was taken away %.0f times a second for 10 us or more, %.1f %% of the time, the longest %.0f us)\n",
                 away.perSecond, 100.0 * away.share, 1e6 * away.longest);
    std::printf ("%-34s %6s %5s  %7s %8s  %6s %6s %6s\n", "scene", "rate", "block", "RTF", "core", "p99", "p99.9",
                 "worst");
    for (const SceneInfo& s : scenes)
    {
        if (! only.empty() && std::string (s.name).find (only) == std::string::npos)
            continue;
        const double seconds = quick ? std::min (s.seconds, 0.3) : s.seconds;
        for (double rate : { 48000.0, 96000.0 })
            for (int hostBlock : s.blocks)
            {
                if (hostBlock <= 0)
                    continue;
                std::vector<Result> runs;
                for (int run = 0; run < repeat; ++run)
                {
                    Result r = runScene (s, rate, hostBlock, seconds, Timing::everyBlock);
                    r.cpu = runScene (s, rate, hostBlock, seconds, Timing::wholeRun).cpu;
                    runs.push_back (r);
                }
                const Result r = medianOf (runs);

                double stk = 0.0;
                const double internalRate = rate * oversamplingFor (rate);
                const auto internalSamples = static_cast<int64_t> (seconds * internalRate);
                if (r.stringSamples > 0.0 && ! isRetune (s.scene))
                {
                    const int voices = std::max (1, static_cast<int> (std::lround (r.stringSamples / static_cast<double> (internalSamples))));
                    stk = stifKarpCostPerStringSample (internalRate, voices, std::max<int64_t> (1, internalSamples / 4));
                }
                printRow (s, rate, hostBlock, seconds, r, stk);
            }
    }
    return 0;
}

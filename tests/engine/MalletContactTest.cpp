// The contact solved many courses at a time against the scalar contact: the
// lane solver against solveContactForce, and the batch step against
// runMalletContact on each course, compared bit for bit.
#include "VoiceTestSupport.h"

#include "engine/ContactForceLanes.h"
#include "engine/MalletContact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace corvane
{
namespace
{
using namespace corvane::test;

uint64_t bitsOf (double x)
{
    uint64_t b = 0;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

uint32_t bitsOf (float x)
{
    uint32_t b = 0;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// A fixed sequence of numbers in [0, 1), so every run tries the same contacts.
struct Sequence
{
    uint32_t x = 0x2545f491u;
    double next()
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return static_cast<double> (x >> 8) / 16777216.0;
    }
    double logUniform (double low, double high) { return low * std::pow (high / low, next()); }
};
} // namespace

TEST (ContactForceLanes, SolvesEachContactAsTheScalarSolverDoes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double dt = 1.0 / 96000.0;
    const double E = dt / 0.02 + dt * dt / 0.001;
    // delta0, E, K, lastForce: the edges of the start and of the bracket first.
    std::vector<ContactProblem> problems = {
        { 1e-5, E, 2.3e6, 0.0, 0.0 },         // first sample of a contact
        { 1e-5, E, 2.3e6, 1e9, 0.0 },         // last force beyond the bracket
        { 1e-5, E, 2.3e6, -3.0, 0.0 },        // negative last force
        { 1e-5, E, 2.3e6, nan, 0.0 },         // a last force that is not a number
        { 1e-12, E, 2.3e6, 0.5, 0.0 },        // barely touching
        { 4e-4, E, 3.2e7, 0.0, 0.0 },         // hardest mallet, deep
        { 1e-5, 0.0, 2.3e6, 1.0, 0.0 },       // no give at all
        { nan, E, 2.3e6, 1.0, 0.0 },          // never converges: the iteration cap
        { 1e-5, E, nan, 1.0, 0.0 },
    };
    Sequence q;
    while (problems.size() < static_cast<size_t> (maxContactLanes))
    {
        ContactProblem p {};
        p.delta0 = q.logUniform (1e-9, 1e-3);
        p.E = q.logUniform (1e-9, 1e-3);
        p.K = q.logUniform (1e5, 1e8);
        const double pick = q.next();
        p.lastForce = pick < 0.3 ? 0.0 : (pick < 0.6 ? q.logUniform (1e-3, 1e4) : p.delta0 / p.E * q.next());
        problems.push_back (p);
    }

    // Every count, so that odd groups and the lone last lane are covered.
    for (int count = 1; count <= maxContactLanes; ++count)
    {
        std::vector<ContactProblem> solved (problems.begin(), problems.begin() + count);
        solveContactForces (solved.data(), count);
        for (int j = 0; j < count; ++j)
        {
            const ContactProblem& p = problems[static_cast<size_t> (j)];
            const double expected = solveContactForce (p.delta0, p.E, p.K, 1.5, p.lastForce);
            ASSERT_EQ (bitsOf (solved[static_cast<size_t> (j)].force), bitsOf (expected))
                << "count " << count << ", contact " << j << ": delta0 " << p.delta0 << ", E " << p.E << ", K " << p.K
                << ", last force " << p.lastForce;
        }
    }
}

TEST (MalletContact, BatchAdvancesEveryCourseAsOneAtATime)
{
    ScopedFlushDenormals ftz;
    EngineParams params;
    params.thaat = 10; // all 44 courses
    params.variation = 1.0f;
    auto e = makeEngine (48000.0, params);
    const int count = e->courseTable.count;
    ASSERT_EQ (count, maxCourses);
    for (int i = 0; i < count; ++i)
        strikeCourse (*e, i, 0.1f + 0.9f * static_cast<float> (i % 7) / 6.0f);
    render (*e, 4, 4); // the mallets are landing

    std::vector<Course> single (e->courses, e->courses + count);
    // Courses the batch must treat as the bridge's own call would.
    single[3].active = 0;             // contact left over on a silent course: not run
    single[5].contactExponent = 2.0;  // a law other than the mallets' own
    single[7].admittance = 0.0;       // never tuned: takes no force
    single[9].contactSamples = 0;     // contact over
    single[11].struck = 0;            // only the first unison string counts
    std::vector<Course> batch = single;

    for (int sample = 0; sample < 420; ++sample)
    {
        float injected[maxCourses];
        runMalletContacts (batch.data(), count, injected);
        for (int i = 0; i < count; ++i)
        {
            Course& c = single[static_cast<size_t> (i)];
            const float expected = c.active && c.contactSamples > 0 ? runMalletContact (c) : 0.0f;
            const Course& b = batch[static_cast<size_t> (i)];
            ASSERT_EQ (bitsOf (injected[i]), bitsOf (expected)) << "course " << i << ", sample " << sample;
            ASSERT_EQ (bitsOf (b.malletPosition), bitsOf (c.malletPosition)) << "course " << i << ", sample " << sample;
            ASSERT_EQ (bitsOf (b.malletVelocity), bitsOf (c.malletVelocity)) << "course " << i << ", sample " << sample;
            ASSERT_EQ (bitsOf (b.contactPoint), bitsOf (c.contactPoint)) << "course " << i << ", sample " << sample;
            ASSERT_EQ (bitsOf (b.lastForce), bitsOf (c.lastForce)) << "course " << i << ", sample " << sample;
            ASSERT_EQ (b.contactSamples, c.contactSamples) << "course " << i << ", sample " << sample;
            ASSERT_EQ (b.contactCount, c.contactCount) << "course " << i << ", sample " << sample;
        }
    }
    int touched = 0;
    for (const Course& c : single)
        touched += c.contactCount > 0;
    EXPECT_GE (touched, count - 3) << "the comparison must cover real contacts";
}
} // namespace corvane

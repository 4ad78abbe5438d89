// The contact of many courses advanced side by side against runMalletContact
// on each course in turn, compared bit for bit on every path, from real
// strikes and from the edges of the solver's start and bracket.
#include "tests/engine/BitsOf.h"
#include "tests/engine/VoiceTestSupport.h"

#include "engine/mallet/MalletContact.h"
#include "engine/strings/StringBridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace corvane
{
namespace
{
using namespace corvane::test;

// Copies of an engine's courses in mid-strike, with the states the batch must
// treat as the one-course step does.
std::vector<Course> coursesInContact (double rate)
{
    EngineParams params;
    params.thaat = 10; // all 44 courses
    params.variation = 1.0f;
    auto e = makeEngine (rate, params);
    const int count = e->courseTable.count;
    for (int i = 0; i < count; ++i)
        strikeCourse (*e, i, 0.1f + 0.9f * static_cast<float> (i % 7) / 6.0f);
    render (*e, 4, 4); // the mallets are landing
    std::vector<Course> courses (e->courses, e->courses + count);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    courses[3].active = 0;               // contact left over on a silent course: not run
    courses[5].contactExponent = 2.0;    // a law other than the mallets' own
    courses[7].admittance = 0.0;         // never tuned: takes no force
    courses[9].contactSamples = 0;       // contact over
    courses[11].struck = 0;              // only the first unison string counts
    courses[13].lastForce = 1e9;         // a start beyond the bracket
    courses[15].lastForce = -2.0;        // a negative start
    courses[17].lastForce = nan;         // a start that is not a number
    courses[19].malletStiffness = nan;   // never converges: the iteration cap
    courses[21].malletPosition = 1e-3;   // deep in the strings
    courses[23].malletVelocity = -0.5;   // flying off before it touched
    courses[25].contactSamples = 1;      // last sample of the contact
    courses[27].timeStep = 0.0;          // no time step: takes no force
    courses[29].malletMass = -1.0;       // no mass: takes no force
    return courses;
}
} // namespace

TEST (MalletContact, BatchAdvancesEveryCourseAsOneAtATimeOnEveryPath)
{
    ScopedFlushDenormals ftz;
    std::vector<VectorPath> paths = lanePathsOfThisProcessor();
    paths.insert (paths.begin(), VectorPath::scalar);

    // Every course, and lists short enough for a lone lane group or none.
    for (double rate : { 48000.0, 96000.0 })
        for (VectorPath path : paths)
            for (int size : { static_cast<int> (maxCourses), 3, 2 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, path " << static_cast<int> (path) << ", " << size << " listed");
                std::vector<Course> single = coursesInContact (rate);
                std::vector<Course> batch = single;
                const int count = static_cast<int> (single.size());
                ASSERT_EQ (count, maxCourses);

                // Listed last course first: the answer follows the list, not the courses' order.
                Course* listed[maxCourses];
                for (int j = 0; j < size; ++j)
                    listed[j] = &batch[static_cast<size_t> (count - 1 - j)];

                // The strings stand still here, so every contact runs its full
                // length: the mallet lands, presses in and flies off.
                for (int sample = 0; sample < 420; ++sample)
                {
                    float injected[maxCourses];
                    runMalletContacts (path, listed, size, injected);
                    for (int i = count - size; i < count; ++i)
                    {
                        Course& c = single[static_cast<size_t> (i)];
                        const float expected = c.active && c.contactSamples > 0 ? runMalletContact (c) : 0.0f;
                        const Course& b = batch[static_cast<size_t> (i)];
                        const auto where = testing::Message() << "course " << i << ", sample " << sample;
                        ASSERT_EQ (bitsOf (injected[count - 1 - i]), bitsOf (expected)) << where;
                        ASSERT_EQ (bitsOf (b.malletPosition), bitsOf (c.malletPosition)) << where;
                        ASSERT_EQ (bitsOf (b.malletVelocity), bitsOf (c.malletVelocity)) << where;
                        ASSERT_EQ (bitsOf (b.contactPoint), bitsOf (c.contactPoint)) << where;
                        ASSERT_EQ (bitsOf (b.lastForce), bitsOf (c.lastForce)) << where;
                        ASSERT_EQ (b.contactSamples, c.contactSamples) << where;
                        ASSERT_EQ (b.contactCount, c.contactCount) << where;
                    }
                }
                int touched = 0;
                for (int i = count - size; i < count; ++i)
                    touched += single[static_cast<size_t> (i)].contactCount > 0;
                EXPECT_GE (touched, size == count ? count - 6 : size) << "the comparison must cover real contacts";
            }
}
TEST (MalletContact, ContactsRunAheadOfTheirStringsAsIfTheStringsHadMoved)
{
    // A bridge block of 16 samples: contacts run first, hearing the strings
    // t samples on, against contacts run while the strings really move,
    // every sample's force entering the lines between the steps.
    ScopedFlushDenormals ftz;
    constexpr int block = 16;
    std::vector<VectorPath> paths = lanePathsOfThisProcessor();
    paths.insert (paths.begin(), VectorPath::scalar);

    for (VectorPath path : paths)
    {
        SCOPED_TRACE (testing::Message() << "path " << static_cast<int> (path));
        EngineParams params;
        params.thaat = 10;
        auto e = makeEngine (96000.0, params);
        for (int i = 0; i < e->courseTable.count; ++i)
            strikeCourse (*e, i, 0.9f);
        render (*e, 6, 6); // mallets on the strings, strings moving

        std::vector<Course> moving;
        int shortSegments = 0; // courses whose lineB is shorter than the block: waves come round through lineA
        for (int i = 0; i < e->courseTable.count; ++i)
            if (contactCanRunAhead (e->courses[i], block))
            {
                moving.push_back (e->courses[i]);
                shortSegments += e->courses[i].unison[0].lineB.delay < block;
            }
        ASSERT_GE (moving.size(), 8u);
        ASSERT_GE (shortSegments, 1) << "the round trip through lineA must be covered";
        EXPECT_FALSE (contactCanRunAhead (e->courses[e->courseTable.count - 1], block))
            << "the highest course's strike segment is shorter than the block";
        std::vector<Course> ahead = moving;
        Course* listed[maxCourses];
        for (size_t j = 0; j < ahead.size(); ++j)
            listed[j] = &ahead[j];
        const int count = static_cast<int> (ahead.size());

        for (int t = 0; t < block; ++t)
        {
            float injected[maxCourses];
            runMalletContacts (path, listed, count, injected, t);
            for (int j = 0; j < count; ++j)
            {
                Course& c = moving[static_cast<size_t> (j)];
                const float expected = c.contactSamples > 0 ? runMalletContact (c) : 0.0f;
                for (int k = 0; k < unisonCount; ++k)
                    processString (c.unison[k], expected * c.forceWeight[k], 0.0f, 1.0f);
                const Course& a = ahead[static_cast<size_t> (j)];
                const auto where = testing::Message() << "course " << j << ", sample " << t;
                ASSERT_EQ (bitsOf (injected[j]), bitsOf (expected)) << where;
                ASSERT_EQ (bitsOf (a.malletPosition), bitsOf (c.malletPosition)) << where;
                ASSERT_EQ (bitsOf (a.contactPoint), bitsOf (c.contactPoint)) << where;
                ASSERT_EQ (a.contactSamples, c.contactSamples) << where;
            }
        }
    }
}
} // namespace corvane

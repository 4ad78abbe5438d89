#include "engine/RollStep.h"

#include "engine/mallet/MalletStrike.h"
#include "engine/SoundEngine.h"
#include "engine/Xorshift.h"

#include <cmath>

namespace corvane
{
int32_t rollInterval (const SoundEngine& e, float r)
{
    const EngineParams& p = e.params;
    const double period = e.sampleRate / (static_cast<double> (p.roll_speed) * (6.0 + 10.0 * static_cast<double> (e.modWheel)));
    const double jitter = 1.0 + (static_cast<double> (p.variation) * 0.12) * static_cast<double> (r);
    const double interval = std::trunc (period * jitter);

    // A rate or speed outside its range must not turn into an undefined cast.
    if (! (interval >= 2.0))
        return 1;
    return interval < 1.0e9 ? static_cast<int32_t> (interval) : 1000000000;
}

void rollStep (SoundEngine& e, int samples)
{
    // Draw order is part of the behaviour: the interval draw, then the velocity
    // draw, then the strike's own draws, note by note in ascending order.
    for (int note = 0; note < 128; ++note)
    {
        NoteState& state = e.noteStates[note];
        if (state.held == 0)
            continue;

        state.rollCountdown -= samples;
        if (state.rollCountdown > 0)
            continue;

        const float r1 = drawSigned (e.mainRng);
        state.rollCountdown += rollInterval (e, r1);

        const int course = e.courseTable.noteToCourse[note];
        if (course >= 0)
        {
            const float r2 = drawSigned (e.mainRng);
            const float velocity = (state.velocity * 0.85f) * (1.0f + r2 * (e.params.variation * 0.1f));
            strikeCourse (e, course, velocity);
        }
    }
}
} // namespace corvane

// Default construction and reset of the engine record. Construction designs
// the decimator taps and nothing else: the buffers and the tuning come from
// engine preparation. The reset silences every running state but keeps what
// was designed (tunings, coefficients, delays, the course table) and leaves
// the random generators where they are, so strikes after a reset draw on.
#include "engine/SoundEngine.h"

#include "engine/output/Reverb.h"

#include <algorithm>
#include <iterator>

namespace corvane
{
namespace
{
void clearLine (DelayLine& line)
{
    std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
}
} // namespace

SoundEngine::SoundEngine()
{
    designHalfBand (decimatorLeft);
    clearDecimatorHistory (decimatorLeft);
    designHalfBand (decimatorRight);
    clearDecimatorHistory (decimatorRight);
}

void clearStringState (WaveguideString& s)
{
    clearLine (s.lineA);
    clearLine (s.lineB);
    clearLine (s.lineC);
    clearLine (s.lineD);
    s.allpassX1 = 0.0f;
    s.allpassY1 = 0.0f;
    for (auto& section : s.sections)
    {
        section.x1 = 0.0f;
        section.x2 = 0.0f;
        section.y1 = 0.0f;
        section.y2 = 0.0f;
    }
    s.lossState = 0.0f;
}

void clearCourseStrings (Course& c)
{
    for (auto& s : c.unison)
        clearStringState (s);
    clearStringState (c.resonator);
    clearStringState (c.fourthString);
}

void silenceCourse (Course& c)
{
    clearCourseStrings (c);

    // The rings hold mallet velocity still on its way to strings 1 and 2; a
    // contact cut short here would otherwise replay it as a click at the start
    // of the course's next strike.
    for (auto& ring : c.forceRing)
        std::fill (std::begin (ring), std::end (ring), 0.0f);
    std::fill (std::begin (c.ringQuiet), std::end (c.ringQuiet), forceRingSize);

    c.contactSamples = 0;
    c.lastForce = 0.0;
    c.active = 0;
    c.struck = 0;
    c.reflection = 1.0f;
    c.reflectionTarget = 1.0f;
}

void resetEngine (SoundEngine& e)
{
    for (auto& c : e.courses)
    {
        silenceCourse (c);
        c.heldCount = 0;
        c.retunePending = 1.0e9f;
        c.peak = 0.0f;
        c.previousPeak = 0.0f;
        c.bridgeForce = 0.0f;
    }

    clearDecimatorHistory (e.decimatorLeft);
    clearDecimatorHistory (e.decimatorRight);

    std::fill (std::begin (e.noteStates), std::end (e.noteStates), NoteState {});

    clearBodyConvolver (e.bodyA);
    clearBodyConvolver (e.bodyB);

    clearToneStage (e.toneStage);

    e.impactSampleRate = e.sampleRate;
    for (auto& voice : e.impactVoices)
        voice.samplesLeft = 0;

    std::fill (std::begin (e.dcBlocker), std::end (e.dcBlocker), 0.0f);
    e.sustain = 0.0f;
    e.modWheel = 0.0f;
}
} // namespace corvane

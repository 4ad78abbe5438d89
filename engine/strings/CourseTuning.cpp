// Course tuning: from a parameter block to the designed strings of every
// course. The random parts (unison detuning and strike position) come from a
// per-note xorshift sequence and the resonator ratio from a per-note hash, so
// a note sounds the same every time for the same settings. Everything here
// runs in double precision and allocates nothing, except the delay buffers,
// which only engine preparation sizes.
#include "engine/strings/CourseTuning.h"

#include "engine/strings/CourseTable.h"
#include "engine/strings/DesignLanes.h"
#include "engine/strings/DesignMath.h"
#include "engine/EngineConstants.h"
#include "engine/SoundEngine.h"
#include "engine/Xorshift.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace corvane
{
// Falls by about 2^(-1/14) per semitone over the lower bridge (43..59) and by
// about 2^(-1/23) over the upper bridge (60..86); the jump at 60 is where the
// strings change gauge.
const double inharmonicityTable[44] = {
    0.00023993, 0.00022834, 0.00021731, 0.00020682, 0.00019683, 0.00018732, 0.00017827, 0.00016966,
    0.00016146, 0.00015366, 0.00014624, 0.00013918, 0.00013245, 0.00012606, 0.00011997, 0.00011417,
    0.00010866, 0.0003505,  0.0003401,  0.00033,    0.0003202,  0.0003107,  0.00030147, 0.00029252,
    0.00028384, 0.00027541, 0.00026724, 0.0002593,  0.00025161, 0.00024414, 0.00023689, 0.00022986,
    0.00022303, 0.00021641, 0.00020999, 0.00020375, 0.0001977,  0.00019183, 0.00018614, 0.00018061,
    0.00017525, 0.00017005, 0.000165,   0.0001601,
};

const double admittanceFactors[2] = { 0.002355252012396268, 0.001598065351028056 };

const ResonatorBand resonatorRatios[3] = { { 2.2, 0.06 }, { 2.74, 0.11 }, { 3.15, 0.11 } };

namespace
{
constexpr double retuneMarker = 1.0e9;

int32_t smallestPowerOfTwoAtLeast (int64_t n)
{
    int64_t size = 1;
    while (size < n)
        size *= 2;
    return static_cast<int32_t> (size);
}

void sizeLine (DelayLine& line, int32_t size)
{
    line.buffer.assign (static_cast<size_t> (size), 0.0f);
    line.mask = size - 1;
    line.write &= line.mask; // already in range on a fresh string; keeps a resized line's pushes inside it
}

// std::lround for 0 <= v < 2^52 (halves away from zero) without the library call: the
// fraction v - trunc(v) is exact there. Every retune splits the delays of every string.
int64_t roundHalfUp (double v)
{
    const auto whole = static_cast<int64_t> (v);
    return whole + (v - static_cast<double> (whole) >= 0.5 ? 1 : 0);
}

// Share of a wave lost at the bridge in one round trip at the course frequency,
// from the loss filter of the undetuned unison string.
double bridgeLossFor (const StringTuning& t, double f, double fs)
{
    const double omega = twoPi * f / fs;
    const std::complex<double> z = std::exp (std::complex<double> (0.0, -omega));
    const double g = t.lossGain;
    const double q = t.lossPole;
    const double magnitude = std::abs (g / (1.0 + q * z));
    return 1.0 - std::exp (std::log (std::max (1.0e-9, magnitude)) * t.effectiveFrequency / f);
}
// The library's a1 = -2 r cos(angle) of one section, the costly part of handing a design over.
float exactA1 (float radius, float angle)
{
    return static_cast<float> (-2.0 * static_cast<double> (radius) * std::cos (static_cast<double> (angle)));
}

// The sections' coefficients of a design. The quick cosine serves wherever it
// rounds a1 to the same float as the library's (all sections side by side).
void applySectionCoefficients (WaveguideString& s, const StringTuning& t)
{
    s.sectionCount = std::clamp (t.dispersion.count, 0, maxDispersionSections);
    alignas (designLaneAlign) double a1[maxDispersionSections], bounds[maxDispersionSections];
    sectionFeedbacks (t.dispersion, a1, bounds);
    for (int32_t k = 0; k < s.sectionCount; ++k)
    {
        const float radius = t.dispersion.radius[k];
        s.sections[k].a1 = floatSettled (a1[k], bounds[k]) ? static_cast<float> (a1[k]) : exactA1 (radius, t.dispersion.angle[k]);
        s.sections[k].a2 = radius * radius;
    }
}

// Everything else of a design: strike point, delay split, fractional allpass and loss filter.
void applyDelayAndLoss (WaveguideString& s, const StringTuning& t, double strikeRatio)
{
    s.strikeRatio = strikeRatio;
    splitDelays (s, t.delay, strikeRatio);
    s.allpassCoef = t.allpassCoef;
    s.lossB0 = t.lossGain;
    s.lossA1 = t.lossPole;
}

// Hands a new design to a string; the sections only when the design's table was rebuilt.
void retuneString (WaveguideString& s, const StringTuning& t, bool newTable, double strikeRatio)
{
    if (newTable || s.sectionCount != std::clamp (t.dispersion.count, 0, maxDispersionSections))
        applySectionCoefficients (s, t);
    applyDelayAndLoss (s, t, strikeRatio);
}
} // namespace

uint32_t tuningSequenceSeed (int32_t note)
{
    const uint32_t state = static_cast<uint32_t> (note) * 0x85EBCA77u;
    return state == 0 ? 1u : state;
}

double resonatorRatio (int32_t note)
{
    const uint32_t hash = static_cast<uint32_t> (note - 42) * 2654435761u;
    double h = static_cast<double> (hash >> 8) * 0.28 * (1.0 / 16777216.0);
    for (const auto& band : resonatorRatios)
    {
        if (h < band.width)
            return band.base + h;
        h -= band.width;
    }
    // Only the very top of the hash range reaches past the last band.
    return 3.26;
}

namespace
{
// Decay rates in nepers per second at the loss filter's two matching
// frequencies, of the unison and fourth strings and of the resonator.
struct DecayRates
{
    double low;
    double high;
    double resonatorLow;
    double resonatorHigh;
};

// The inputs a course's five strings are designed from (unison 0..2,
// resonator, fourth string), drawing the unison detunings from the note's
// tuning sequence. Draw order is part of the tuning: 1 detunes string 0,
// 2 string 2, 3 (drawn by the caller) the strike point.
void wantedDesigns (int32_t n, double f, double B, double spread, const DecayRates& d, double fs,
                    StringDesignInputs* wanted, uint32_t& sequence)
{
    const double r1 = drawSigned (sequence);
    const double f0 = f * std::exp2 (-0.495 * spread * (1.0 + 0.3 * r1) / 1200.0);
    const double r2 = drawSigned (sequence);
    const double f2 = f * std::exp2 (1.1 * spread * (1.0 + 0.3 * r2) / 1200.0);
    // The resonator has no stiffness (no inharmonicity, no dispersion) and
    // decays twice as fast as the unison strings; the fourth string shares
    // the nominal string's sections.
    const double resonatorFrequency = resonatorRatio (n) * f;
    wanted[0] = { n, true, f0, f0, B, d.low, d.high, fs, 0.0 };
    wanted[1] = { n, true, f, f, B, d.low, d.high, fs, 0.0 };
    wanted[2] = { n, true, f2, f2, B, d.low, d.high, fs, 0.0 };
    wanted[3] = { n, false, resonatorFrequency, resonatorFrequency, 0.0, d.resonatorLow, d.resonatorHigh, fs, 0.0 };
    wanted[4] = { n, true, f, f * fourthStringRatio, B, d.low, d.high, fs, 0.0 };
}

// One course's part of a retune between the two passes of applyTuning.
struct CourseRedesign
{
    StringDesignInputs wanted[5];
    RedesignPlan plans[5];
    uint32_t sequence;      // the tuning sequence after the unison draws
};

// The design of string k of a course (unison 0..2, resonator, fourth).
StringTuning& tuningOf (Course& c, int k)
{
    return k < unisonCount ? c.unisonTuning[k] : (k == 3 ? c.resonatorTuning : c.fourthTuning);
}
} // namespace

void applyTuning (SoundEngine& e, const EngineParams& p)
{
    const double fs = e.internalRate;
    buildCourseTable (e.courseTable, p.sa, p.thaat, p.intonation == 0, p.off_notes == 0,
                      static_cast<double> (p.a4));

    // The floor keeps the loss finite at any decay; a NaN decay takes the floor too.
    const float decay = p.decay > 0.05f ? p.decay : 0.05f;
    const double R = 1.0 / static_cast<double> (decay);
    const DecayRates rates { 0.9 * R, 2.0 * R, 1.8 * R, 4.0 * R };
    const double spread = p.spread;

    const int32_t count = std::clamp (e.courseTable.count, 0, maxCourses);

    // First pass: what every string's design should be made from, and the
    // targets of the loss poles to be redone. Each design is redone only as
    // far as its inputs moved: a new decay keeps the sections and their
    // phase, a new strike point keeps everything. All strings of the
    // instrument then bisect their poles together.
    CourseRedesign redesigns[maxCourses];
    PendingRedesign pending[maxCourses * 5];
    double targets[maxCourses * 5];
    double poles[maxCourses * 5];
    int32_t pendingCount = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        const int32_t n = e.courseTable.entries[i].note;
        const double f = e.courseTable.entries[i].frequency;
        const double B = inharmonicityTable[std::clamp (n - lowestCourseNote, 0, 43)];
        CourseRedesign& r = redesigns[i];
        r.sequence = tuningSequenceSeed (n);
        wantedDesigns (n, f, B, spread, rates, fs, r.wanted, r.sequence);
        for (int k = 0; k < 5; ++k)
        {
            r.plans[k] = planRedesign (e.courses[i].designInputs[k], r.wanted[k]);
            if (r.plans[k].redo)
            {
                pending[pendingCount] = { &e.courses[i].designInputs[k], &tuningOf (e.courses[i], k), &r.wanted[k],
                                          r.plans[k], 0.0 };
                targets[pendingCount++] = r.plans[k].target;
            }
        }
    }
    const LossBand band = lossBandFor (fs);
    bisectLossPoles (targets, poles, pendingCount, band);
    for (int32_t j = 0; j < pendingCount; ++j)
        pending[j].pole = poles[j];
    finishRedesigns (pending, pendingCount, band);

    for (int32_t i = 0; i < count; ++i)
    {
        Course& c = e.courses[i];
        const int32_t n = e.courseTable.entries[i].note;
        const double f = e.courseTable.entries[i].frequency;

        const bool sameNote = c.note == n && c.frequency == f;
        const bool changed = c.note != n || std::abs (c.frequency - f) > 1.0e-9;
        c.note = n;
        c.frequency = f;

        // What follows from the note alone stays while it does.
        if (! sameNote)
        {
            const double admittanceFactor = n < 60 ? admittanceFactors[0] : admittanceFactors[1];
            c.admittance = admittanceFactor * (std::exp2 ((43 - n) / 42.0) * 0.5) * f;
            c.inharmonicity = inharmonicityTable[std::clamp (n - lowestCourseNote, 0, 43)];
            c.pan = 1.0f - static_cast<float> (n - lowestCourseNote) / 43.0f;
            // The round-trip gain that makes the course fall 60 dB in 80 ms.
            c.couplingFloor = static_cast<float> (std::exp (-6.91 / (0.08 * f)));
        }

        const CourseRedesign& r = redesigns[i];
        uint32_t sequence = r.sequence;
        const double r3 = drawSigned (sequence);
        c.baseStrikePosition = static_cast<double> (p.strike) * (1.0 + 0.12 * r3);
        if (changed)
            c.strikePosition = c.baseStrikePosition;

        const auto newTable = [&r] (int k) { return r.plans[k].redo && ! r.plans[k].sameTable; };
        for (int32_t k = 0; k < unisonCount; ++k)
            retuneString (c.unison[k], c.unisonTuning[k], newTable (k), c.strikePosition);
        retuneString (c.resonator, c.resonatorTuning, newTable (3), 0.3);
        retuneString (c.fourthString, c.fourthTuning, newTable (4), c.strikePosition);
        c.retunePending = static_cast<float> (retuneMarker);

        // The bridge loss follows the middle unison string's design, at the course frequency it was made for.
        if (r.plans[1].redo)
            c.bridgeLoss = static_cast<float> (bridgeLossFor (c.unisonTuning[1], f, fs));
        c.outputGain = 1.0f;

        if (changed)
            silenceCourse (c);
    }

    for (int32_t i = count; i < maxCourses; ++i)
    {
        e.courses[i].active = 0;
        e.courses[i].note = 0;
    }

    for (auto& c : e.courses)
        c.heldCount = 0;
    for (int32_t note = 0; note < midiNoteCount; ++note)
    {
        const int32_t course = e.courseTable.noteToCourse[note];
        if (e.noteStates[note].held == 1 && course >= 0 && course < maxCourses)
            ++e.courses[course].heldCount;
    }
}

void applyStringTuning (WaveguideString& s, const StringTuning& t, double strikeRatio)
{
    applySectionCoefficients (s, t);
    applyDelayAndLoss (s, t, strikeRatio);
}

void splitDelays (WaveguideString& s, int n, double strikeRatio)
{
    // The strike-to-nut segment is travelled twice (A out, B back); C and D share
    // the rest, C taking the smaller half. Every line keeps at least one sample.
    const double halfStrike = n * strikeRatio * 0.5;
    const int64_t a = halfStrike >= 1.5 ? roundHalfUp (std::min (halfStrike, 1.0e9)) : 1;
    int64_t rest = static_cast<int64_t> (n) - 2 * a;
    if (rest < 3)
        rest = 2;
    const int64_t c = rest / 2;

    s.lineA.delay = static_cast<int32_t> (std::min<int64_t> (s.lineA.mask, a));
    s.lineB.delay = static_cast<int32_t> (std::min<int64_t> (s.lineB.mask, a));
    s.lineC.delay = static_cast<int32_t> (std::min<int64_t> (s.lineC.mask, c));
    s.lineD.delay = static_cast<int32_t> (std::min<int64_t> (s.lineD.mask, rest - c));
}

void allocateStringBuffers (WaveguideString& s, int a)
{
    // A string always gets buffers, so a line never reads from an empty one.
    const int64_t loop = std::max (a, 1);
    const int32_t strikeSide = smallestPowerOfTwoAtLeast ((3 * loop) / 20 + 6);
    const int32_t bridgeSide = smallestPowerOfTwoAtLeast (loop / 2 + 6);
    sizeLine (s.lineA, strikeSide);
    sizeLine (s.lineB, strikeSide);
    sizeLine (s.lineC, bridgeSide);
    sizeLine (s.lineD, bridgeSide);
}
} // namespace corvane

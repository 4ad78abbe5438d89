// The instrument's voice as one plain record. Each playable note owns a
// course: three unison strings, a resonator driven from the bridge and a
// slightly sharp fourth string, every one a digital waveguide loop of four
// delay lines and a bridge-end filter chain, plus the state of the mallet
// that strikes them. Around the courses sit the course table, the last
// parameter snapshot, the body convolvers, the output tone stage with its
// reverb, the impact-noise voices, the decimators and the random generators.
// Everything is held by value except the delay-line buffers, the body
// convolvers' data and the reverb, which engine preparation allocates; the
// audio path only reads and writes what is already there.
#pragma once

#include "engine/body/BodyConvolver.h"
#include "engine/strings/CourseTable.h"
#include "engine/EngineConstants.h"
#include "engine/EngineParams.h"
#include "engine/output/HalfBandDecimator.h"
#include "engine/strings/StringDesign.h"
#include "engine/output/ToneStage.h"
#include "engine/lanes/VectorPath.h"

#include <cstdint>
#include <vector>

namespace corvane
{
constexpr int32_t unisonCount = 3;
constexpr int32_t forceRingSize = 128; // power of two: ring positions wrap with a mask
constexpr int32_t impactVoiceCount = 24;
constexpr int32_t midiNoteCount = 128;

/** A delay line over a power-of-two buffer; its output is buffer[(write - delay) & mask]. */
struct DelayLine
{
    std::vector<float> buffer; // empty until the string's buffers are allocated
    int32_t mask = 0;          // buffer size - 1
    int32_t write = 0;         // next position to write
    int32_t delay = 1;         // samples, never above mask
};

/** One second-order dispersion allpass: coefficients and direct-form-I states. */
struct AllpassSection
{
    float a1 = 0.0f;
    float a2 = 0.0f;
    float x1 = 0.0f;
    float x2 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
};

/** One string: a loop of four delay lines and its bridge-end filter chain. */
struct WaveguideString
{
    DelayLine lineA; // strike point toward the nut
    DelayLine lineB; // reflected at the nut, back to the strike point
    DelayLine lineC; // strike point toward the bridge
    DelayLine lineD; // reflected at the bridge, back to the strike point
    double strikeRatio = 0.1;  // strike position as a fraction of the loop
    float allpassCoef = 0.0f;  // fractional-delay allpass
    float allpassX1 = 0.0f;
    float allpassY1 = 0.0f;
    AllpassSection sections[maxDispersionSections] {};
    int32_t sectionCount = 0;  // sections in use, 0..16
    float lossB0 = 1.0f;       // loss filter gain
    float lossA1 = 0.0f;       // loss filter pole coefficient
    float lossState = 0.0f;
};

/** Everything that sounds for one played note, with the mallet that strikes it. */
struct Course
{
    WaveguideString unison[unisonCount];
    StringTuning unisonTuning[unisonCount];
    float forceWeight[unisonCount] = { 1.0f, 1.0f, 1.0f }; // share of each unison string in the contact
    float arrival[unisonCount] = {};                       // lineC output of each unison string this sample
    float forceRing[unisonCount][forceRingSize] = {};      // injected mallet velocity, per unison string
    int32_t forceDelay[unisonCount] = {};                  // samples each string lags in its ring, 0..127
    int32_t ringIndex = 0;                                 // shared write position of the rings
    int32_t ringQuiet[unisonCount] = { forceRingSize, forceRingSize, forceRingSize }; // +0 writes in a row, up to the ring's size: then it holds only +0
    WaveguideString resonator;
    WaveguideString fourthString;
    StringTuning resonatorTuning;
    StringTuning fourthTuning;
    StringDesignInputs designInputs[5];  // unison 0..2, resonator, fourth: what their designs were made from
    double malletMass = 0.001;         // kg
    double malletStiffness = 2000000.0;
    double contactExponent = 1.5;
    double timeStep = 1.0 / 96000.0;   // seconds, 1 / internal rate
    double malletPosition = 0.0;
    double malletVelocity = 0.0;
    double contactPoint = 0.0;         // string displacement at the strike point
    double lastForce = 0.0;
    int32_t contactSamples = 0;        // samples left in which the contact is simulated
    int32_t contactCount = 0;          // samples of this strike in which the mallet touched
    double admittance = 0.0;           // bridge admittance
    double inharmonicity = 0.0;        // coefficient B of the course's note
    double frequency = 0.0;            // Hz
    double baseStrikePosition = 0.085; // before per-strike jitter
    double strikePosition = 0.085;     // applied to the unison and fourth strings
    float weightSum = 3.0f;            // sum of forceWeight
    float bridgeLoss = 0.0f;           // share of the mean arrival lost at the bridge per trip
    float outputGain = 1.0f;
    float pan = 1.0f;                  // left share of the course output
    float reflection = 1.0f;           // bridge-end reflection of all five strings
    float reflectionTarget = 1.0f;     // what hand damping asks for
    float couplingFloor = 0.9f;        // reflection at which bridge coupling falls to 0
    float meanArrival = 0.0f;
    float bridgeForce = 0.0f;
    float coupling = 1.0f;             // 0..1 share in the bridge sum
    float peak = 0.0f;                 // largest |output| this block
    float previousPeak = 0.0f;
    float glide = 0.0f;                // cents of strike-induced pitch raise
    float retunePending = 0.0f;        // non-zero: re-split the delays at the next block
    int32_t note = 0;                  // MIDI note; 0 beyond the table's count
    int32_t heldCount = 0;             // held MIDI notes that map here
    int32_t silentSamples = 0;         // silent output samples since the last strike or activation
    uint8_t active = 0;                // 1: processed
    uint8_t struck = 0;                // 1: all five strings run; 0 while active: sympathy only
};

/** One MIDI note: held flag, last velocity and roll countdown. */
struct NoteState
{
    uint8_t held = 0;
    float velocity = 0.0f;     // 0..1
    int32_t rollCountdown = 0; // host samples to the next roll re-strike
};

/** One mallet knock: a noise burst through a two-pole resonator. */
struct ImpactVoice
{
    float a1 = 0.0f;         // -2 r cos w
    float a2 = 0.0f;         // r^2
    float b0 = 0.0f;
    float y1 = 0.0f;
    float y2 = 0.0f;
    float level = 0.0f;      // noise level, decays per sample
    float levelDecay = 0.0f;
    float envDecay = 0.0f;
    float env = 0.0f;        // attack state; noise is scaled by 1 - env
    float pan = 0.0f;        // left share
    int32_t samplesLeft = 0; // 0 or less: free
};

/** What arrives at the bridge end of a course's unison strings (0..2) and fourth string (3) through a bridge block. */
struct CourseArrivals
{
    float strings[unisonCount + 1][maxBridgeBlock];
};

/** What one bridge block carries from the strings' delay lines to their chains
    and the courses' outputs: per course and sample its coupling, bridge force,
    reflection, mean arrival and what arrives from its fourth string and
    resonator, the weighted bridge sum, and per running string its chain's
    inputs and outputs. */
struct BridgeScratch
{
    float bridgeSum[maxBridgeBlock];
    float coupling[maxCourses][maxBridgeBlock];
    float bridgeForce[maxCourses][maxBridgeBlock];
    float reflection[maxCourses][maxBridgeBlock];
    float meanArrival[maxCourses][maxBridgeBlock];
    float fourthArrival[maxCourses][maxBridgeBlock];
    float resonatorArrival[maxCourses][maxBridgeBlock];
    float samples[maxCourses * 5][maxBridgeBlock];
    uint8_t resonatorLate[maxCourses]; // 1: the resonator is shorter than the block and runs after the bridge sum
    CourseArrivals contactArrivals[maxCourses]; // of the courses whose mallets touch their strings
};

/** The whole state of the instrument's voice. */
struct SoundEngine
{
    /** Gives every member its default; allocates nothing but the record. Not playable until prepared. */
    SoundEngine();
    /** Releases the owned buffers: the reverb, then the convolvers, then the strings from the last course down. */
    ~SoundEngine() = default;

    SoundEngine (const SoundEngine&) = delete;
    SoundEngine& operator= (const SoundEngine&) = delete;

    Course courses[maxCourses];
    NoteState noteStates[midiNoteCount] {};
    CourseTable courseTable {};
    EngineParams params;
    BodyConvolver bodyA; // fed by the left signal: LL and LR
    BodyConvolver bodyB; // fed by the right signal: RL and RR
    ToneStage toneStage; // owns the reverb
    ImpactVoice impactVoices[impactVoiceCount] {};
    uint32_t impactNoise = 31249;
    double impactSampleRate = 48000.0; // Hz, always the host rate
    uint32_t mainRng = 5908224;        // strikes and roll intervals
    HalfBandDecimator decimatorLeft;
    HalfBandDecimator decimatorRight;
    float dcBlocker[4] = {};           // input left, output left, input right, output right
    double sampleRate = 48000.0;       // host rate, Hz
    double internalRate = 96000.0;     // strings and bridge, Hz
    int32_t oversampling = 2;
    uint32_t strikeCounter = 0;        // bit 0 picks one of two mallets
    float impactLevel = 1.0f;
    float outputGain = 1.0f;           // linear
    float sustain = 0.0f;              // 0..1
    float modWheel = 0.0f;             // 0..1
    float bridgeCouplingWeight = 0.0f;
    VectorPath vectorPath = detectVectorPath(); // lanes of the string chains, contacts and body heads; scalar for reference renders
    uint32_t runawayRepairs = 0;       // blocks whose runaway state was cleared; none in sound playing
    BridgeScratch bridgeScratch {};    // working memory of the bridge, meaningless between blocks
};

/** Zeroes a string's delay buffers and filter states; coefficients, delays and write positions stay. */
void clearStringState (WaveguideString& s);

/** Zeroes the running state of all five strings of a course. */
void clearCourseStrings (Course& c);

/** Silences a course: strings, force rings and mallet contact cleared, idle, undamped. */
void silenceCourse (Course& c);

/** Clears every running state of the engine and keeps every designed value. */
void resetEngine (SoundEngine& e);
} // namespace corvane

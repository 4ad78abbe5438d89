// The parameter snapshot the engine reads each block: the 21 parameter values
// as one plain block, 17 floats then the four tuning choices as integers.
#pragma once

#include <cstdint>

namespace corvane
{
struct EngineParams
{
    float a4 = 440.0f;         // Hz, 415..466
    float tone = 0.0f;         // -1..1, mallet hardness
    float resonance = 0.15f;   // 0..1, sympathetic resonance and bridge coupling
    float decay = 1.0f;        // 0.25..2, string losses
    float reverb = 0.2f;       // 0..1, reverb send
    float room = 0.4f;         // 0..1, reverb room size
    float spread = 1.0f;       // 0..2, unison detuning
    float variation = 0.7f;    // 0..1, per-strike randomness
    float strike = 0.085f;     // 0.04..0.2, strike position
    float roll_speed = 1.0f;   // 0.5..1.5, roll rate
    float damping = 0.0f;      // 0..1, hand damping
    float stroke = 0.4f;       // 0..1, impact-noise level
    float vel_curve = 0.0f;    // -1..1, velocity curve
    float volume = 0.0f;       // dB, -24..12
    float width = 0.8f;        // 0..1, stereo width
    float eq_low = 0.0f;       // dB, -12..12
    float eq_high = 0.0f;      // dB, -12..12
    int32_t sa = 0;            // 0..11, tonic C to B
    int32_t thaat = 0;         // 0..10, Bilawal .. Chromatic
    int32_t intonation = 0;    // 0 Just, 1 Equal
    int32_t off_notes = 0;     // 0 Snap, 1 Mute
};

/** A number field of the snapshot and the id of the parameter that fills it. */
struct EngineParamsFloatField
{
    const char* id;
    float EngineParams::*member;
};

/** A choice field of the snapshot (the choice's index) and the id of its parameter. */
struct EngineParamsChoiceField
{
    const char* id;
    int32_t EngineParams::*member;
};

inline constexpr EngineParamsFloatField engineParamsFloatFields[] = {
    { "a4", &EngineParams::a4 },
    { "tone", &EngineParams::tone },
    { "resonance", &EngineParams::resonance },
    { "decay", &EngineParams::decay },
    { "reverb", &EngineParams::reverb },
    { "room", &EngineParams::room },
    { "spread", &EngineParams::spread },
    { "variation", &EngineParams::variation },
    { "strike", &EngineParams::strike },
    { "roll_speed", &EngineParams::roll_speed },
    { "damping", &EngineParams::damping },
    { "stroke", &EngineParams::stroke },
    { "vel_curve", &EngineParams::vel_curve },
    { "volume", &EngineParams::volume },
    { "width", &EngineParams::width },
    { "eq_low", &EngineParams::eq_low },
    { "eq_high", &EngineParams::eq_high },
};

inline constexpr EngineParamsChoiceField engineParamsChoiceFields[] = {
    { "sa", &EngineParams::sa },
    { "thaat", &EngineParams::thaat },
    { "intonation", &EngineParams::intonation },
    { "off_notes", &EngineParams::off_notes },
};
} // namespace corvane

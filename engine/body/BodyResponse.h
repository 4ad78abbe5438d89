// Synthesis of the instrument body's true-stereo impulse response.
// 700 exponentially decaying sine modes spread evenly over 150 Hz..12 kHz with
// random detuning, side coupling and signs (one fixed-seed xorshift stream, so
// every build at a rate is identical), plus a broad low mode at 250 Hz. Each
// channel is faded over its last fifth, normalised, flattened towards its own
// median band level, mixed with the low mode and a direct impulse, and then
// given the 22-band body curve by minimum-phase (cepstral) filtering.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace corvane
{
/** Four channels LL, LR, RL, RR of equal length: exciting side first, hearing side second. */
struct BodyResponse
{
    std::array<std::vector<float>, 4> channels;
};

/** One modal resonance of the body: frequency, decay and its gains LL, LR, RL, RR. */
struct BodyMode
{
    double frequency = 0.0;   // Hz
    double decayRate = 0.0;   // per second
    std::array<float, 4> gains {};
};

/** Coarse spectrum of one channel; a band is unmeasurable when no bin below Nyquist falls in it. */
struct BodyBandLevels
{
    std::array<float, 22> levelDb {};
    std::array<bool, 22> measurable {};
};

/** Band centres of the body curve, Hz. */
extern const std::array<float, 22> bodyBandCentres;

/** The body curve, dB per band. */
extern const std::array<float, 22> bodyCurveDb;

/** Seed of the mode generator, restarted by every build. */
constexpr uint32_t bodyModeSeed = 94859277u;

/** Builds the body response for a host rate; every channel is max(int(0.4 s), 4096) samples, silent for a rate that is not finite and positive. */
BodyResponse buildBodyResponse (double hostRate);

/** Draws mode number index (0..699) from the mode generator: six draws. */
BodyMode drawBodyMode (uint32_t& state, int32_t index);

/** Adds one decaying sine (frequency Hz, decay per second) to the first length samples of all four channels. */
void addBodyMode (double hostRate, int32_t length, BodyResponse& response,
                  double frequency, double decayRate, const std::array<float, 4>& gains);

/** Measures the mean power of a channel in each of the 22 bands, dB. */
BodyBandLevels measureBodyBands (const std::vector<float>& channel, double hostRate);

/** Per-band dB corrections that bring every measurable band to the median level; others get 0 dB. */
std::array<float, 22> flatteningCorrection (const BodyBandLevels& levels);

/** Filters one channel in place with a minimum-phase filter following a 22-band dB curve. */
void shapeBodyResponse (std::vector<float>& channel, double hostRate,
                        const std::array<float, 22>* correctionDb, bool applyBodyCurve);
} // namespace corvane

// Offline render: reads a list of timed strikes and writes what the engine
// plays as a stereo WAV file, for listening and measuring without a host.
//
// Usage: kestrum_render STRIKES OUT.wav [--rate HZ] [--bits 16|32] [--block N]
//
// STRIKES is a text file, one item per line, '#' starts a comment:
//   set NAME VALUE     parameter override by id (resonance, thaat, a4, ...)
//   length SECONDS     total length (default: last strike + 4 s)
//   TIME NOTE VELOCITY a strike: seconds, MIDI note, MIDI velocity 0..127
// A strike goes straight to the mallet of the note's course, exactly at its
// sample; notes that play no course are reported and skipped.
#include "engine/BlockRenderer.h"
#include "engine/EngineBuild.h"
#include "engine/mallet/MalletStrike.h"
#include "engine/SoundEngine.h"

#include <pmmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using corvane::EngineParams;

struct Strike
{
    double seconds;
    int note;
    float velocity; // 0..1
};

// A negative lengthSeconds means the score set no length, so main renders until the last strike
// plus 4 s.
struct Score
{
    EngineParams params;
    std::vector<Strike> strikes;
    double lengthSeconds = -1.0;
};

// Looks the id up among the float fields first and the choice fields second, and writes through
// the matching pointer to member. A choice value is rounded to the nearest integer, so 2.6 becomes
// 3. An unknown id returns false, and readScore reports that as an unreadable line.
bool setParam (EngineParams& p, const std::string& id, double value)
{
    for (const auto& f : corvane::engineParamsFloatFields)
        if (id == f.id)
        {
            p.*f.member = static_cast<float> (value);
            return true;
        }
    for (const auto& i : corvane::engineParamsChoiceFields)
        if (id == i.id)
        {
            p.*i.member = static_cast<int32_t> (std::lround (value));
            return true;
        }
    return false;
}

bool readScore (const char* path, Score& score)
{
    std::ifstream in (path);
    if (! in)
    {
        std::cerr << "cannot read " << path << "\n";
        return false;
    }
    std::string line;
    for (int lineNumber = 1; std::getline (in, line); ++lineNumber)
    {
        // Cuts the line at its first '#', so a comment may follow an item. A blank or comment-only
        // line yields no first word and is skipped.
        line = line.substr (0, line.find ('#'));
        std::istringstream words (line);
        std::string first;
        if (! (words >> first))
            continue;
        bool ok = false;
        if (first == "set")
        {
            std::string id;
            double value = 0.0;
            ok = (words >> id >> value) && std::isfinite (value) && setParam (score.params, id, value);
        }
        else if (first == "length")
        {
            ok = static_cast<bool> (words >> score.lengthSeconds) && score.lengthSeconds >= 0.0;
        }
        else
        {
            // A strike line has no keyword, so it is parsed again from its start with a fresh
            // stream. For example, "1.5 60 100" gives seconds 1.5, note 60 and velocity 100/127,
            // about 0.787.
            Strike s {};
            double velocity = 0.0;
            std::istringstream strike (line);
            // The 0..127 note check keeps the noteToCourse lookup in main within the MIDI range. A
            // velocity outside 0..127 is clamped on the next line rather than rejected.
            ok = (strike >> s.seconds >> s.note >> velocity) && s.seconds >= 0.0 && s.note >= 0 && s.note < 128;
            s.velocity = static_cast<float> (std::clamp (velocity / 127.0, 0.0, 1.0));
            if (ok)
                score.strikes.push_back (s);
        }
        // Any unreadable line ends the whole read, so main renders nothing from a partly read
        // score.
        if (! ok)
        {
            std::cerr << path << ":" << lineNumber << ": cannot read \"" << line << "\"\n";
            return false;
        }
    }
    // The render loop walks the strikes in ascending time. The stable sort keeps strikes with the
    // same time in file order.
    std::stable_sort (score.strikes.begin(), score.strikes.end(),
                      [] (const Strike& a, const Strike& b) { return a.seconds < b.seconds; });
    return true;
}

// Writes the lowest byte first: 0x12345678 over 4 bytes becomes 78 56 34 12.
void putLittleEndian (std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back (static_cast<uint8_t> (value >> (8 * i)));
}

// 16-bit PCM or 32-bit IEEE float, stereo, interleaved.
bool writeWav (const char* path, const std::vector<float>& interleaved, uint32_t rate, int bits)
{
    const uint32_t bytesPerSample = static_cast<uint32_t> (bits / 8);
    const uint32_t dataBytes = static_cast<uint32_t> (interleaved.size()) * bytesPerSample;
    std::vector<uint8_t> out;
    out.reserve (44 + dataBytes);
    out.insert (out.end(), { 'R', 'I', 'F', 'F' });
    // The RIFF size counts everything after its own 8-byte header: 36 bytes of WAVE and fmt chunk
    // plus the data.
    putLittleEndian (out, 36 + dataBytes, 4);
    out.insert (out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    putLittleEndian (out, 16, 4);
    putLittleEndian (out, bits == 32 ? 3 : 1, 2); // 3: IEEE float, 1: PCM
    putLittleEndian (out, 2, 2);
    putLittleEndian (out, rate, 4);
    // Byte rate is rate × 2 channels × bytes per sample, for example 48000 × 2 × 2 = 192000 for
    // 16-bit.
    putLittleEndian (out, rate * 2 * bytesPerSample, 4);
    putLittleEndian (out, 2 * bytesPerSample, 2);
    putLittleEndian (out, static_cast<uint32_t> (bits), 2);
    out.insert (out.end(), { 'd', 'a', 't', 'a' });
    putLittleEndian (out, dataBytes, 4);
    for (float x : interleaved)
    {
        if (bits == 32)
        {
            uint32_t word;
            // Copies the float's bit pattern into an integer so that it can be written byte by
            // byte.
            std::memcpy (&word, &x, 4);
            putLittleEndian (out, word, 4);
        }
        else
        {
            // The sample is clamped to [-1, 1], then scaled, so 1.0 gives 32767 and -1.0 gives
            // -32767. The int16 cast keeps the two's-complement low two bytes that are written.
            const long pcm = std::lround (std::clamp (x, -1.0f, 1.0f) * 32767.0f);
            putLittleEndian (out, static_cast<uint32_t> (static_cast<int16_t> (pcm)), 2);
        }
    }
    std::ofstream file (path, std::ios::binary);
    file.write (reinterpret_cast<const char*> (out.data()), static_cast<std::streamsize> (out.size()));
    return static_cast<bool> (file);
}

void usage()
{
    std::cerr << "usage: kestrum_render STRIKES OUT.wav [--rate HZ] [--bits 16|32] [--block N]\n";
}
} // namespace

int main (int argc, char** argv)
{
    // Usage errors exit with 2; unreadable scores, a missing engine and write failures exit with
    // 1.
    if (argc < 3)
    {
        usage();
        return 2;
    }
    double rate = 48000.0;
    int bits = 16;
    int block = corvane::maxRenderBlock;
    // Options are read in name/value pairs from argv[3] on. A final option with no value fails the
    // loop condition and is ignored.
    for (int i = 3; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--rate")
            rate = std::atof (argv[i + 1]);
        else if (option == "--bits")
            bits = std::atoi (argv[i + 1]);
        else if (option == "--block")
            block = std::clamp (std::atoi (argv[i + 1]), 1, static_cast<int> (corvane::maxRenderBlock));
        else
        {
            usage();
            return 2;
        }
    }
    if (bits != 16 && bits != 32)
    {
        usage();
        return 2;
    }

    Score score;
    if (! readScore (argv[1], score))
        return 1;

    // The engine expects denormals flushed, as the plug-in's block driver sets them.
    _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);

    std::unique_ptr<corvane::SoundEngine> engine = corvane::buildEngine (rate, score.params);
    if (! engine)
    {
        std::cerr << "no engine for rate " << rate << "\n";
        return 1;
    }
    corvane::SoundEngine& e = *engine;

    const double lastStrike = score.strikes.empty() ? 0.0 : score.strikes.back().seconds;
    const double seconds = score.lengthSeconds >= 0.0 ? score.lengthSeconds : lastStrike + 4.0;
    // The frame count truncates: 2.5 s at 48000 Hz gives 120000 frames, which means 240000
    // interleaved floats.
    const int64_t total = static_cast<int64_t> (seconds * rate);
    std::vector<float> interleaved (static_cast<size_t> (2 * total));
    // The stack buffers hold maxRenderBlock frames. block is clamped to that size and n never
    // exceeds block, so each render fits.
    float left[corvane::maxRenderBlock];
    float right[corvane::maxRenderBlock];

    size_t next = 0;
    for (int64_t pos = 0; pos < total;)
    {
        // Each strike whose time, truncated to a sample, is at or before pos fires before that
        // block renders. Strikes at or after total never fire.
        while (next < score.strikes.size() && static_cast<int64_t> (score.strikes[next].seconds * rate) <= pos)
        {
            const Strike& s = score.strikes[next++];
            // A negative entry in noteToCourse means that no course plays the note.
            const int course = e.courseTable.noteToCourse[s.note];
            if (course >= 0)
                corvane::strikeCourse (e, course, s.velocity);
            else
                std::cerr << "note " << s.note << " plays no course, skipped\n";
        }
        // A block stops at the next strike's sample, so that strike lands exactly there. For
        // example, at pos 1000 with block 512 and the next strike at sample 1200, n is 200. The
        // max with pos + 1 keeps at least one frame per pass.
        int64_t end = std::min (total, pos + block);
        if (next < score.strikes.size())
            end = std::min (end, std::max (pos + 1, static_cast<int64_t> (score.strikes[next].seconds * rate)));
        const int n = static_cast<int> (end - pos);
        corvane::renderBlock (e, left, right, n);
        for (int i = 0; i < n; ++i)
        {
            interleaved[static_cast<size_t> (2 * (pos + i))] = left[i];
            interleaved[static_cast<size_t> (2 * (pos + i) + 1)] = right[i];
        }
        pos = end;
    }

    // The peak is taken over both channels before any 16-bit clamping. The floor of 1e-12 makes
    // silence read -240 dBFS instead of minus infinity.
    float peak = 0.0f;
    for (float x : interleaved)
        peak = std::max (peak, std::fabs (x));
    // The sample rate goes into the header truncated to a whole number.
    if (! writeWav (argv[2], interleaved, static_cast<uint32_t> (rate), bits))
    {
        std::cerr << "cannot write " << argv[2] << "\n";
        return 1;
    }
    std::printf ("%s: %.2f s at %.0f Hz, %zu strikes, peak %.4f (%.1f dBFS)\n", argv[2], seconds, rate,
                 score.strikes.size(), peak, 20.0 * std::log10 (std::max (peak, 1e-12f)));
    return 0;
}

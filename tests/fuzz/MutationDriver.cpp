// The driver's loop: corpus replay, then rounds of mutation. Mutations are the
// usual byte-level ones (flip, set to an edge value, insert, erase, repeat a
// piece, splice another input in, cut short) plus the target's own tokens, so
// that mutated state blocks stay near XML and event streams near events. The
// input under test is kept where a crash handler can write it out.
#include "tests/fuzz/MutationDriver.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand and only in address-sanitized builds, where the sanitizer runtime supplies the
// function.
extern "C" void __sanitizer_set_death_callback (void (*callback)());
#endif

namespace corvane::fuzz
{
namespace
{
// What a crash handler needs, prepared before any input runs.
const Bytes* current = nullptr;
// Filled by runTarget before any input runs, so the crash path only reads a ready buffer; snprintf
// cuts a longer path to fit.
char failurePath[4096] = {};

// Uses only open, write, close and strlen, so it can run inside a signal handler or the
// sanitizer's death callback. It does nothing when no input is under test or the file cannot be
// opened.
void writeCurrentInput()
{
    if (current == nullptr)
        return;
    const int fd = ::open (failurePath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    const auto* data = current->data();
    size_t left = current->size();
    // write may take fewer bytes than asked; the loop resumes after them and gives up on an error
    // or a zero write, leaving a shorter file.
    while (left > 0)
    {
        const auto written = ::write (fd, data, left);
        if (written <= 0)
            break;
        data += written;
        left -= static_cast<size_t> (written);
    }
    ::close (fd);
    // The message goes straight to descriptor 2 because stdio is not meant for signal handlers;
    // subtracting one leaves out the terminating null.
    static const char note[] = "fuzz: the input that failed was written to ";
    [[maybe_unused]] auto ignored = ::write (2, note, sizeof (note) - 1);
    ignored = ::write (2, failurePath, std::strlen (failurePath));
    // 43 is the length of this literal, newline included.
    ignored = ::write (2, "; add it to the target's corpus once fixed\n", 43);
}

// Restoring the default action and raising again makes the process still die of the original
// signal, with its usual status, instead of returning into the faulting code.
void onCrash (int signal)
{
    writeCurrentInput();
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

// runTarget calls this once, before the corpus replay, so even the first input is covered.
void installCrashHandlers()
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer reports the fault itself and then calls back before it exits.
    __sanitizer_set_death_callback (writeCurrentInput);
#else
    // Stack exhaustion is one of the faults looked for: the handler needs a stack of its own.
    static std::vector<char> alternateStack (1 << 16);
    // sigaltstack registers the buffer, and SA_ONSTACK below makes the handler run on it rather
    // than on the exhausted stack.
    stack_t stack {};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack (&stack, nullptr);

    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = SA_ONSTACK;
    sigemptyset (&action.sa_mask);
    // SIGABRT covers failed assertions and abort calls as well as memory faults.
    for (const int signal : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        sigaction (signal, &action, nullptr);
#endif
}

// A file that cannot be opened gives an empty input rather than an error.
Bytes readFile (const std::filesystem::path& path)
{
    std::ifstream in (path, std::ios::binary);
    return Bytes (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

// Given one seed, pool and target, it makes the same sequence of inputs; it keeps a reference, so
// the target must outlive it.
class Mutator
{
public:
    Mutator (uint64_t seed, const Target& target, size_t maxBytes) : random (seed), target (target), maxBytes (maxBytes) {}

    Bytes mutate (const Bytes& original, const std::vector<Bytes>& pool)
    {
        Bytes bytes = original;
        // below (6) gives 0 to 5, so each new input is one to six mutations away from its parent.
        const int count = 1 + static_cast<int> (below (6));
        for (int i = 0; i < count; ++i)
            mutateOnce (bytes, pool);
        if (bytes.size() > maxBytes)
            bytes.resize (maxBytes);
        return bytes;
    }

    // Returns 0 when n is 0, so indexing an empty token list or pool by it never divides by zero.
    size_t below (size_t n) { return n == 0 ? 0 : static_cast<size_t> (random() % n); }

private:
    void mutateOnce (Bytes& bytes, const std::vector<Bytes>& pool)
    {
        static const uint8_t edges[] = { 0x00, 0x01, 0x7f, 0x80, 0xff, 0xf0, 0xf7, 0xc4, 0xef, 0xbb, 0xbf, '<', '>', '"', '&', '/', '?', '!' };
        // The range includes size, so insertions may also append at the end.
        const auto at = [&] { return below (bytes.size() + 1); };

        // An empty input allows only cases 0 to 2, which insert; the others index into bytes. With
        // ten choices, 9 falls to the default.
        switch (below (bytes.empty() ? 3 : 10))
        {
            case 0: // insert a token of the target's language
                if (! target.tokens.empty())
                {
                    const auto& token = target.tokens[below (target.tokens.size())];
                    bytes.insert (bytes.begin() + static_cast<std::ptrdiff_t> (at()), token.begin(), token.end());
                    break;
                }
                // A target without tokens gets random bytes instead.
                [[fallthrough]];
            case 1: // insert random bytes
            {
                const auto n = 1 + below (8);
                const auto pos = at();
                for (size_t k = 0; k < n; ++k)
                    bytes.insert (bytes.begin() + static_cast<std::ptrdiff_t> (pos), static_cast<uint8_t> (random()));
                break;
            }
            case 2: // splice in a piece of another input
            {
                // runTarget guarantees at least one entry, though it may be empty, in which case
                // nothing is spliced.
                const auto& other = pool[below (pool.size())];
                if (other.empty())
                    break;
                const auto from = below (other.size());
                // At least one byte and no more than remain after from, capped at 256: for a
                // 10-byte input with from 7, n is 1 to 3.
                const auto n = 1 + below (std::min<size_t> (other.size() - from, 256));
                bytes.insert (bytes.begin() + static_cast<std::ptrdiff_t> (at()), other.begin() + static_cast<std::ptrdiff_t> (from),
                              other.begin() + static_cast<std::ptrdiff_t> (from + n));
                break;
            }
            case 3: // flip a bit
                bytes[below (bytes.size())] ^= static_cast<uint8_t> (1u << below (8));
                break;
            case 4: // an edge value
                bytes[below (bytes.size())] = edges[below (std::size (edges))];
                break;
            case 5: // a random byte
                bytes[below (bytes.size())] = static_cast<uint8_t> (random());
                break;
            case 6: // erase a piece
            {
                const auto pos = below (bytes.size());
                // As in a splice, n never runs past the end, so the erase stays in range.
                const auto n = 1 + below (std::min<size_t> (bytes.size() - pos, 64));
                bytes.erase (bytes.begin() + static_cast<std::ptrdiff_t> (pos), bytes.begin() + static_cast<std::ptrdiff_t> (pos + n));
                break;
            }
            case 7: // repeat a piece, so nesting and counts grow
            {
                const auto pos = below (bytes.size());
                const auto n = 1 + below (std::min<size_t> (bytes.size() - pos, 32));
                const Bytes piece (bytes.begin() + static_cast<std::ptrdiff_t> (pos), bytes.begin() + static_cast<std::ptrdiff_t> (pos + n));
                const auto times = 1 + below (64);
                // Growth stops once maxBytes is reached; the last insert may overshoot, and mutate
                // then truncates.
                for (size_t k = 0; k < times && bytes.size() < maxBytes; ++k)
                    bytes.insert (bytes.begin() + static_cast<std::ptrdiff_t> (pos), piece.begin(), piece.end());
                break;
            }
            case 8: // cut short
                // below (size) is always less than the size, so the input always shrinks and may
                // become empty.
                bytes.resize (below (bytes.size()));
                break;
            default: // a 32-bit little-endian edge value (lengths, sizes, counts)
            {
                static const uint32_t words[] = { 0, 1, 0x7fffffff, 0x80000000, 0xffffffff, 0xfffffffe, 4096, 65535, 65536 };
                const auto value = words[below (std::size (words))];
                const auto pos = below (bytes.size());
                // The value is written low byte first and stops at the end of the input, so 4096
                // written two bytes before the end leaves 0x00, 0x10.
                for (size_t k = 0; k < 4 && pos + k < bytes.size(); ++k)
                    bytes[pos + k] = static_cast<uint8_t> (value >> (8 * k));
                break;
            }
        }
    }

    std::mt19937_64 random;
    const Target& target;
    size_t maxBytes;
};
} // namespace

// Targets call this when a property breaks. _Exit skips destructors and atexit handlers, so static
// state such as the CLAP session is not torn down after the failure.
void reportFailure (const std::string& what)
{
    std::fprintf (stderr, "fuzz: property broken: %s\n", what.c_str());
    writeCurrentInput();
    std::_Exit (1);
}

int runTarget (const Target& target, const RunOptions& options)
{
    namespace fs = std::filesystem;
    std::error_code error;
    // The error code keeps a folder that exists or cannot be made from throwing; the crash path
    // then just fails to open the file.
    fs::create_directories (options.failureFolder, error);
    // For target clap_state with seed 5 this gives clap_state-failure-seed5.bin inside the
    // failures folder.
    const auto path = (fs::path (options.failureFolder)
                       / (std::string (target.name) + "-failure-seed" + std::to_string (options.seed) + ".bin"))
                          .string();
    std::snprintf (failurePath, sizeof (failurePath), "%s", path.c_str());
    installCrashHandlers();

    // The corpus in name order, so a run depends on nothing but the seed.
    std::vector<fs::path> files;
    if (! options.corpusFolder.empty() && fs::is_directory (options.corpusFolder))
        for (const auto& entry : fs::directory_iterator (options.corpusFolder))
            if (entry.is_regular_file())
                files.push_back (entry.path());
    std::sort (files.begin(), files.end());

    std::vector<Bytes> pool;
    for (const auto& file : files)
        pool.push_back (readFile (file));
    // One empty input stands in for a missing corpus, so the pool can still be indexed and
    // mutated.
    if (pool.empty())
        pool.emplace_back();

    for (const auto& input : pool)
    {
        // The pointer is set before each run, so a crash or broken property writes exactly this
        // input.
        current = &input;
        target.run (input);
    }

    Mutator mutator (options.seed, target, options.maxInputBytes);
    const auto start = std::chrono::steady_clock::now();
    uint64_t runs = 0;
    for (; runs < options.maxRuns; ++runs)
    {
        // Time is checked only between runs, so a run in progress always finishes.
        if (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() >= options.seconds)
            break;
        const auto input = mutator.mutate (pool[mutator.below (pool.size())], pool);
        current = &input;
        target.run (input);
    }
    // The last mutated input is gone once the loop ends, so current must not point to it any
    // longer.
    current = nullptr;
    std::printf ("fuzz %s: %zu corpus inputs, %llu mutated runs, seed %llu: no failure\n", target.name, pool.size(),
                 static_cast<unsigned long long> (runs), static_cast<unsigned long long> (options.seed));
    return 0;
}

// Seeds are numbered from seed-00.bin in the order the target gives them, replacing files of the
// same name; a folder that cannot be made throws here.
int writeSeeds (const Target& target, const std::string& folder)
{
    namespace fs = std::filesystem;
    fs::create_directories (folder);
    int index = 0;
    for (const auto& seed : target.seeds())
    {
        char name[32];
        std::snprintf (name, sizeof (name), "seed-%02d.bin", index++);
        std::ofstream out (fs::path (folder) / name, std::ios::binary);
        out.write (reinterpret_cast<const char*> (seed.data()), static_cast<std::streamsize> (seed.size()));
    }
    return 0;
}
} // namespace corvane::fuzz

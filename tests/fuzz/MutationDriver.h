// A seeded mutation fuzzer for the places where outside bytes enter the
// plug-in. It needs no special compiler: every input of a committed corpus is
// run once as it is (inputs that ever failed stay there as regressions), then
// corpus inputs are mutated with a deterministic generator for a bounded time
// or number of runs. A target checks its own properties and calls
// reportFailure; a crash is caught too. Either way the input is written out
// so that it can be replayed and added to the corpus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::fuzz
{
using Bytes = std::vector<uint8_t>;

/** One place outside bytes enter: its name, how one input is run, and tokens worth splicing in. */
struct Target
{
    const char* name;
    void (*run) (const Bytes& input);
    /** Seed inputs made from the current code, written out once as the start of a corpus. */
    std::vector<Bytes> (*seeds)();
    std::vector<std::string> tokens;
};

/** The targets; each is set up on first use. */
const std::vector<Target>& targets();

/** Ends the run: the input being run breaks a property (what says which). */
[[noreturn]] void reportFailure (const std::string& what);

/** Options of one run of the driver. */
struct RunOptions
{
    std::string corpusFolder;
    std::string failureFolder = ".";
    uint64_t seed = 1;
    double seconds = 5.0;
    uint64_t maxRuns = UINT64_MAX;
    size_t maxInputBytes = 64 * 1024;
};

/** Replays the corpus, then mutates it; returns the process exit code (0: nothing failed). */
int runTarget (const Target& target, const RunOptions& options);

/** Writes the target's built-in seeds into the folder as corpus files. */
int writeSeeds (const Target& target, const std::string& folder);
} // namespace corvane::fuzz

// The targets, by where their bytes enter.
#pragma once

#include "tests/fuzz/MutationDriver.h"

namespace corvane::fuzz
{
/** State block, preset file, favourites file and MIDI through processBlock. */
std::vector<Target> processorTargets();
/** CLAP event lists through process and CLAP state streams through load. */
std::vector<Target> clapTargets();
} // namespace corvane::fuzz

// A folder of its own for one test, removed with everything in it at the end. It is
// not created: the code under test makes it, as on a program's first start.
#pragma once

#include <juce_core/juce_core.h>

namespace corvane::testing
{
struct TempFolder
{
    juce::TemporaryFile file;
    juce::File folder = file.getFile();
    ~TempFolder() { folder.deleteRecursively(); }
};
} // namespace corvane::testing

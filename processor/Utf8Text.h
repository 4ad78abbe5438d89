// Byte-level check of UTF-8 text that comes from outside (state blocks, preset
// and favourites files). The framework's UTF-8 decoder trusts a lead byte's
// count of continuation bytes and steps over them unchecked, so text cut inside
// a character walks past its terminator; text that passes this check cannot.
#pragma once

#include <cstddef>

namespace corvane
{
/** True when the bytes are complete, shortest-form UTF-8 sequences of code points 1 to
    U+10FFFF. Encoded surrogates pass: the framework writes them for JSON "\u" escapes. */
bool isWellFormedUtf8 (const char* data, size_t size);
} // namespace corvane

// Moving the state block through a host's byte streams. Hosts may hand over
// or take fewer bytes per call than asked, so both directions loop; a stream
// that reports an error, claims more bytes than it was asked for, stops taking
// bytes, or runs past the size limit fails the whole transfer rather than
// passing on part of a block.
#pragma once

#include "plugins/clap/ClapAbi.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace corvane::clap
{
/** Writes every byte to the stream; false if the stream fails or takes nothing. */
inline bool writeAll (const OutputStream* stream, const void* data, size_t size)
{
    if (stream == nullptr || stream->write == nullptr)
        return false;
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const int64_t written = stream->write (stream, bytes, size);
        if (written <= 0 || static_cast<uint64_t> (written) > size)
            return false;
        bytes += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}

/** Reads the stream to its end into bytes; false on an error or beyond maxBytes. */
inline bool readAll (const InputStream* stream, std::vector<char>& bytes, size_t maxBytes)
{
    bytes.clear();
    if (stream == nullptr || stream->read == nullptr)
        return false;
    constexpr size_t chunk = 4096;
    for (;;)
    {
        const size_t used = bytes.size();
        // One byte past the limit is asked for, so that a stream of exactly maxBytes passes.
        const size_t want = std::min (chunk, maxBytes + 1 - used);
        bytes.resize (used + want);
        const int64_t got = stream->read (stream, bytes.data() + used, want);
        if (got < 0 || static_cast<uint64_t> (got) > want)
        {
            bytes.clear();
            return false;
        }
        bytes.resize (used + static_cast<size_t> (got));
        if (got == 0)
            return true;
        if (bytes.size() > maxBytes)
        {
            bytes.clear();
            return false;
        }
    }
}
} // namespace corvane::clap

// The UTF-8 check of outside text: complete shortest forms pass, anything the
// framework's decoder could step through wrongly fails, and whatever the
// framework itself encodes passes.
#include "processor/Utf8Text.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

namespace corvane
{
TEST (Utf8Text, AcceptsCompleteShortestFormsOnly)
{
    struct Case
    {
        const char* reason;
        std::string bytes;
        bool wellFormed;
    };
    // A lead byte must start a complete sequence in its shortest form, at or below U+10FFFF; each
    // over-long case carries a value that fits in fewer bytes.
    const Case cases[] = {
        { "empty", "", true },
        { "ASCII", "factory/Concert", true },
        { "two, three and four bytes", "R\xc4\x81ga \xe0\xa4\xb8 \xf0\x9f\x8e\xb5", true },
        { "the highest code point", "\xf4\x8f\xbf\xbf", true },
        { "an encoded surrogate, as the framework writes one", "\xed\xa0\x80", true },
        { "a zero byte", std::string ("a\0b", 3), false },
        { "cut after a two-byte lead", "Bhairav\xc4", false },
        { "cut inside a four-byte character", "\xf0\x9f\x8e", false },
        { "a lone continuation byte", "a\x80", false },
        { "a lead followed by ASCII", "\xc4" "a", false },
        { "over-long two bytes", "\xc0\xaf", false },
        { "over-long three bytes", "\xe0\x80\xaf", false },
        { "over-long four bytes", "\xf0\x80\x80\xaf", false },
        { "beyond U+10FFFF", "\xf4\x90\x80\x80", false },
        { "a five-byte lead", "\xf8\x88\x80\x80\x80", false },
        { "the byte FF", "\xff", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isWellFormedUtf8 (c.bytes.data(), c.bytes.size()), c.wellFormed) << c.reason;
}

TEST (Utf8Text, EverythingTheFrameworkEncodesPasses)
{
    // Starts at 1 because a zero byte is refused; steps by 1 through every code point below
    // 0x1000, all one- and two-byte forms included, then by 97, so surrogates and four-byte forms
    // are sampled rather than walked.
    for (juce::juce_wchar c = 1; c <= 0x10ffff; c += (c < 0x1000 ? 1 : 97))
    {
        const auto text = juce::String::charToString (c);
        // Uses the framework's own byte count, so the check sees exactly the encoded text without
        // its terminator.
        ASSERT_TRUE (isWellFormedUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8())) << c;
    }
}
} // namespace corvane

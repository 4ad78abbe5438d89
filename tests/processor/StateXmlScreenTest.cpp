// The state screen's nesting walk against the framework's XML parser: worked
// cases where markup hides in comments, CDATA sections, processing
// instructions and quoted values, and generated documents whose parsed depth
// the walk must match exactly.
#include "processor/StateXmlScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

namespace corvane
{
namespace
{
// Depth of the parsed tree's elements (text elements are not nesting).
int treeDepth (const juce::XmlElement& element)
{
    // The element itself counts 1 and each non-text child adds its own depth, so <a><b/></a> gives
    // 2 and a lone <a/> gives 1.
    int deepest = 0;
    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, treeDepth (*child));
    return deepest + 1;
}

// A document made of random pieces of markup, many of them hiding other markup.
std::string randomDocument (juce::Random& random)
{
    // Pieces mix markup hidden in comments, CDATA, processing instructions and quoted values with
    // loose fragments such as a bare "<a" or "-->", so many documents come out malformed.
    static const char* const pieces[] = {
        "<a>", "<b x=\"1\">", "<c y='>'>", "</a>", "</b>", "</c>", "</>", "<d/>", "<e z=\"</e>\"/>", "<!-- </a> -->",
        "<!-- <a> -->", "<![CDATA[ </b> ]]>", "<![CDATA[ <a> ]]>", "<? </a> ?>", "<? <b> ?>", "< <!-- --> f>", "text",
        " ", "\r\n", "&amp;", "&#60;", "&lt;/a&gt;", "<a", ">", "/>", "\"", "'", "=", "<!--", "-->", "<?", "?>", "]]>",
        "<![CDATA[", "\xc4\x81", "<g h = \"v\" >",
    };
    // The declaration and the closing root tag are each added at random, so documents with and
    // without them are both generated.
    std::string text = random.nextBool() ? "<?xml version=\"1.0\"?> " : "";
    text += "<root>";
    const int count = 1 + random.nextInt (40);
    for (int i = 0; i < count; ++i)
        text += pieces[random.nextInt ((int) std::size (pieces))];
    if (random.nextBool())
        text += "</root>";
    return text;
}
} // namespace

TEST (StateXmlScreen, CountsNestingAsTheParserReadsIt)
{
    struct Case
    {
        const char* reason;
        const char* text;
        int depth;
    };
    // The expected depth is what the framework's parser builds: 0 when it builds no element, and
    // int max as the marker for input on which the parser would never return.
    const Case cases[] = {
        { "one empty element", "<a/>", 1 },
        { "one element with an end tag", "<a></a>", 1 },
        { "a child", "<a><b/></a>", 2 },
        { "a declaration first", "<?xml version=\"1.0\"?> <a><b></b></a>", 2 },
        { "an end tag inside a comment", "<a><!-- </a> --><b><c/></b></a>", 3 },
        { "an end tag inside a CDATA section", "<a><![CDATA[ </a> ]]><b><c/></b></a>", 3 },
        { "an end tag inside a processing instruction", "<a><? </a> ?><b><c/></b></a>", 3 },
        { "a comment between '<' and the tag name", "<a>< <!-- > --> b><c/></b></a>", 3 },
        { "a comment inside a start tag", "<a <!-- > --> x=\"1\"><b/></a>", 2 },
        { "markup inside a quoted value", "<a x=\"<b><c>\"><d/></a>", 2 },
        { "a start tag inside a comment", "<a><!-- <b><c> --></a>", 1 },
        { "a stray quote ends the tag", "<a \"><b><c/>", 1 },
        { "an end tag with junk swallows a start tag", "<a><b></b <c>><d/></a>", 2 },
        { "an unterminated declaration", "<?xml <a><b/></a>", 0 },
        { "text only", "hello", 0 },
        { "text after a processing instruction, which the parser never leaves", "<a><?pi?>x</a>", std::numeric_limits<int>::max() },
        { "text after a processing instruction and a space", "<a><b><? x ?> y</b></a>", std::numeric_limits<int>::max() },
        { "an element after a processing instruction", "<a><?pi?><b/></a>", 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (xmlParserDepth (c.text), c.depth) << c.reason;
}

TEST (StateXmlScreen, AgreesWithTheParserOnGeneratedDocuments)
{
    // A fixed seed gives every run the same 20000 documents, so any failure reproduces.
    juce::Random random (0x5eed15);
    int parsed = 0;
    int endless = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const juce::String text = juce::String::fromUTF8 (randomDocument (random).c_str());
        const auto depth = xmlParserDepth (text);
        if (depth == std::numeric_limits<int>::max())
        {
            ++endless;
            continue; // the parser would not come back
        }
        // Only documents the parser accepts are compared, and for those the walk must equal the
        // parsed tree's depth exactly.
        if (const auto xml = juce::parseXML (text))
        {
            ++parsed;
            ASSERT_EQ (depth, treeDepth (*xml)) << text;
        }
    }
    // The comparison means something only if many documents parse.
    EXPECT_GT (parsed, 2000);
    // At least one document must reach the never-returning case, so the marker path is exercised
    // as well.
    EXPECT_GT (endless, 0);
}

TEST (StateXmlScreen, RefusesWhatTheParserWouldExpandOrNestTooDeeply)
{
    struct Case
    {
        const char* reason;
        juce::String text;
        bool safe;
    };
    // A document type, an unknown entity or a numeric reference that is zero, beyond U+10FFFF, too
    // long or unterminated is refused. The nesting cases leave their tags open, so start tags
    // alone set the depth, and the end tags hidden in comments close nothing.
    const Case cases[] = {
        { "a state", "<CorvaneKestrum preset=\"a &amp; b &#x41; &#65;\"><PARAM id=\"tone\" value=\"0\"/></CorvaneKestrum>", true },
        { "a document type", "<!DOCTYPE a [<!ENTITY e \"<b/>\">]><a>&e;</a>", false },
        { "an unknown entity", "<a>&e;</a>", false },
        { "a reference beyond Unicode", "<a x=\"&#x110000;\"/>", false },
        { "a reference to zero", "<a x=\"&#0;\"/>", false },
        { "a reference with more digits than the parser reads", "<a x=\"&#x000000041;\"/>", false },
        { "an unterminated reference", "<a x=\"&#65\"/>", false },
        { "nesting at the limit", juce::String::repeatedString ("<a>", maxStateXmlDepth), true },
        { "nesting beyond the limit", juce::String::repeatedString ("<a>", maxStateXmlDepth + 1), false },
        { "nesting beyond the limit behind comments",
          juce::String::repeatedString ("<a><!-- </a> -->", maxStateXmlDepth + 1), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isSafeStateXml (c.text), c.safe) << c.reason;
}
} // namespace corvane

// The screen a state block's XML text passes before the framework's XML parser
// sees it. That parser recurses once per nested element and expands document
// type entities, so text from a host's project could exhaust the stack or make
// it parse markup that is not in the text. The screen measures nesting by
// walking the text exactly as the parser walks it: markup hidden in comments,
// CDATA sections or processing instructions counts as the parser counts it, and
// text on which the parser would loop for ever is found the same way.
#pragma once

#include <juce_core/juce_core.h>

namespace corvane
{
/** Deepest element nesting a state may have; states written here are two deep. */
constexpr int maxStateXmlDepth = 32;

/** How deeply the framework's XML parser nests elements on this text (the root is 1), or
    the largest int where the parser would never finish (text after a processing
    instruction inside an element). The text must contain no references other than
    those isSafeStateXml admits. */
int xmlParserDepth (const juce::String& text);

/** True when the text is safe to hand to the framework's XML parser: no document type,
    only the five named and in-range numeric character references, bounded nesting. */
bool isSafeStateXml (const juce::String& text);
} // namespace corvane

// The nesting walk mirrors juce::XmlDocument (JUCE 7) step for step: the same
// whitespace and comment skipping, the same tag, attribute, quoted-string,
// CDATA, character-block and reference handling, on the same character
// pointer type. Where the parser calls itself for a child element the walk
// counts a level instead, so it runs in constant stack space on any text.
#include "processor/StateXmlScreen.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace corvane
{
namespace
{
using Pointer = juce::String::CharPointerType;

// The parser's identifier characters: a fixed table below 160, letters and
// digits (by the C library's wide-character classes) above.
bool isIdentifierChar (juce::juce_wchar c)
{
    if (c < 160)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || c == '_' || c == '-' || c == ':' || c == '.';
    return juce::CharacterFunctions::isLetterOrDigit (c);
}

Pointer endOfToken (Pointer p)
{
    while (isIdentifierChar (*p))
        ++p;
    return p;
}

class ParserWalk
{
public:
    explicit ParserWalk (Pointer text) : input (text) {}

    // The document: header, then one element and everything inside it.
    int deepestLevel()
    {
        if (input.isEmpty())
            return 0;
        skipNextWhiteSpace();
        if (input.compareUpTo (juce::CharPointer_ASCII ("<?xml"), 5) == 0)
        {
            if (! skipPast ("?>"))
                return 0; // an unterminated declaration: the parser gives up here
            skipNextWhiteSpace();
        }

        switch (readElementHead())
        {
            case Element::none: return 0;
            case Element::leaf: return 1;
            case Element::withChildren: break;
        }

        int level = 1;
        int deepest = 1;
        while (level > 0)
        {
            switch (readChild())
            {
                case Child::opened:
                    deepest = std::max (deepest, ++level);
                    break;
                case Child::leaf:
                    deepest = std::max (deepest, level + 1);
                    break;
                case Child::other:
                    break;
                case Child::endOfParent:
                    --level;
                    break;
                case Child::neverEnds:
                    return std::numeric_limits<int>::max();
            }
        }
        return deepest;
    }

private:
    enum class Element { none, leaf, withChildren };
    enum class Child { opened, leaf, other, endOfParent, neverEnds };

    juce::juce_wchar readNextChar()
    {
        const auto c = input.getAndAdvance();
        if (c == 0)
        {
            outOfData = true;
            --input;
        }
        return c;
    }

    void skipNextWhiteSpace()
    {
        for (;;)
        {
            input.incrementToEndOfWhitespace();
            if (input.isEmpty())
            {
                outOfData = true;
                return;
            }
            if (*input != '<')
                return;

            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                input += 4;
                if (! skipPast ("-->"))
                    return;
                continue;
            }
            if (input[1] == '?')
            {
                input += 2;
                if (! skipPast ("?>"))
                    return;
                continue;
            }
            return;
        }
    }

    // Moves past the next occurrence of the marker; at the end of the text when none.
    bool skipPast (const char* marker)
    {
        const auto index = input.indexOf (juce::CharPointer_ASCII (marker));
        if (index < 0)
        {
            outOfData = true;
            return false;
        }
        input += index + static_cast<int> (std::strlen (marker));
        return true;
    }

    void readEntity()
    {
        ++input;
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto length = static_cast<int> (std::strlen (name));
            if (input.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
            {
                input += length;
                return;
            }
        }

        if (*input == '#')
        {
            ++input;
            if (*input == 'x' || *input == 'X')
            {
                ++input;
                for (int digits = 0; input[0] != ';'; ++input)
                    if (juce::CharacterFunctions::getHexDigitValue (input[0]) < 0 || ++digits > 8)
                        break;
                ++input;
            }
            else if (input[0] >= '0' && input[0] <= '9')
            {
                for (int digits = 0;; ++input)
                {
                    if (input[0] == 0)
                        return;
                    if (input[0] == ';' || ++digits > 12)
                        break;
                }
                ++input;
            }
            return;
        }

        const auto semicolon = input.indexOf (static_cast<juce::juce_wchar> (';'));
        if (semicolon < 0)
            outOfData = true;
        else
            input += semicolon + 1;
    }

    void readQuotedString()
    {
        const auto quote = readNextChar();
        while (! outOfData)
        {
            const auto c = readNextChar();
            if (c == quote)
                return;
            --input;

            if (c == '&')
            {
                readEntity();
                continue;
            }
            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    ++input;
                    return;
                }
                if (character == '&')
                    break;
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++input;
            }
        }
    }

    // An element's start tag with its attributes; withChildren when it ends in '>'.
    Element readElementHead()
    {
        skipNextWhiteSpace();
        if (outOfData || *input != '<')
            return Element::none;

        ++input;
        auto end = endOfToken (input);
        if (end == input)
        {
            skipNextWhiteSpace();
            end = endOfToken (input);
            if (end == input)
                return Element::none;
        }
        input = end;

        for (;;)
        {
            skipNextWhiteSpace();
            const auto c = *input;
            if (c == '/' && input[1] == '>')
            {
                input += 2;
                return Element::leaf;
            }
            if (c == '>')
            {
                ++input;
                return Element::withChildren;
            }
            if (! isIdentifierChar (c))
                return Element::leaf;

            input = endOfToken (input);
            skipNextWhiteSpace();
            if (readNextChar() != '=')
                return Element::leaf;
            skipNextWhiteSpace();
            if (*input != '"' && *input != '\'')
                return Element::leaf;
            readQuotedString();
        }
    }

    // One step of reading an element's content: a child element, a CDATA
    // section or a block of text, or the end of the parent.
    Child readChild()
    {
        const auto beforeWhitespace = input;
        skipNextWhiteSpace();
        if (outOfData)
            return Child::endOfParent;

        if (*input == '<')
        {
            const auto c1 = input[1];
            if (c1 == '/')
            {
                const auto close = input.indexOf (static_cast<juce::juce_wchar> ('>'));
                if (close >= 0)
                    input += close + 1;
                return Child::endOfParent;
            }
            if (c1 == '!' && (input + 2).compareUpTo (juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
            {
                input += 9;
                for (;; ++input)
                {
                    if (*input == 0)
                    {
                        outOfData = true;
                        break;
                    }
                    if (*input == ']' && input[1] == ']' && input[2] == '>')
                    {
                        input += 3;
                        break;
                    }
                }
                return Child::other;
            }
            switch (readElementHead())
            {
                case Element::none: return Child::endOfParent;
                case Element::leaf: return Child::leaf;
                case Element::withChildren: return Child::opened;
            }
        }

        // The parser rolls back over what it skipped, and a processing instruction
        // is skipped only by the whitespace step, not by the text step: text after
        // one brings the parser back to the same place, for ever.
        input = beforeWhitespace;
        if (! readCharacterBlock())
            return Child::endOfParent;
        return input == beforeWhitespace ? Child::neverEnds : Child::other;
    }

    // Text up to the next markup; false when the text ends first.
    bool readCharacterBlock()
    {
        for (;;)
        {
            const auto c = *input;
            if (c == '<')
            {
                if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    if (! skipPast ("-->"))
                        return false;
                    continue;
                }
                return true;
            }
            if (c == 0)
            {
                outOfData = true;
                return false;
            }
            if (c == '&')
            {
                // The admitted references expand to one character, never to markup.
                readEntity();
                continue;
            }
            for (;; ++input)
            {
                auto next = *input;
                if (next == '\r' && input[1] == '\n')
                    continue;
                if (next == '<' || next == '&')
                    break;
                if (next == 0)
                {
                    outOfData = true;
                    return false;
                }
            }
        }
    }

    Pointer input;
    bool outOfData = false;
};

// A numeric reference the parser reads whole and turns into one code point
// that can be written back: 1 to U+10FFFF, within the parser's digit limits.
bool startsNumericReference (Pointer p)
{
    const bool hex = (*p == 'x' || *p == 'X');
    if (hex)
        ++p;

    int64_t value = 0;
    int digits = 0;
    for (;; ++p, ++digits)
    {
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue (*p)
                              : (juce::CharacterFunctions::isDigit (*p) ? static_cast<int> (*p - '0') : -1);
        if (digit < 0)
            break;
        if (digits == (hex ? 8 : 12))
            return false;
        value = value * (hex ? 16 : 10) + digit;
    }
    return digits > 0 && *p == ';' && value >= 1 && value <= 0x10ffff;
}

// Character references other than these could name document type entities,
// whose expansion the parser reads again as markup.
bool startsKnownReference (Pointer p)
{
    for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        if (p.compareUpTo (juce::CharPointer_ASCII (name), static_cast<int> (std::strlen (name))) == 0)
            return true;

    return *p == '#' && startsNumericReference (p + 1);
}
} // namespace

int xmlParserDepth (const juce::String& text)
{
    return ParserWalk (text.getCharPointer()).deepestLevel();
}

bool isSafeStateXml (const juce::String& text)
{
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (p.getAndAdvance() == '&' && ! startsKnownReference (p))
            return false;

    return xmlParserDepth (text) <= maxStateXmlDepth;
}
} // namespace corvane

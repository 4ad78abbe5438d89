// Plug-in state: the block a fresh processor writes, a round trip into a second
// processor, malformed blocks that must change nothing, and out-of-range or
// non-finite values that must be clamped or replaced by defaults.
#include "processor/CorvaneKestrumProcessor.h"
#include "tests/processor/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane
{
namespace
{
using Values = std::map<std::string, float>;

juce::MemoryBlock saveState (CorvaneKestrumProcessor& processor)
{
    juce::MemoryBlock block;
    // The state is captured exactly as a host would receive it from getStateInformation.
    processor.getStateInformation (block);
    return block;
}

std::unique_ptr<juce::XmlElement> savedXml (CorvaneKestrumProcessor& processor)
{
    const auto block = saveState (processor);
    // This returns null when the block cannot be parsed back. Callers dereference the result, so
    // they rely on the save being well formed.
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

juce::MemoryBlock blockOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    // Hand-edited trees are wrapped with JUCE's own writer, so tests can feed them back through
    // setStateInformation in the layout a host stores.
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// A block in the wrapper's layout with any magic, declared length and text.
juce::MemoryBlock rawBlock (uint32_t magic, int32_t declaredBytes, const std::string& text)
{
    // The layout is a 4-byte magic, then a 4-byte declared length, then the raw text. No trailing
    // zero is added and the length is not checked against the text, so wrong headers can be built
    // on purpose.
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (declaredBytes);
    out.write (text.data(), text.size());
    return out.getMemoryBlock();
}

// This is the magic value the wrapper layout begins with. Flipping one bit of it (magic ^ 1u)
// gives a header that a restore must refuse.
constexpr uint32_t magic = 0x21324356;

// The declaration ends with a space, matching the single-line save, where a space separates the
// declaration from the root element.
const std::string xmlDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

// Elements nested levels deep, each followed by markup that the parser skips
// whole but that holds what looks like the element's end tag.
std::string hiddenNesting (int levels, const std::string& hidingMarkup)
{
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<a>" + hidingMarkup;
    return text;
}

void setPlain (CorvaneKestrumProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.valueTreeState.getParameter (id);
    // The value is given in plain units, for example 450 Hz for a4, and is converted to the 0..1
    // position that setValueNotifyingHost expects.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

Values plainValues (CorvaneKestrumProcessor& processor)
{
    Values values;
    for (auto* base : processor.getParameters())
    {
        const auto& parameter = dynamic_cast<const juce::RangedAudioParameter&> (*base);
        // Values are keyed by parameter id and read from the raw atomic, which is in plain units.
        // Maps taken from two processors can then be compared id by id.
        values[parameter.paramID.toStdString()] = processor.valueTreeState.getRawParameterValue (parameter.paramID)->load();
    }
    return values;
}

void expectValuesNear (const Values& actual, const Values& expected)
{
    // The sizes must match first. Each expected id is then read with at(), which throws if the
    // actual map lacks that id rather than letting it pass.
    ASSERT_EQ (actual.size(), expected.size());
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (actual.at (id), value, 1.0e-4f) << id;
}

juce::XmlElement* paramElement (juce::XmlElement& root, const char* id)
{
    // This returns the first child whose id attribute matches, or null. The edit lambdas
    // dereference the result, so they rely on the saved tree holding that parameter.
    return root.getChildByAttribute ("id", id);
}
} // namespace

class PluginState : public ::testing::Test
{
protected:
    std::unique_ptr<CorvaneKestrumProcessor> makeProcessor() const
    {
        return std::make_unique<CorvaneKestrumProcessor> (data.folder);
    }

    // Moves the processor well away from a fresh one in every saved respect.
    void makeDistinct (CorvaneKestrumProcessor& p) const
    {
        // A factory preset is applied, then two parameters are moved off its values and both UI
        // properties are changed. The final ASSERT confirms that the parameter edits marked the
        // preset as modified.
        p.applyPreset (*p.presetLibrary.findByKey ("factory/Temple Hall"));
        setPlain (p, "a4", 450.0f);
        setPlain (p, "thaat", 4.0f);
        p.uiScale = 1.3f;
        p.showKeys = false;
        ASSERT_TRUE (p.presetDirty);
    }

    Values defaultsWith (const Values& changes) const
    {
        // The function starts from the fresh processor's values and overrides only the ids in
        // changes. The result is the expected state after a restore that altered just those
        // parameters.
        auto values = plainValues (*fresh);
        for (const auto& [id, value] : changes)
            values[id] = value;
        return values;
    }

    testing::TemporaryDataFolder data;
    // The data member is declared before fresh, so the temporary folder already exists when this
    // initialiser builds the processor from it.
    std::unique_ptr<CorvaneKestrumProcessor> fresh = makeProcessor();
};

TEST_F (PluginState, FreshProcessorWritesConcertUnmodifiedInTheWrapperLayout)
{
    const auto block = saveState (*fresh);
    // The block must be larger than the 9 bytes of header plus trailing zero, so some text must be
    // present.
    ASSERT_GT (block.getSize(), 9u);

    const auto* bytes = static_cast<const char*> (block.getData());
    EXPECT_EQ (std::string (bytes, 4), "VC2!");
    // The length field counts the text only, which is the total size minus the 8 header bytes
    // minus the trailing zero.
    EXPECT_EQ (static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4)), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const std::string text (bytes + 8, block.getSize() - 9);
    // rfind at position 0 works as a starts-with test for the declaration, the space and the
    // opening of the root tag.
    EXPECT_EQ (text.rfind (R"(<?xml version="1.0" encoding="UTF-8"?> <CorvaneKestrum )", 0), 0u) << text;
    EXPECT_EQ (text.find ('\n'), std::string::npos);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("CorvaneKestrum"));
    const juce::StringArray ownProperties { "uiScale", "showKeys", "preset", "presetDirty" };
    // The processor's own four properties must be the last attributes on the root, in this order,
    // after whatever the parameter tree itself writes there.
    const auto first = xml->getNumAttributes() - ownProperties.size();
    for (int i = 0; i < ownProperties.size(); ++i)
        EXPECT_EQ (xml->getAttributeName (first + i), ownProperties[i]);
    // A fresh processor saves uiScale 0.8, keys shown, and the factory/Concert preset marked as
    // unmodified.
    EXPECT_NEAR (xml->getDoubleAttribute ("uiScale"), 0.8, 1.0e-6);
    EXPECT_EQ (xml->getStringAttribute ("showKeys"), "1");
    EXPECT_EQ (xml->getStringAttribute ("preset"), "factory/Concert");
    EXPECT_EQ (xml->getStringAttribute ("presetDirty"), "0");

    // There is one PARAM child per parameter. Each holds its default in plain units, which is
    // convertFrom0to1 of the default normalised value.
    EXPECT_EQ (xml->getNumChildElements(), 21);
    for (auto* base : fresh->getParameters())
    {
        const auto& parameter = dynamic_cast<const juce::RangedAudioParameter&> (*base);
        const auto* element = xml->getChildByAttribute ("id", parameter.paramID);
        ASSERT_NE (element, nullptr) << parameter.paramID;
        EXPECT_TRUE (element->hasTagName ("PARAM"));
        EXPECT_NEAR (element->getDoubleAttribute ("value"), parameter.convertFrom0to1 (parameter.getDefaultValue()), 1.0e-4)
            << parameter.paramID;
    }
}

TEST_F (PluginState, SavingLeavesTheLiveTreeAlone)
{
    saveState (*fresh);
    // The saved root carries preset and uiScale, yet the live tree must not gain either property
    // by being saved.
    EXPECT_FALSE (fresh->valueTreeState.state.hasProperty ("preset"));
    EXPECT_FALSE (fresh->valueTreeState.state.hasProperty ("uiScale"));
}

TEST_F (PluginState, RoundTripIntoASecondProcessor)
{
    auto source = makeProcessor();
    makeDistinct (*source);
    // A second preset is applied after makeDistinct and a4 is then moved, so Kafi Evening is the
    // current key and it is marked as modified.
    source->applyPreset (*source->presetLibrary.findByKey ("factory/Kafi Evening"));
    setPlain (*source, "a4", 442.5f);
    source->uiScale = 1.5f;
    source->showKeys = false;
    const auto block = saveState (*source);

    int calls = 0;
    // This counts preset-state notifications. A restore must fire exactly one of them.
    fresh->onPresetStateChanged = [&] { ++calls; };
    fresh->setStateInformation (block.getData(), (int) block.getSize());

    expectValuesNear (plainValues (*fresh), plainValues (*source));
    EXPECT_NEAR (plainValues (*fresh).at ("a4"), 442.5f, 1.0e-4f);
    EXPECT_EQ (fresh->currentPresetKey, "factory/Kafi Evening");
    EXPECT_TRUE (fresh->presetDirty);
    EXPECT_FALSE (fresh->loadingPreset);
    EXPECT_FLOAT_EQ (fresh->uiScale, 1.5f);
    EXPECT_FALSE (fresh->showKeys);
    EXPECT_EQ (calls, 1);

    // What the second processor saves is what it was given.
    EXPECT_EQ (saveState (*fresh), block);
}

TEST_F (PluginState, KeysOutsideAsciiSurviveTheRoundTrip)
{
    data.writePreset ("raga.kestrumpreset",
                      juce::String::fromUTF8 ("{\"name\": \"R\xc4\x81ga \xe0\xa4\xb8\", \"category\": \"Raga\"}"));
    auto source = makeProcessor();
    source->applyPreset (source->presetLibrary.userPresets.at (0));
    const auto block = saveState (*source);

    fresh->setStateInformation (block.getData(), (int) block.getSize());
    // The restored key is user/ followed by the name from the preset's JSON.
    EXPECT_EQ (fresh->currentPresetKey, "user/R\xc4\x81ga \xe0\xa4\xb8");
}

TEST_F (PluginState, MalformedBlocksChangeNothing)
{
    makeDistinct (*fresh);
    const auto before = saveState (*fresh);
    const auto beforeValues = plainValues (*fresh);
    int calls = 0;
    fresh->onPresetStateChanged = [&] { ++calls; };

    // A block that would be accepted, to cut and corrupt.
    auto otherXml = juce::AudioProcessor::getXmlFromBinary (before.getData(), (int) before.getSize());
    // uiScale 2 and the Shimmer preset differ from the distinct state. If a corrupted copy of this
    // block were wrongly accepted, the saved block would show it.
    otherXml->setAttribute ("uiScale", 2.0);
    otherXml->setAttribute ("preset", "factory/Shimmer");
    const auto good = blockOf (*otherXml);
    // This is the text between the 8-byte header and the trailing zero. It is reused under headers
    // whose magic or length is wrong.
    const std::string goodText (static_cast<const char*> (good.getData()) + 8, good.getSize() - 9);

    auto otherRoot = *otherXml;
    otherRoot.setTagName ("SomethingElse");

    // A fixed seed keeps the 4096 random bytes the same on every run.
    juce::Random random (20240611);
    std::string garbage (4096, '\0');
    for (auto& c : garbage)
        c = static_cast<char> (random.nextInt (256));

    const std::string openRoot = xmlDeclaration + R"(<CorvaneKestrum uiScale="2">)";
    std::string nested = openRoot;
    // This gives 100000 open elements and no end tags at all.
    for (int i = 0; i < 100000; ++i)
        nested += "<a>";
    const auto deepBehind = [&] (const std::string& hidingMarkup)
    {
        // Each of the 200000 levels is followed by markup that contains a fake </a>. The depth
        // stays this high only if that markup is skipped whole rather than scanned for end tags.
        const auto text = openRoot + hiddenNesting (200000, hidingMarkup);
        return rawBlock (magic, (int32_t) text.size(), text);
    };
    const auto withText = [&] (const std::string& text) { return rawBlock (magic, (int32_t) text.size(), text); };
    const auto goodWithPreset = [&] (const std::string& presetText)
    {
        auto text = goodText;
        const std::string attribute = R"(preset="factory/Shimmer")";
        // The preset attribute of an otherwise good block is swapped for a value with bad UTF-8 or
        // a bad character reference. Only that value can then be the reason for a refusal.
        text.replace (text.find (attribute), attribute.size(), "preset=\"" + presetText + "\"");
        return withText (text);
    };

    struct Case
    {
        const char* reason;
        juce::MemoryBlock block;
        // When set, size replaces the length passed to the restore. When unset, the block's real
        // size is used.
        std::optional<int> size = std::nullopt;
    };
    // An explicit size can be zero, negative, or 9. A size of 9 leaves the header and a single
    // byte of text.
    const Case cases[] = {
        { "no bytes", {}, 0 },
        { "negative size", good, -5 },
        { "magic and length only", rawBlock (magic, 20, "") },
        { "a single text byte", good, 9 },
        { "another magic number", rawBlock (magic ^ 1u, (int32_t) goodText.size(), goodText) },
        { "declared length zero", rawBlock (magic, 0, goodText) },
        { "declared length negative", rawBlock (magic, -1, goodText) },
        { "smallest declared length", rawBlock (magic, INT32_MIN, goodText) },
        { "text that is not XML", rawBlock (magic, 11, "hello world") },
        { "first text byte is zero", rawBlock (magic, 5, std::string ("\0<a/>", 5)) },
        { "another root tag", blockOf (otherRoot) },
        { "cut in the middle", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "cut inside a multi-byte character", rawBlock (magic, 1000, "<CorvaneKestrum preset=\"\xf0\x9f") },
        { "random bytes", juce::MemoryBlock (garbage.data(), garbage.size()) },
        { "random text after a valid header", rawBlock (magic, (int32_t) garbage.size(), garbage) },
        { "elements nested deep enough to exhaust the stack", rawBlock (magic, (int32_t) nested.size(), nested) },
        { "document type with an entity that expands to markup",
          rawBlock (magic, 400,
                    "<?xml version=\"1.0\"?><!DOCTYPE CorvaneKestrum [<!ENTITY e \"<PARAM id='tone' value='1'/>\">]>"
                    "<CorvaneKestrum uiScale=\"2\">&e;</CorvaneKestrum>") },
        { "undeclared entity", rawBlock (magic, 200, "<CorvaneKestrum uiScale=\"2\">&e;</CorvaneKestrum>") },
        { "deep nesting hidden behind comments", deepBehind ("<!-- ></a> -->") },
        { "deep nesting hidden behind CDATA sections", deepBehind ("<![CDATA[ ></a> ]]>") },
        { "deep nesting hidden behind processing instructions", deepBehind ("<? ></a> ?>") },
        { "deep nesting behind a tag name after a comment", deepBehind ("< <!-- x --> b><!-- ></b></a> -->") },
        { "text after a processing instruction, which the parser never leaves",
          withText (openRoot + "<?pi?>x</CorvaneKestrum>") },
        { "cut after the first byte of a two-byte character", withText (xmlDeclaration + "<CorvaneKestrum preset=\"Bhairav\xc4") },
        { "cut inside a four-byte character, length exact", withText ("<CorvaneKestrum preset=\"\xf0\x9f\x8e") },
        { "a byte that starts no character", goodWithPreset ("factory/Shimmer\xff") },
        { "a continuation byte without a lead", goodWithPreset ("factory/\x80Shimmer") },
        { "an over-long encoding of a slash", goodWithPreset ("factory\xc0\xafShimmer") },
        { "a character reference beyond Unicode", goodWithPreset ("factory/&#x110000;") },
        { "a character reference to zero", goodWithPreset ("factory/&#0;") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        // A refused block must leave the saved block and every parameter as they were, and must
        // post no notification.
        fresh->setStateInformation (c.block.getData(), c.size.value_or ((int) c.block.getSize()));
        EXPECT_EQ (saveState (*fresh), before);
        expectValuesNear (plainValues (*fresh), beforeValues);
        EXPECT_EQ (calls, 0);
        // Callers that must report the outcome (the CLAP state load) hear of the refusal.
        EXPECT_FALSE (fresh->restoreState (c.block.getData(), c.size.value_or ((int) c.block.getSize())));
        EXPECT_EQ (saveState (*fresh), before);
    }

    // A null pointer together with a non-zero size must also be refused.
    fresh->setStateInformation (nullptr, 100);
    EXPECT_EQ (saveState (*fresh), before);

    // The same processor still takes a good block afterwards.
    fresh->setStateInformation (good.getData(), (int) good.getSize());
    EXPECT_EQ (fresh->currentPresetKey, "factory/Shimmer");
    EXPECT_FLOAT_EQ (fresh->uiScale, 2.0f);
    // calls becomes 1 here, because the good block is the first restore that is accepted.
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (fresh->restoreState (good.getData(), (int) good.getSize()));
}

TEST_F (PluginState, OutOfRangeAndNonFiniteValuesAreClampedOrDefaulted)
{
    using Edit = std::function<void (juce::XmlElement&)>;
    // Each builder returns a lambda that changes one attribute of the parsed fresh tree, so a case
    // names its edit in one line.
    auto setValue = [] (const char* id, const char* text) -> Edit
    { return [=] (juce::XmlElement& root) { paramElement (root, id)->setAttribute ("value", text); }; };
    auto setScale = [] (const char* text) -> Edit { return [=] (juce::XmlElement& root) { root.setAttribute ("uiScale", text); }; };

    struct Case
    {
        const char* reason;
        Edit edit;
        float uiScale;
        Values changes;
    };
    // uiScale clamps to 0.75..2.0. A missing, NaN, infinite or overflowing value falls back to
    // 0.8, while text that is not a number reads as zero and so clamps to 0.75. For parameters, a4
    // 500 clamps to 466, volume -40 to -24, and thaat 10.4 to the step 10. Non-finite or missing
    // values keep the default.
    const Case cases[] = {
        { "scale above the range", setScale ("5"), 2.0f, {} },
        { "scale below the range", setScale ("0.1"), 0.75f, {} },
        { "scale missing", [] (juce::XmlElement& root) { root.removeAttribute ("uiScale"); }, 0.8f, {} },
        { "scale not a number", setScale ("nan"), 0.8f, {} },
        { "scale infinite", setScale ("inf"), 0.8f, {} },
        { "scale minus infinity", setScale ("-inf"), 0.8f, {} },
        { "scale beyond double range", setScale ("1e999"), 0.8f, {} },
        { "scale as text reads as zero", setScale ("large"), 0.75f, {} },
        { "value above the range", setValue ("a4", "500"), 0.8f, { { "a4", 466.0f } } },
        { "value below the range", setValue ("volume", "-40"), 0.8f, { { "volume", -24.0f } } },
        { "value between steps", setValue ("thaat", "10.4"), 0.8f, { { "thaat", 10.0f } } },
        { "huge finite value", setValue ("tone", "1e300"), 0.8f, { { "tone", 1.0f } } },
        { "value not a number", setValue ("a4", "nan"), 0.8f, {} },
        { "value infinite", setValue ("volume", "-inf"), 0.8f, {} },
        { "value as text reads as zero", setValue ("a4", "high"), 0.8f, { { "a4", 415.0f } } },
        { "value missing", [] (juce::XmlElement& root) { paramElement (root, "reverb")->removeAttribute ("value"); }, 0.8f, {} },
        { "parameter missing",
          [] (juce::XmlElement& root) { root.removeChildElement (paramElement (root, "room"), true); }, 0.8f, {} },
        { "another element with a parameter's id and no number",
          [] (juce::XmlElement& root)
          {
              // The PARAM copy sets strike to 0.1. A second, non-PARAM element with the same id
              // and a NaN value must not override it.
              paramElement (root, "strike")->setAttribute ("value", "0.1");
              auto* other = root.createNewChildElement ("X");
              other->setAttribute ("id", "strike");
              other->setAttribute ("value", "nan");
          },
          0.8f, { { "strike", 0.1f } } },
        { "another element with a parameter's id and no value",
          [] (juce::XmlElement& root)
          {
              paramElement (root, "tone")->setAttribute ("value", "0.5");
              root.createNewChildElement ("Extra")->setAttribute ("id", "tone");
          },
          0.8f, { { "tone", 0.5f } } },
        { "unknown parameter ignored",
          [] (juce::XmlElement& root) { root.createNewChildElement ("PARAM")->setAttribute ("id", "nonsense"); }, 0.8f, {} },
    };

    // Each case edits a copy of the fresh save and restores it into a processor moved away from
    // the defaults. Any value not taken from the block would then show.
    const auto freshBlock = saveState (*fresh);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        auto target = makeProcessor();
        makeDistinct (*target);

        auto xml = juce::AudioProcessor::getXmlFromBinary (freshBlock.getData(), (int) freshBlock.getSize());
        c.edit (*xml);
        const auto block = blockOf (*xml);
        target->setStateInformation (block.getData(), (int) block.getSize());

        EXPECT_FLOAT_EQ (target->uiScale, c.uiScale);
        const auto values = plainValues (*target);
        expectValuesNear (values, defaultsWith (c.changes));
        for (const auto& [id, value] : values)
            EXPECT_TRUE (std::isfinite (value)) << id;

        // The saved tree agrees with the parameters: nothing non-finite is written back.
        const auto saved = savedXml (*target);
        for (auto* element : saved->getChildIterator())
        {
            const auto id = element->getStringAttribute ("id").toStdString();
            // The unknown id has no entry in values, and at() would throw on it, so it is skipped.
            if (id != "nonsense")
            {
                EXPECT_NEAR (element->getDoubleAttribute ("value"), values.at (id), 1.0e-4) << id;
            }
        }
    }
}

TEST_F (PluginState, BlocksWrittenWithEndTagsOrSpacedMarkupRestore)
{
    // Other writers spell the same state differently: explicit end tags, line
    // breaks, a '>' inside an attribute value. Only depth counts, not spelling.
    makeDistinct (*fresh);
    const auto expected = plainValues (*fresh);
    const auto source = savedXml (*fresh);

    // The preset attribute holds both an escaped '>' and a literal '>'. It must read back as
    // user/a>b > c.
    juce::String text = R"(<?xml version="1.0" encoding="UTF-8"?>)" "\n<CorvaneKestrum uiScale=\"1.3\" showKeys=\"0\" preset=\"user/a&gt;b > c\" presetDirty=\"1\">\n";
    for (auto* param : source->getChildIterator())
        text << "  <PARAM id=\"" << param->getStringAttribute ("id") << "\" value=\"" << param->getStringAttribute ("value") << "\"></PARAM>\n";
    text << "</CorvaneKestrum>\n";
    const std::string utf8 = text.toStdString();

    auto restored = makeProcessor();
    // There is no trailing zero here, and the declared length equals the text exactly.
    const auto block = rawBlock (magic, (int32_t) utf8.size(), utf8);
    restored->setStateInformation (block.getData(), (int) block.getSize());
    expectValuesNear (plainValues (*restored), expected);
    EXPECT_EQ (restored->currentPresetKey, "user/a>b > c");
    EXPECT_FLOAT_EQ (restored->uiScale, 1.3f);
}

TEST_F (PluginState, WhatARestoreTakesIsTakenAgainOnceSaved)
{
    // Saving drops what the parser skips (comments, CDATA, processing
    // instructions), so a block must be judged by what the parser builds from
    // it: whatever one processor takes, the block it saves is taken again.
    makeDistinct (*fresh);
    const auto block = saveState (*fresh);
    // This is the saved text without its 8-byte header and its trailing zero. The helpers below
    // insert markup into it.
    const std::string text (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
    const auto inParameters = [&] (const std::string& markup)
    {
        auto edited = text;
        // The markup goes before the first PARAM, inside the root.
        edited.insert (edited.find ("<PARAM"), markup);
        return edited;
    };
    const auto atTheEnd = [&] (const std::string& markup)
    {
        auto edited = text;
        // The markup goes just before the root's end tag.
        edited.insert (edited.rfind ("</CorvaneKestrum>"), markup);
        return edited;
    };
    const auto closeAll = [] (int levels)
    {
        std::string close;
        for (int i = 0; i < levels; ++i)
            close += "</a>";
        return close;
    };
    // The root and the parameter element are two levels of their own.
    const auto plainNesting = [&] (int levels)
    { return "<PARAM id=\"nonsense\">" + hiddenNesting (levels, "") + closeAll (levels) + "</PARAM>"; };

    struct Case
    {
        const char* reason;
        std::string text;
        bool taken;
    };
    // Thirty levels inside a parameter element are taken and thirty-one are refused. Counting the
    // root and the PARAM, the accepted depth therefore stops at 32. Forty levels hidden behind
    // comments are refused as well.
    const Case cases[] = {
        { "markup the parser skips between parameters", inParameters ("<!-- a > b --><![CDATA[ </CorvaneKestrum> ]]><?pi ?>"), true },
        { "thirty plain levels inside a parameter element", inParameters (plainNesting (30)), true },
        { "a value given twice", atTheEnd ("<PARAM id=\"tone\" value=\"0.25\" value=\"-0.5\"/>"), true },
        { "a root property given twice", atTheEnd ("").replace (text.find ("uiScale"), 0, "uiScale=\"1.9\" "), true },
        { "thirty-one plain levels inside a parameter element", inParameters (plainNesting (31)), false },
        { "forty levels behind comments inside a parameter element",
          inParameters ("<PARAM id=\"nonsense\">" + hiddenNesting (40, "<!-- ></a> -->") + closeAll (40) + "</PARAM>"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        auto first = makeProcessor();
        const auto given = rawBlock (magic, (int32_t) c.text.size(), c.text);
        // ASSERT makes the accept-or-refuse outcome match exactly. A refused case stops before
        // anything is saved.
        ASSERT_EQ (first->restoreState (given.getData(), (int) given.getSize()), c.taken);
        if (! c.taken)
            continue;

        const auto saved = saveState (*first);
        auto second = makeProcessor();
        // The second processor must accept whatever the first one saved, and must end up in the
        // same parameters, scale and key.
        EXPECT_TRUE (second->restoreState (saved.getData(), (int) saved.getSize()));
        expectValuesNear (plainValues (*second), plainValues (*first));
        EXPECT_FLOAT_EQ (second->uiScale, first->uiScale);
        EXPECT_EQ (second->currentPresetKey, first->currentPresetKey);
    }
}

TEST_F (PluginState, AParameterGivenTwiceKeepsItsLastCopyOnly)
{
    // The parameter tree reads the last element of an id, so a stored project has always
    // opened with that copy. Only that copy stays: a write into the parameter's element must
    // land in the one the tree reads, and every save names each parameter once.
    struct Case
    {
        const char* reason;
        std::vector<float> extraTones; // extra copies placed before the saved one, or after it when marked
        bool extrasLast;
        float expected;
    };
    // With the extras placed before the saved element, the saved -0.25 is the last copy and it is
    // the one kept. An extra 0.5 placed after it is kept instead.
    const Case cases[] {
        { "an extra copy before the saved one", { 0.5f }, false, -0.25f },
        { "two extra copies before it", { 0.5f, 0.75f }, false, -0.25f },
        { "an extra copy after the saved one", { 0.5f }, true, 0.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        auto xml = savedXml (*fresh);
        paramElement (*xml, "tone")->setAttribute ("value", -0.25);
        for (const auto tone : c.extraTones)
        {
            auto* extra = new juce::XmlElement ("PARAM");
            extra->setAttribute ("id", "tone");
            extra->setAttribute ("value", tone);
            // An index of -1 appends the copy after every other child, while 0 puts it first.
            xml->insertChildElement (extra, c.extrasLast ? -1 : 0);
        }
        const auto block = blockOf (*xml);

        auto restored = makeProcessor();
        ASSERT_TRUE (restored->restoreState (block.getData(), (int) block.getSize()));
        EXPECT_NEAR (plainValues (*restored).at ("tone"), c.expected, 1.0e-6f);

        // Written as a wrapper that finds the element by its id writes it.
        restored->valueTreeState.state.getChildWithProperty ("id", "tone").setProperty ("value", -0.6f, nullptr);
        const auto saved = saveState (*restored);
        const auto xmlSaved = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        int copies = 0;
        for (auto* param : xmlSaved->getChildWithTagNameIterator ("PARAM"))
            if (param->getStringAttribute ("id") == "tone")
                ++copies;
        // The save must name tone exactly once, whichever copy the restore kept.
        EXPECT_EQ (copies, 1);

        auto reopened = makeProcessor();
        ASSERT_TRUE (reopened->restoreState (saved.getData(), (int) saved.getSize()));
        // The reopened processor must read the value written through the live tree.
        EXPECT_NEAR (plainValues (*reopened).at ("tone"), -0.6f, 1.0e-6f);
    }
}

TEST_F (PluginState, MissingPropertiesTakeTheirDefaults)
{
    makeDistinct (*fresh);
    auto xml = savedXml (*fresh);
    for (const char* name : { "uiScale", "showKeys", "preset", "presetDirty" })
        xml->removeAttribute (name);
    const auto block = blockOf (*xml);

    fresh->setStateInformation (block.getData(), (int) block.getSize());
    // The defaults are scale 0.8, keys shown, an empty preset key, and not modified.
    EXPECT_FLOAT_EQ (fresh->uiScale, 0.8f);
    EXPECT_TRUE (fresh->showKeys);
    EXPECT_EQ (fresh->currentPresetKey, "");
    EXPECT_FALSE (fresh->presetDirty);
}

TEST_F (PluginState, SavingAfterRestoringWritesTheRestoredPropertiesBack)
{
    auto xml = savedXml (*fresh);
    // A uiScale of 5 is clamped to 2.0 on restore. The unknown attribute futureSetting must be
    // carried through to the next save unchanged.
    xml->setAttribute ("uiScale", "5");
    xml->setAttribute ("showKeys", "0");
    xml->setAttribute ("preset", "user/Elsewhere");
    xml->setAttribute ("presetDirty", "1");
    xml->setAttribute ("futureSetting", "kept");
    const auto block = blockOf (*xml);
    fresh->setStateInformation (block.getData(), (int) block.getSize());

    // The edit after the restore shows that a later save writes both the new parameter value and
    // the restored properties.
    setPlain (*fresh, "tone", 0.25f);
    const auto saved = savedXml (*fresh);
    EXPECT_NEAR (saved->getDoubleAttribute ("uiScale"), 2.0, 1.0e-6);
    EXPECT_EQ (saved->getStringAttribute ("showKeys"), "0");
    EXPECT_EQ (saved->getStringAttribute ("preset"), "user/Elsewhere");
    EXPECT_EQ (saved->getStringAttribute ("presetDirty"), "1");
    EXPECT_EQ (saved->getStringAttribute ("futureSetting"), "kept");
    EXPECT_NEAR (saved->getChildByAttribute ("id", "tone")->getDoubleAttribute ("value"), 0.25, 1.0e-4);
}

TEST_F (PluginState, DeclaredLengthBeyondTheBlockIsReadToItsEnd)
{
    auto xml = savedXml (*fresh);
    xml->setAttribute ("preset", "factory/Shimmer");
    const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();

    // The header claims INT32_MAX bytes, but the size passed is just the header plus the text,
    // with no trailing zero. The restore must read to the end of the given data and still find the
    // preset.
    fresh->setStateInformation (rawBlock (magic, INT32_MAX, text).getData(), (int) (text.size() + 8));
    EXPECT_EQ (fresh->currentPresetKey, "factory/Shimmer");
}

TEST_F (PluginState, RestoringIsNotAnEditAndKeepsTheSavedFlag)
{
    auto source = makeProcessor();
    source->applyPreset (*source->presetLibrary.findByKey ("factory/Shimmer"));
    // clean is saved right after applying the preset, and dirty is saved after one edit, so the
    // two blocks differ in their modified flag.
    const auto clean = saveState (*source);
    setPlain (*source, "tone", -0.5f);
    const auto dirty = saveState (*source);

    int calls = 0;
    fresh->onPresetStateChanged = [&] { ++calls; };

    // The restore changes many parameters, yet the block says unmodified.
    fresh->setStateInformation (clean.getData(), (int) clean.getSize());
    // The message loop runs for up to 200 ms, so any notification posted asynchronously is
    // delivered before the count is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // The preset must still be unmodified, even though the restore changed many parameters, and
    // exactly one notification came from the restore itself.
    EXPECT_FALSE (fresh->presetDirty);
    EXPECT_EQ (calls, 1);

    // A restored modified flag stays set, so a later edit posts nothing more.
    fresh->setStateInformation (dirty.getData(), (int) dirty.getSize());
    EXPECT_TRUE (fresh->presetDirty);
    setPlain (*fresh, "tone", 0.5f);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    // There are two notifications in all, one per restore. The edit made while the flag was
    // already set adds none.
    EXPECT_EQ (calls, 2);
}
} // namespace corvane

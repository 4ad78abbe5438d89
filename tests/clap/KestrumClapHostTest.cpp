// The built "Quillmere Kestrum.clap" through our headless host, as a CLAP host
// sees it: descriptor, ports, parameters, state, audio from notes, and the
// defined outcome of every kind of bad input a host can send.
#include "tests/clap/ClapTestHost.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>

namespace corvane::clap::testing
{
namespace
{
    // The one descriptor id the factory serves; the test of other ids below relies on any other
    // string being refused.
    constexpr const char* pluginId = "audio.quillmere.kestrum";
    // Rate and block maximum for activations that do not test those values themselves; at 48 kHz a
    // 512-frame block lasts about 10.7 ms.
    constexpr double sampleRate = 48000.0;
    constexpr uint32_t maxFrames = 512;
    // Peaks above this count as sound; silence is checked against exactly 0.0f instead, so a small
    // leak cannot pass as quiet.
    constexpr float audible = 1.0e-4f;

    // Each test starts from a plug-in created through the built library and initialised against
    // the fixture's host, with its params and state extensions present; SetUp asserts all of that,
    // so a test body never runs on a half-made instance.
    class KestrumClap : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // The library is checked first: without it there is no factory to create from, and its
            // error text says why.
            ASSERT_TRUE (library.isOpen()) << library.error();
            // Made with the fixture's host, so the host's records (timers, rescans, flush
            // requests) describe this instance and any others made through makeInstance.
            instance = makeInstance();
            ASSERT_TRUE (instance->isCreated());
            ASSERT_TRUE (instance->init());
            ASSERT_NE (nullptr, instance->params);
            ASSERT_NE (nullptr, instance->state);
        }

        // Every instance shares the library and the fixture's host; a test that counts host
        // records must keep that sharing in mind.
        std::unique_ptr<PluginInstance> makeInstance() { return std::make_unique<PluginInstance> (library, host, pluginId); }

        // Looks a parameter up by its display name. A missing name records a failure and yields
        // invalidId, so the test still runs on and the plug-in's own handling of an invalid id
        // decides what follows.
        Id idOf (const std::string& name) const
        {
            auto info = instance->paramByName (name);
            EXPECT_TRUE (info.has_value()) << name;
            return info ? info->id : invalidId;
        }

        // A missing parameter or value gives NaN, and every EXPECT_NEAR against NaN fails, so such
        // a miss cannot pass unnoticed.
        double valueOf (const std::string& name) const { return instance->paramValue (idOf (name)).value_or (std::nan ("")); }

        /** Sets parameters through a flush, as a host does while the plug-in is inactive. */
        void setThroughFlush (const std::vector<std::pair<std::string, double>>& values)
        {
            // One value event per pair, in the order given; the flush's output events go to a log
            // that is thrown away.
            EventList events;
            for (const auto& [name, value] : values)
                events.add (paramValue (idOf (name), value));
            OutputLog out;
            instance->params->flush (instance->get(), events.get(), out.get());
        }

        /** The loudest sample over a few blocks after the given first block's events. */
        float peakAfter (const EventList& firstBlock, int blocks = 8)
        {
            // The first block carries the events; the rest run empty so a note's attack and ring
            // have time to sound. With the default 8 blocks of 512 frames that is 4096 frames,
            // about 85 ms at 48 kHz.
            float peak = peakOf (instance->process (maxFrames, firstBlock));
            EventList none;
            // Once the first peak is NaN the loop stops, and that NaN is what the caller gets to
            // check.
            for (int i = 1; i < blocks && ! std::isnan (peak); ++i)
                peak = std::max (peak, peakOf (instance->process (maxFrames, none)));
            return peak;
        }

        // The path macro comes from outside this file; an open failure is reported through
        // library.error() in SetUp.
        ClapLibrary library { KESTRUM_CLAP_PATH };
        TestHost host;
        std::unique_ptr<PluginInstance> instance;
    };

    // Builds a state block in the framework's wrapper by hand, with the declared size passed apart
    // from the text so a test can state a size that does not match it.
    std::vector<char> binaryXmlBlock (const std::string& xml, int32_t declaredSize)
    {
        // The framework's binary wrapper: "VC2!" magic, the text size, the text, a zero byte.
        std::vector<char> block { 'V', 'C', '2', '!' };
        // The size goes in low byte first. Example: 300 is 0x12C, giving bytes 2C 01 00 00; -20
        // becomes 0xFFFFFFEC, giving EC FF FF FF.
        for (int shift = 0; shift < 32; shift += 8)
            block.push_back (static_cast<char> ((static_cast<uint32_t> (declaredSize) >> shift) & 0xff));
        block.insert (block.end(), xml.begin(), xml.end());
        // The block is therefore 4 + 4 + text + 1 bytes long; the duplicate-parameter test strips
        // the same 8 leading bytes and 1 trailing byte to get the text back.
        block.push_back (0);
        return block;
    }
} // namespace

// The factory is asked directly, without the fixture's instance, so the descriptor is checked as a
// host scanning the library would see it.
TEST_F (KestrumClap, DescribesOneInstrumentUnderTheProductNames)
{
    const auto* factory = library.factory();
    ASSERT_NE (nullptr, factory);
    ASSERT_EQ (1u, factory->getPluginCount (factory));
    // One past the last index must give null, not a descriptor.
    EXPECT_EQ (nullptr, factory->getPluginDescriptor (factory, 1));
    const auto* d = factory->getPluginDescriptor (factory, 0);
    ASSERT_NE (nullptr, d);
    EXPECT_TRUE (isCompatible (d->clapVersion));
    EXPECT_STREQ (pluginId, d->id);
    EXPECT_STREQ ("Quillmere Kestrum", d->name);
    EXPECT_STREQ ("Quillmere Audio", d->vendor);
    EXPECT_STREQ ("0.1.19", d->version);
    ASSERT_NE (nullptr, d->description);
    EXPECT_GT (std::strlen (d->description), 10u);
    // The description must be one line, so a host can show it in a single row.
    EXPECT_EQ (nullptr, std::strchr (d->description, '\n'));

    std::vector<std::string> features;
    // The features list ends at a null pointer; the loop reads up to it, and the order of the two
    // features is part of what is checked.
    for (auto* f = d->features; *f != nullptr; ++f)
        features.emplace_back (*f);
    EXPECT_EQ ((std::vector<std::string> { "instrument", "stereo" }), features);
    // The created instance points at the very descriptor the factory hands out, not at a copy.
    EXPECT_EQ (d, instance->get()->desc);
}

// Each bad request must yield null: another id, a null id, a null host, and a host whose CLAP
// version is too old.
TEST_F (KestrumClap, CreatesOnlyItselfForACompatibleHost)
{
    const auto* factory = library.factory();
    EXPECT_EQ (nullptr, factory->createPlugin (factory, host.get(), "audio.quillmere.other"));
    EXPECT_EQ (nullptr, factory->createPlugin (factory, host.get(), nullptr));
    EXPECT_EQ (nullptr, factory->createPlugin (factory, nullptr, pluginId));
    // A copy of the fixture's host with only the version changed, so the version alone explains
    // the refusal.
    Host oldHost = *host.get();
    oldHost.clapVersion = { 0, 9, 0 };
    EXPECT_EQ (nullptr, factory->createPlugin (factory, &oldHost, pluginId));
    // Only the plug-in factory is served; a factory id of null is refused the same way as an
    // unknown one.
    EXPECT_EQ (nullptr, library.getEntry()->getFactory ("clap.preset-discovery-factory"));
    EXPECT_EQ (nullptr, library.getEntry()->getFactory (nullptr));
    EXPECT_EQ (nullptr, instance->get()->getExtension (instance->get(), "clap.latency")); // one we do not serve
    EXPECT_EQ (nullptr, instance->get()->getExtension (instance->get(), nullptr));
}

TEST_F (KestrumClap, HasOneStereoMainOutputAndOneNoteInput)
{
    const auto* audio = instance->audioPorts;
    ASSERT_NE (nullptr, audio);
    // An instrument with no audio inputs: the input side reports zero ports.
    EXPECT_EQ (0u, audio->count (instance->get(), true));
    ASSERT_EQ (1u, audio->count (instance->get(), false));
    AudioPortInfo out {};
    ASSERT_TRUE (audio->get (instance->get(), 0, false, &out));
    EXPECT_EQ (2u, out.channelCount);
    EXPECT_STREQ ("stereo", out.portType);
    EXPECT_TRUE (out.flags & audioPortIsMain);
    // With no inputs there is nothing to process in place, so no pairing id is given.
    EXPECT_EQ (invalidId, out.inPlacePair);
    EXPECT_STREQ ("Output", out.name);
    // Index 1 on the output side and index 0 on the input side both lie outside what is counted
    // and must fail.
    EXPECT_FALSE (audio->get (instance->get(), 1, false, &out));
    EXPECT_FALSE (audio->get (instance->get(), 0, true, &out));

    const auto* notes = instance->notePorts;
    ASSERT_NE (nullptr, notes);
    ASSERT_EQ (1u, notes->count (instance->get(), true));
    EXPECT_EQ (0u, notes->count (instance->get(), false));
    NotePortInfo in {};
    ASSERT_TRUE (notes->get (instance->get(), 0, true, &in));
    // Both dialects are accepted on the one note input, with CLAP's own preferred.
    EXPECT_EQ (noteDialectClap | noteDialectMidi, in.supportedDialects);
    EXPECT_EQ (noteDialectClap, in.preferredDialect);
    EXPECT_FALSE (notes->get (instance->get(), 0, false, &in));
}

// Names and their order are fixed; ids are checked to be valid, unique, the same across instances,
// and in four cases equal to fixed numbers.
TEST_F (KestrumClap, ListsTheTwentyOneParametersInLayoutOrderWithStableIds)
{
    const char* names[] { "Tone", "Resonance", "Decay", "Reverb", "Sa", "Thaat", "Intonation", "Off-raga Notes",
                          "A4 Tuning", "Unison Spread", "Variation", "Strike Point", "Roll Speed", "Hand Damping",
                          "Velocity Curve", "Volume", "Stereo Width", "Room Size", "Bass EQ", "Treble EQ", "Stroke" };
    ASSERT_EQ (21u, instance->paramCount());
    // Index 21 is one past the last and must give no info.
    EXPECT_FALSE (instance->paramInfo (21).has_value());

    // A second instance shows the ids come from the parameters themselves, not from anything made
    // per instance.
    auto second = makeInstance();
    ASSERT_TRUE (second->init());
    std::set<Id> ids;
    for (uint32_t i = 0; i < 21; ++i)
    {
        const auto info = instance->paramInfo (i);
        ASSERT_TRUE (info.has_value());
        EXPECT_STREQ (names[i], info->name);
        EXPECT_NE (invalidId, info->id);
        EXPECT_TRUE (info->flags & paramIsAutomatable) << names[i];
        EXPECT_EQ (info->id, second->paramInfo (i)->id) << "ids must not depend on the instance";
        ids.insert (info->id);
    }
    // Twenty-one distinct ids: no two parameters share one.
    EXPECT_EQ (21u, ids.size());

    // Hosts keep these in projects and automation lanes: they must never change.
    EXPECT_EQ (0x5c714e81u, idOf ("Tone"));
    EXPECT_EQ (0x1724b0c8u, idOf ("A4 Tuning"));
    EXPECT_EQ (0x05391775u, idOf ("Thaat"));
    EXPECT_EQ (0xb7260335u, idOf ("Stroke"));
}

// Each case states a parameter's range, default and stepped flag in the units a host shows.
TEST_F (KestrumClap, DescribesRangesAndDefaultsInPlainUnits)
{
    struct Case
    {
        const char* name;
        double min, max, defaultValue;
        bool stepped;
    };
    const Case cases[] {
        { "Tone", -1.0, 1.0, 0.0, false },
        { "Decay", 0.25, 2.0, 1.0, false },
        { "Sa", 0.0, 11.0, 0.0, true },
        { "Thaat", 0.0, 10.0, 0.0, true },
        { "Intonation", 0.0, 1.0, 0.0, true },
        { "A4 Tuning", 415.0, 466.0, 440.0, false },
        { "Strike Point", 0.04, 0.2, 0.085, false },
        { "Volume", -24.0, 12.0, 0.0, false },
        { "Stroke", 0.0, 1.0, 0.4, false },
    };
    for (const auto& c : cases)
    {
        const auto info = instance->paramByName (c.name);
        ASSERT_TRUE (info.has_value()) << c.name;
        EXPECT_NEAR (c.min, info->minValue, 1e-6) << c.name;
        EXPECT_NEAR (c.max, info->maxValue, 1e-6) << c.name;
        EXPECT_NEAR (c.defaultValue, info->defaultValue, 1e-5) << c.name;
        // Stepped and enum flags go together here: a parameter has both or neither.
        EXPECT_EQ (c.stepped, (info->flags & paramIsStepped) != 0) << c.name;
        EXPECT_EQ (c.stepped, (info->flags & paramIsEnum) != 0) << c.name;
        // The current value must lie in the stated range; the -1e9 fallback lies outside all of
        // them, so a missing value fails.
        const double value = instance->paramValue (info->id).value_or (-1e9);
        EXPECT_TRUE (value >= info->minValue && value <= info->maxValue) << c.name << " " << value;
    }
}

// Formatting and parsing each use the parameter's own text, unit and names, and parsing accepts
// what formatting gives.
TEST_F (KestrumClap, ValueTextsGoBothWaysThroughTheParametersOwnTexts)
{
    const auto* params = instance->params;
    const auto* p = instance->get();

    struct ToText
    {
        const char* name;
        double value;
        const char* text;
    };
    const ToText toText[] {
        { "A4 Tuning", 440.0, "440.0 Hz" },
        { "Tone", -0.004, "0.00" },      // no minus sign on a value that rounds to zero
        { "Resonance", 0.15, "15 %" },
        { "Decay", 1.0, "1.00x" },
        { "Volume", -24.0, "-24.0 dB" },
        { "Sa", 1.0, "C#" },
        { "Thaat", 6.0, "Kafi" },
        { "Intonation", 1.0, "Equal" },
        { "Off-raga Notes", 1.0, "Mute" },
        { "A4 Tuning", 9999.0, "466.0 Hz" }, // outside the range: clamped first
    };
    for (const auto& c : toText)
    {
        // The buffer starts zeroed so a call that writes nothing leaves an empty string, not stale
        // bytes.
        char text[64] {};
        ASSERT_TRUE (params->valueToText (p, idOf (c.name), c.value, text, sizeof (text))) << c.name;
        EXPECT_STREQ (c.text, text) << c.name;
    }

    struct FromText
    {
        const char* name;
        const char* text;
        bool ok;
        double value;
    };
    const FromText fromText[] {
        { "Thaat", "Kafi", true, 6.0 },
        { "Sa", "C#", true, 1.0 },
        { "Off-raga Notes", "Mute", true, 1.0 },
        { "A4 Tuning", "442.5", true, 442.5 },
        { "Volume", "-6", true, -6.0 },
        { "Thaat", "Yaman", false, 0.0 }, // not one of the names
        { "A4 Tuning", "loud", false, 0.0 }, // no number in it
        { "A4 Tuning", "", false, 0.0 },
        { "A4 Tuning", "tuning 442", false, 0.0 }, // a number, but not where it is read from
        { "Volume", "x-6", false, 0.0 },
        { "Volume", "+3 dB", true, 3.0 },
        { "Volume", " .5", true, 0.5 },
        { "Volume", "-.5", true, -0.5 },
        { "Resonance", "15 %", true, 0.15 },
        { "Decay", "1.25x", true, 1.25 },
    };
    for (const auto& c : fromText)
    {
        double value = -1.0;
        // The returned value is checked only where parsing succeeds; on failure only the false
        // result counts.
        EXPECT_EQ (c.ok, params->textToValue (p, idOf (c.name), c.text, &value)) << c.name << " '" << c.text << "'";
        if (c.ok)
        {
            EXPECT_NEAR (c.value, value, 1e-4) << c.name << " '" << c.text << "'";
        }
    }

    char text[64] {};
    double value = 0.0;
    // An id no parameter has, a NaN value and a zero-length buffer each make formatting fail.
    EXPECT_FALSE (params->valueToText (p, 12345u, 1.0, text, sizeof (text))) << "unknown id";
    EXPECT_FALSE (params->valueToText (p, idOf ("Tone"), std::nan (""), text, sizeof (text)));
    EXPECT_FALSE (params->valueToText (p, idOf ("Tone"), 0.0, text, 0));
    EXPECT_FALSE (params->textToValue (p, 12345u, "1", &value));
    // A null text pointer must be refused, not read.
    EXPECT_FALSE (params->textToValue (p, idOf ("Tone"), nullptr, &value));

    // A short buffer gets a cut, terminated text.
    char shortText[4] { 'x', 'x', 'x', 'x' };
    // The buffer is filled with 'x' first so a missing terminator would show. Four bytes hold
    // three characters and a zero, so "440.0 Hz" is cut to "440".
    ASSERT_TRUE (params->valueToText (p, idOf ("A4 Tuning"), 440.0, shortText, sizeof (shortText)));
    EXPECT_STREQ ("440", shortText);
}

// Value events arriving in process set the parameter, and the plug-in neither writes them back as
// its own edits nor asks the host to flush.
TEST_F (KestrumClap, ParameterEventsSetValuesAndAreNotEchoedBack)
{
    ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
    EventList events;
    // Two events in one block: A4 at frame 100 and Thaat at frame 0; after the block both values
    // must hold.
    events.add (paramValue (idOf ("A4 Tuning"), 442.0, 100)).add (paramValue (idOf ("Thaat"), 6.0, 0));
    OutputLog out;
    const auto block = instance->process (maxFrames, events, &out);
    EXPECT_EQ (processContinue, block.status);
    EXPECT_NEAR (442.0, valueOf ("A4 Tuning"), 1e-4);
    EXPECT_NEAR (6.0, valueOf ("Thaat"), 1e-9);
    // An output event here would look to a host like an edit from the plug-in's side and could be
    // recorded as one.
    EXPECT_EQ (0u, out.size()) << "the host's own changes must not come back as edits";
    EXPECT_EQ (0, host.flushRequests);
}

// Each case builds one bad event against A4 Tuning and states what A4 must read afterwards.
TEST_F (KestrumClap, BadParameterEventsAreClampedOrIgnored)
{
    struct Case
    {
        const char* reason;
        std::function<void (EventList&, Id)> build;
        // Each case starts from 441, which lies inside the 415..466 range, so both clamping and
        // ignoring can be told apart from the default.
        double expected; // A4 afterwards, starting from 441
    };
    const Case cases[] {
        { "above the range: clamped to the top", [] (EventList& l, Id a4) { l.add (paramValue (a4, 1.0e6)); }, 466.0 },
        { "below the range: clamped to the bottom", [] (EventList& l, Id a4) { l.add (paramValue (a4, -5.0)); }, 415.0 },
        { "infinity: clamped", [] (EventList& l, Id a4) { l.add (paramValue (a4, INFINITY)); }, 466.0 },
        { "a double no float can hold: clamped", [] (EventList& l, Id a4) { l.add (paramValue (a4, -1.0e300)); }, 415.0 },
        { "NaN: ignored", [] (EventList& l, Id a4) { l.add (paramValue (a4, std::nan (""))); }, 441.0 },
        { "unknown id: ignored", [] (EventList& l, Id) { l.add (paramValue (0x12345678u, 430.0)); }, 441.0 },
        { "the invalid id: ignored", [] (EventList& l, Id) { l.add (paramValue (invalidId, 430.0)); }, 441.0 },
        { "another event space: ignored",
          [] (EventList& l, Id a4) {
              auto e = paramValue (a4, 430.0);
              // A space id other than the core one: the event is not CLAP's, and the plug-in must
              // not read it as a value.
              e.header.spaceId = 9;
              l.add (e);
          },
          441.0 },
        { "header too short: ignored",
          [] (EventList& l, Id a4) {
              auto e = paramValue (a4, 430.0);
              // A header whose size is smaller than a value event must not be read as one, even
              // though the rest of the bytes are there.
              e.header.size = sizeof (EventHeader) + 4;
              l.add (e);
          },
          441.0 },
        { "modulation is not a value: ignored",
          [] (EventList& l, Id a4) {
              // A modulation event for A4 with a large amount: it must leave the stored value as
              // it was.
              EventParamMod e {};
              e.header = header (eventParamMod, sizeof (EventParamMod), 0);
              e.paramId = a4;
              e.amount = 10.0;
              l.add (e);
          },
          441.0 },
        { "time far past the block: still applied", [] (EventList& l, Id a4) { l.add (paramValue (a4, 450.0, 1u << 30)); }, 450.0 },
    };

    ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
    const Id a4 = idOf ("A4 Tuning");
    for (const auto& c : cases)
    {
        // Resetting A4 through flush before each case keeps one case's outcome from carrying into
        // the next.
        setThroughFlush ({ { "A4 Tuning", 441.0 } });
        // Tone is read before and after, which shows a bad event for A4 reaches no other
        // parameter.
        const double toneBefore = valueOf ("Tone");
        EventList events;
        c.build (events, a4);
        const auto block = instance->process (maxFrames, events);
        EXPECT_EQ (processContinue, block.status) << c.reason;
        // The audio stays free of NaN whatever the event carried.
        EXPECT_FALSE (std::isnan (peakOf (block))) << c.reason;
        EXPECT_NEAR (c.expected, valueOf ("A4 Tuning"), 1e-4) << c.reason;
        EXPECT_EQ (toneBefore, valueOf ("Tone")) << c.reason;
    }
}

// Flush without activation: values set this way take effect at once.
TEST_F (KestrumClap, FlushSetsValuesWhileInactive)
{
    setThroughFlush ({ { "Volume", -6.5 }, { "Sa", 3.0 } });
    EXPECT_NEAR (-6.5, valueOf ("Volume"), 1e-4);
    EXPECT_NEAR (3.0, valueOf ("Sa"), 1e-9);
}

// Save, change, load: the loaded values must come back, and the host must be told to read them
// again.
TEST_F (KestrumClap, StateSurvivesARoundTrip)
{
    setThroughFlush ({ { "A4 Tuning", 442.2 }, { "Thaat", 3.0 }, { "Volume", -3.0 } });
    const auto saved = instance->saveState();
    ASSERT_TRUE (saved.has_value());
    // More than the 8-byte header, so there is some text after it.
    ASSERT_GT (saved->size(), 8u);
    EXPECT_EQ (0, std::memcmp (saved->data(), "VC2!", 4)) << "the framework's binary XML wrapper";

    // A host that takes one byte at a time gets the same block.
    MemoryOutput trickle (1);
    ASSERT_TRUE (instance->state->save (instance->get(), trickle.get()));
    EXPECT_EQ (*saved, trickle.bytes);

    setThroughFlush ({ { "A4 Tuning", 430.0 }, { "Thaat", 9.0 }, { "Volume", 6.0 } });
    // Cleared here so the rescan checked below can only come from the load.
    host.rescans.clear();
    // The saved bytes are handed back in pieces, so the loader must go on reading until the stream
    // is done.
    MemoryInput in (*saved, { 100 }); // delivered in pieces
    ASSERT_TRUE (instance->loadState (in.get()));
    EXPECT_NEAR (442.2, valueOf ("A4 Tuning"), 1e-4);
    EXPECT_NEAR (3.0, valueOf ("Thaat"), 1e-9);
    EXPECT_NEAR (-3.0, valueOf ("Volume"), 1e-4);
    ASSERT_FALSE (host.rescans.empty()) << "the host is told to read the values again";
    EXPECT_TRUE (host.rescans.back() & paramRescanValues);

    // The state of one instance loads into another.
    auto other = makeInstance();
    ASSERT_TRUE (other->init());
    MemoryInput again (*saved);
    ASSERT_TRUE (other->loadState (again.get()));
    EXPECT_NEAR (442.2, other->paramValue (idOf ("A4 Tuning")).value_or (0.0), 1e-4);
}

// Each refused block must leave A4 at 437, so a load fails whole and never changes part of the
// state.
TEST_F (KestrumClap, StateLoadRefusesBlocksThatAreNotOurs)
{
    const auto saved = instance->saveState();
    ASSERT_TRUE (saved.has_value());
    const std::vector<char> good = *saved;
    auto corrupted = good;
    // Only the first magic byte changed; the rest of the block is the good one.
    corrupted[0] = 'X';
    const std::string otherXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <SomethingElse a4=\"430\"/>";
    // Our own root tag, but nothing the processor would read: a document type whose entity
    // sets a value, and elements nested far deeper than any state (a recursive parser would
    // run out of stack long before the end).
    const std::string withDocType = "<?xml version=\"1.0\"?><!DOCTYPE CorvaneKestrum [<!ENTITY t \"430\">]>"
                                    "<CorvaneKestrum><PARAM id=\"a4\" value=\"&t;\"/></CorvaneKestrum>";
    std::string deeplyNested = "<CorvaneKestrum>";
    // 200000 openings then 200000 closings: well-formed, but deeper than a state ever is.
    for (int i = 0; i < 200000; ++i)
        deeplyNested += "<a>";
    for (int i = 0; i < 200000; ++i)
        deeplyNested += "</a>";
    deeplyNested += "</CorvaneKestrum>";

    struct Case
    {
        const char* reason;
        std::vector<char> bytes;
        MemoryInput::Behaviour behaviour;
    };
    const Case cases[] {
        { "an empty stream", {}, {} },
        { "only the header", { good.begin(), good.begin() + 8 }, {} },
        { "cut in half", { good.begin(), good.begin() + static_cast<long> (good.size() / 2) }, {} },
        { "another magic number", corrupted, {} },
        { "a well-formed block of another root tag", binaryXmlBlock (otherXml, static_cast<int32_t> (otherXml.size())), {} },
        { "a zero text size", binaryXmlBlock (otherXml, 0), {} },
        { "a negative text size", binaryXmlBlock (otherXml, -20), {} },
        { "plain text", { 'h', 'e', 'l', 'l', 'o' }, {} },
        { "our root tag under a document type", binaryXmlBlock (withDocType, static_cast<int32_t> (withDocType.size())), {} },
        { "our root tag over elements nested 200000 deep",
          binaryXmlBlock (deeplyNested, static_cast<int32_t> (deeplyNested.size())), {} },
        { "a read error part way", good, { 64, static_cast<uint64_t> (good.size() / 2) } },
        { "a stream that claims more than it was asked for", good, { UINT64_MAX, UINT64_MAX, true } },
        { "a stream that never ends", good, { UINT64_MAX, UINT64_MAX, false, true } },
    };

    // Set once before all cases; each check below expects this value still, after every refused
    // load.
    setThroughFlush ({ { "A4 Tuning", 437.0 } });
    for (const auto& c : cases)
    {
        MemoryInput in (c.bytes, c.behaviour);
        EXPECT_FALSE (instance->loadState (in.get())) << c.reason;
        EXPECT_NEAR (437.0, valueOf ("A4 Tuning"), 1e-4) << c.reason;
    }
    // A null stream must be refused, not read from.
    EXPECT_FALSE (instance->state->load (instance->get(), nullptr));

    // And a good block still loads afterwards.
    MemoryInput in (good);
    EXPECT_TRUE (instance->loadState (in.get()));
}

TEST_F (KestrumClap, StateSaveReportsAFailingStream)
{
    // A stream that fails part way through a save: the save must report false.
    MemoryOutput failing (16, 32);
    EXPECT_FALSE (instance->state->save (instance->get(), failing.get()));
    // A stream that takes no bytes: a save that cannot finish must also report false.
    MemoryOutput refusing (0);
    EXPECT_FALSE (instance->state->save (instance->get(), refusing.get()));
}

// Each road delivers a Tone change, then a load of the state saved before it; the save after the
// load must match that state byte for byte.
TEST_F (KestrumClap, AStateLoadTakesOverFromHostChangesStillWaiting)
{
    // The host's change is applied at once but reaches the listeners only at the next timer
    // tick or save. A load that comes between replaces everything, so the save after it must
    // give back exactly what was loaded, the "modified" mark included.
    struct Case
    {
        const char* road;
        std::function<void (PluginInstance&, const EventList&)> send;
    };
    const Case cases[] {
        { "through process", [] (PluginInstance& plugin, const EventList& events) { plugin.process (maxFrames, events); } },
        { "through flush",
          [] (PluginInstance& plugin, const EventList& events) {
              OutputLog out;
              plugin.params->flush (plugin.get(), events.get(), out.get());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.road);
        // A fresh instance per road, so a change left waiting on one road cannot reach the other.
        auto plugin = makeInstance();
        ASSERT_TRUE (plugin->init());
        ASSERT_TRUE (plugin->activate (sampleRate, maxFrames));
        // Saved before any change, so it holds the defaults as this instance writes them.
        const auto saved = plugin->saveState();
        ASSERT_TRUE (saved.has_value());
        EventList events;
        events.add (paramValue (idOf ("Tone"), 0.4));
        c.send (*plugin, events);

        MemoryInput in (*saved);
        ASSERT_TRUE (plugin->loadState (in.get()));
        const auto again = plugin->saveState();
        ASSERT_TRUE (again.has_value());
        // Compared as strings so a mismatch prints both blocks.
        EXPECT_EQ (std::string (saved->begin(), saved->end()), std::string (again->begin(), again->end()));
    }
}

// A state that names Tone twice, the added copy first: the load keeps the later one, and a host
// change after it must replace that single element.
TEST_F (KestrumClap, AHostsChangeLandsInTheOneElementAStateKeepsPerParameter)
{
    // A stored state naming a parameter twice opens with the last copy, as it always has; the
    // host's change after the load must be what the next save holds, and that save must name
    // the parameter once.
    const auto saved = instance->saveState();
    ASSERT_TRUE (saved.has_value());
    // The text alone: the 8 bytes of magic and size before it and the trailing zero after it are
    // dropped.
    std::string text (saved->begin() + 8, saved->end() - 1);
    // Inserted before the first parameter element, so the instance's own copy of Tone, at 0.0,
    // comes after the added 0.5.
    text.insert (text.find ("<PARAM"), R"(<PARAM id="tone" value="0.5"/>)");
    MemoryInput in (binaryXmlBlock (text, static_cast<int32_t> (text.size())));
    ASSERT_TRUE (instance->loadState (in.get()));
    // 0.0 shows the later copy won; 0.5 would mean the first one did.
    EXPECT_NEAR (0.0, valueOf ("Tone"), 1e-6) << "the last copy, the one saved by the instance";

    setThroughFlush ({ { "Tone", -0.3 } });
    const auto resaved = instance->saveState();
    ASSERT_TRUE (resaved.has_value());
    const std::string resavedText (resaved->begin(), resaved->end());
    // Tone must occur once in the new save: a second hit after the first would mean the duplicate
    // was written out again.
    const auto first = resavedText.find (R"(id="tone")");
    ASSERT_NE (std::string::npos, first);
    EXPECT_EQ (std::string::npos, resavedText.find (R"(id="tone")", first + 1));

    // A fresh instance loading the new save gets -0.3, so the host's change is the copy that was
    // kept.
    auto other = makeInstance();
    ASSERT_TRUE (other->init());
    MemoryInput again (*resaved);
    ASSERT_TRUE (other->loadState (again.get()));
    EXPECT_NEAR (-0.3, other->paramValue (idOf ("Tone")).value_or (0.0), 1e-4);
}

// Processing before activation, activation with bad arguments, repeated activation at other rates,
// reset, and a second instance coming and going.
TEST_F (KestrumClap, LifecycleCallsInAnyLegalOrderKeepWorking)
{
    EventList none;
    // A block before activation is an error, not silence.
    EXPECT_EQ (processError, instance->process (64, none).status) << "processing before activation";
    // Zero rate, NaN rate, and a maximum of zero frames are each refused.
    EXPECT_FALSE (instance->get()->activate (instance->get(), 0.0, 1, 512));
    EXPECT_FALSE (instance->get()->activate (instance->get(), std::nan (""), 1, 512));
    EXPECT_FALSE (instance->get()->activate (instance->get(), 48000.0, 1, 0));

    // Three rates in turn, each followed by deactivation, so every activation starts from an
    // inactive instance.
    for (double rate : { 44100.0, 96000.0, 48000.0 })
    {
        ASSERT_TRUE (instance->activate (rate, maxFrames)) << rate;
        EXPECT_EQ (processContinue, instance->process (maxFrames, none).status);
        instance->get()->reset (instance->get());
        // One-frame and zero-frame blocks still continue; zero frames must be handled without
        // writing anything.
        EXPECT_EQ (processContinue, instance->process (1, none).status);
        EXPECT_EQ (processContinue, instance->process (0, none).status);
        instance->deactivate();
    }

    // A second instance lives and dies beside the first.
    auto second = makeInstance();
    ASSERT_TRUE (second->init());
    ASSERT_TRUE (second->activate (sampleRate, maxFrames));
    EXPECT_EQ (processContinue, second->process (maxFrames, none).status);
    // The second instance is destroyed while active; the first must then reactivate and play as
    // before.
    second.reset();
    ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
    EXPECT_EQ (processContinue, instance->process (maxFrames, none).status);
    // Destroyed while active: the destructor of the fixture's instance deactivates first, as
    // hosts must; a plug-in destroyed without init must also go quietly.
    auto neverInitialised = makeInstance();
    EXPECT_TRUE (neverInitialised->isCreated());
}

// Valid rates play; rates out of the instrument's range, non-finite or non-positive rates, and a
// zero-frame maximum are refused.
TEST_F (KestrumClap, ActivationSucceedsOnlyWhereTheInstrumentCanPlay)
{
    struct Case
    {
        const char* reason;
        double rate;
        uint32_t maxFrames;
        bool ok;
    };
    const Case cases[] {
        { "44.1 kHz", 44100.0, maxFrames, true },
        { "192 kHz", 192000.0, maxFrames, true },
        { "a rate below any the instrument is built for", 500.0, maxFrames, false },
        { "a rate above any the instrument is built for", 1.0e6, maxFrames, false },
        { "a negative rate", -48000.0, maxFrames, false },
        { "a zero rate", 0.0, maxFrames, false },
        { "a rate that is not a number", std::nan (""), maxFrames, false },
        { "an infinite rate", INFINITY, maxFrames, false },
        { "no frames", 48000.0, 0, false },
    };
    for (const auto& c : cases)
    {
        // Each instance has played at 48 kHz first, so an instrument built for another rate is
        // in place: it must not be taken for one built for the rate asked for.
        instance = makeInstance();
        ASSERT_TRUE (instance->init());
        // Played at 48 kHz first, then deactivated, so whatever was built for that rate is still
        // in place when the case's rate is asked for.
        ASSERT_TRUE (instance->activate (48000.0, maxFrames));
        instance->deactivate();

        // The outcome of activation is checked first; a refused one must leave process returning
        // an error.
        EXPECT_EQ (c.ok, instance->activate (c.rate, c.maxFrames)) << c.reason;
        EventList strike;
        strike.add (note (eventNoteOn, 62, 0, 0.8));
        if (c.ok)
        {
            // A granted activation must play: a note struck in the first block sounds within the
            // following blocks.
            EXPECT_GT (peakAfter (strike), audible) << c.reason;
        }
        else
        {
            EXPECT_EQ (processError, instance->process (maxFrames, strike).status) << c.reason;
        }
        instance->deactivate();
    }
}

// Any maximum in the range a host may give (up to INT32_MAX frames) activates without
// reserving memory for a block of that size: the address space is held to a gigabyte more
// than the test already uses while the instance activates.
TEST_F (KestrumClap, TheLargestMaximumBlockSizeActivatesWithoutReservingForIt)
{
    // Lowers the address-space limit for its lifetime and puts the previous one back when it goes.
    struct AddressSpaceLimit
    {
        explicit AddressSpaceLimit (rlim_t headroom)
        {
            // The old soft and hard limits are kept so the destructor can restore them.
            getrlimit (RLIMIT_AS, &previous);
            long pages = 0;
            // The first field of this Linux file is the process's total size in pages; if it
            // cannot be read, pages stays 0 and no limit is applied.
            if (FILE* statm = std::fopen ("/proc/self/statm", "r"))
            {
                if (std::fscanf (statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose (statm);
            }
            // New soft limit is current size plus headroom; the hard limit is left as it was.
            // Example: 500000 pages of 4096 bytes is about 1.9 GiB, plus 1 GiB headroom.
            const rlimit tight { static_cast<rlim_t> (pages) * static_cast<rlim_t> (sysconf (_SC_PAGESIZE)) + headroom,
                                 previous.rlim_max };
            // Applied only when the size was read and the kernel took the limit; the test asserts
            // this so a silent no-op cannot pass.
            applied = pages > 0 && setrlimit (RLIMIT_AS, &tight) == 0;
        }
        ~AddressSpaceLimit() { setrlimit (RLIMIT_AS, &previous); }
        rlimit previous {};
        bool applied = false;
    };

    bool activated = false;
    {
        // 1 << 30 bytes is 1 GiB of headroom.
        const AddressSpaceLimit limit (rlim_t { 1 } << 30);
        ASSERT_TRUE (limit.applied);
        // An allocation that fails under the limit is caught and counted as a failed activation,
        // so the test reports it instead of aborting.
        try
        {
            // INT32_MAX is 2147483647 frames; two float channels of that length would need about
            // 16 GiB, far past the 1 GiB allowed.
            activated = instance->activate (sampleRate, static_cast<uint32_t> (INT32_MAX));
        }
        catch (const std::bad_alloc&)
        {
            activated = false;
        }
    }
    // Checked after the limit is lifted, so the note that follows plays with the address space
    // restored.
    ASSERT_TRUE (activated);
    EventList strike;
    strike.add (note (eventNoteOn, 62, 0, 0.8));
    EXPECT_GT (peakAfter (strike), audible);
}

// Exactly one timer while the instance lives, fired without harm, and returned when the instance
// is destroyed.
TEST_F (KestrumClap, KeepsATimerForTheFrameworkWhileItLives)
{
    // Only the fixture's instance exists at this point, so the host holds its timer alone.
    ASSERT_EQ (1u, host.timers.size()) << "one timer to pump the framework's messages";
    // The value stored with the timer is its period in milliseconds; 50 or less means at least 20
    // ticks a second.
    EXPECT_LE (host.timers.begin()->second, 50u) << "often enough for editor timers";
    instance->fireTimers();
    instance.reset();
    EXPECT_TRUE (host.timers.empty()) << "the timer is returned on destroy";

    // A second host that offers no timers: the plug-in must initialise without one.
    TestHost noTimers;
    noTimers.offerTimers = false;
    PluginInstance plain (library, noTimers, pluginId);
    EXPECT_TRUE (plain.init()) << "a host without timers still gets a working plug-in";
}

// With no notes every output sample must be exactly zero, which also shows each one was written.
TEST_F (KestrumClap, WritesSilenceAndNothingElseWithoutNotes)
{
    ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
    EventList none;
    const auto block = instance->process (maxFrames, none);
    EXPECT_EQ (0.0f, peakOf (block)) << "every output sample written, and silent";
}

// Process calls whose outputs cannot carry stereo must still continue and take the block's events;
// only a null process struct is an error.
TEST_F (KestrumClap, UnusableOutputsStillTakeTheBlocksEvents)
{
    ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
    EventList events;
    events.add (note (eventNoteOn, 60, 0));

    // A zeroed struct: no output buffers at all, only frames and events.
    Process call {};
    call.framesCount = 256;
    call.inEvents = events.get();
    OutputLog out;
    call.outEvents = out.get();
    EXPECT_EQ (processContinue, instance->get()->process (instance->get(), &call)) << "no output port at all";

    // Filled with NaN so any sample left unwritten shows up in the check below.
    std::vector<float> mono (256, std::nanf (""));
    float* monoPointer = mono.data();
    AudioBuffer monoBuffer { &monoPointer, nullptr, 1, 0, 0 };
    call.audioOutputs = &monoBuffer;
    call.audioOutputsCount = 1;
    EXPECT_EQ (processContinue, instance->get()->process (instance->get(), &call)) << "one channel only";
    for (float s : mono)
        ASSERT_EQ (0.0f, s) << "a channel we cannot play into is cleared";

    // Two channels claimed but no channel pointers: nothing can be written, and the call must not
    // try.
    AudioBuffer noData { nullptr, nullptr, 2, 0, 0 };
    call.audioOutputs = &noData;
    EXPECT_EQ (processContinue, instance->get()->process (instance->get(), &call)) << "no channel pointers";
    // A null process struct is the one case here that returns an error.
    EXPECT_EQ (processError, instance->get()->process (instance->get(), nullptr));
}

// A block the host gives no usable output for still moves the instrument on by every one of
// its frames, each event at its own time: afterwards the instance plays exactly as one that
// heard the same block through a stereo output. Blocks past the maximum given at activation
// break the host's side of the contract, but must not throw the instrument out of step.
TEST_F (KestrumClap, BlocksWithoutUsableOutputsKeepTheInstrumentInStep)
{
    // The three kinds of output a host can give that the instrument cannot play into.
    enum class Output
    {
        none,
        mono,
        noPointers
    };
    struct Case
    {
        const char* reason;
        Output output;
        uint32_t maxFrames;
        uint32_t frames;
    };
    // The last two cases pass blocks longer than the maximum given at activation, 5000 against 256
    // and 3000 against 64.
    const Case cases[] {
        { "no output port, a short block", Output::none, 512, 300 },
        { "one channel, a block of the maximum", Output::mono, 512, 512 },
        { "no channel pointers, a large maximum", Output::noPointers, 20000, 20000 },
        { "no output port, a block past the maximum", Output::none, 256, 5000 },
        { "one channel, a block past the maximum", Output::mono, 64, 3000 },
    };

    for (const auto& c : cases)
    {
        EventList events;
        // A note at frame 0, a second at three quarters of the block and a release at its last
        // frame. Example: for 300 frames, key 67 starts at 225 and key 60 is released at 299.
        events.add (note (eventNoteOn, 60, 0, 0.9))
            .add (note (eventNoteOn, 67, c.frames * 3 / 4, 0.7))
            .add (note (eventNoteOff, 60, c.frames - 1));

        // The reference instance hears the same events through the helper's usual output.
        auto heard = makeInstance();
        ASSERT_TRUE (heard->init());
        ASSERT_TRUE (heard->activate (sampleRate, c.maxFrames));
        ASSERT_EQ (processContinue, heard->process (c.frames, events).status) << c.reason;

        auto unheard = makeInstance();
        ASSERT_TRUE (unheard->init());
        ASSERT_TRUE (unheard->activate (sampleRate, c.maxFrames));
        // Only used in the mono case; filled with NaN like the test above.
        std::vector<float> mono (c.frames, std::nanf (""));
        float* monoPointer = mono.data();
        AudioBuffer output {};
        output.channelCount = c.output == Output::mono ? 1 : 2;
        output.data32 = c.output == Output::mono ? &monoPointer : nullptr;
        Process call {};
        // -1 tells the plug-in no steady time is known.
        call.steadyTime = -1;
        call.framesCount = c.frames;
        call.audioOutputs = c.output == Output::none ? nullptr : &output;
        call.audioOutputsCount = c.output == Output::none ? 0 : 1;
        call.inEvents = events.get();
        OutputLog out;
        call.outEvents = out.get();
        // Built by hand so the output can be missing, mono, or without pointers, which the helper
        // does not offer.
        ASSERT_EQ (processContinue, unheard->get()->process (unheard->get(), &call)) << c.reason;

        // Pieces end on the block driver's sub-block grid, so the two instances play exactly
        // alike: even a note one sample late would show.
        const uint32_t after = std::min (c.maxFrames, 256u);
        EventList none;
        float peak = 0.0f, largestDifference = 0.0f;
        for (uint32_t done = 0; done < 2048; done += after)
        {
            const auto expected = heard->process (after, none);
            const auto actual = unheard->process (after, none);
            ASSERT_EQ (expected.outputs.size(), actual.outputs.size());
            for (size_t port = 0; port < expected.outputs.size(); ++port)
                for (size_t channel = 0; channel < expected.outputs[port].size(); ++channel)
                    for (size_t i = 0; i < expected.outputs[port][channel].size(); ++i)
                    {
                        const float want = expected.outputs[port][channel][i];
                        const float got = actual.outputs[port][channel][i];
                        // The unheard instance must give finite samples even where the reference
                        // is silent.
                        ASSERT_TRUE (std::isfinite (got)) << c.reason;
                        peak = std::max (peak, std::abs (want));
                        largestDifference = std::max (largestDifference, std::abs (want - got));
                    }
        }
        // The peak shows the notes did sound, so a zero difference is not just two silent
        // instances.
        EXPECT_GT (peak, audible) << c.reason;
        // Exact equality, not near: the two instances must be in the same state to the last
        // sample.
        EXPECT_EQ (largestDifference, 0.0f) << c.reason;
    }
}

// Sound from notes: the translated MIDI drives the processor's MIDI handler and block driver.
TEST_F (KestrumClap, NotesOfBothDialectsSound)
{
    struct Case
    {
        const char* reason;
        std::function<void (EventList&)> build;
    };
    const Case cases[] {
        { "a CLAP note-on", [] (EventList& l) { l.add (note (eventNoteOn, 62, 0, 0.8)); } },
        { "a MIDI note-on", [] (EventList& l) { l.add (midi (0x90, 62, 100)); } },
        { "a CLAP note-on on channel 9", [] (EventList& l) { l.add (note (eventNoteOn, 67, 0, 0.8, 9)); } },
    };
    for (const auto& c : cases)
    {
        // A fresh instance per case, so one case's ringing note cannot lift the next case's peak.
        instance = makeInstance();
        ASSERT_TRUE (instance->init());
        ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
        EventList events;
        c.build (events);
        const float peak = peakAfter (events);
        EXPECT_GT (peak, audible) << c.reason;
        // Below 1.0: a single note must not reach full scale.
        EXPECT_LT (peak, 1.0f) << c.reason;
    }
}

// Sound from notes: the translated MIDI drives the processor's MIDI handler and block driver.
TEST_F (KestrumClap, ANoteStartsAtItsSample)
{
    // A note at frame 300 of a 512-frame block: frames 0 to 299 must be silent, and sound must
    // begin within frames 300 to 511.
    ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
    EventList events;
    events.add (note (eventNoteOn, 60, 300, 1.0));
    const auto block = instance->process (maxFrames, events);
    // Exactly zero before the note, so it does not start early at the block's first frame.
    EXPECT_EQ (0.0f, peakOf (block, 0, 300)) << "nothing before the note's time";
    EXPECT_GT (peakOf (block, 300, maxFrames), audible) << "sound from the note's time on";
}

// Sound from notes: the translated MIDI drives the processor's MIDI handler and block driver.
TEST_F (KestrumClap, ResetSilencesRingingCourses)
{
    // Two notes ring, reset clears them, and the instrument still plays afterwards.
    ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
    EventList events;
    events.add (note (eventNoteOn, 60)).add (note (eventNoteOn, 67));
    ASSERT_GT (peakAfter (events, 2), audible);
    instance->get()->reset (instance->get());
    EventList none;
    // Two blocks of exact silence right after reset: nothing left ringing anywhere in the signal
    // path.
    EXPECT_EQ (0.0f, peakAfter (none, 2)) << "strings, body and room are all cleared";
    EXPECT_GT (peakAfter (events, 2), audible) << "and the instrument plays on";
}

// Whether a first block's events sound is what shows each one was ignored or clamped.
TEST_F (KestrumClap, BadNoteEventsAreIgnoredOrClampedAndNeverBreakTheAudio)
{
    // Each case states whether its first-block events should sound; a sound where none is expected
    // shows a bad event was taken as a note.
    struct Case
    {
        const char* reason;
        std::function<void (EventList&)> build;
        bool sounds;
    };
    const Case cases[] {
        { "key -1 cannot start a note", [] (EventList& l) { l.add (note (eventNoteOn, -1)); }, false },
        { "key 128", [] (EventList& l) { l.add (note (eventNoteOn, 128)); }, false },
        { "key 32767", [] (EventList& l) { l.add (note (eventNoteOn, 32767)); }, false },
        { "channel 16", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, 16)); }, false },
        { "channel -7", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, -7)); }, false },
        { "another note port", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, 0, 2)); }, false },
        { "NaN velocity", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, std::nan (""))); }, false },
        { "unknown event space",
          [] (EventList& l) {
              auto e = note (eventNoteOn, 60);
              e.header.spaceId = 0x4242;
              l.add (e);
          },
          false },
        { "unknown event type",
          [] (EventList& l) {
              auto e = note (eventNoteOn, 60);
              e.header.type = 77;
              l.add (e);
          },
          false },
        { "a header too short for a note",
          [] (EventList& l) {
              auto e = note (eventNoteOn, 60);
              e.header.size = 20;
              l.add (e);
          },
          false },
        { "a missing event", [] (EventList& l) { l.addMissing(); }, false },
        { "a MIDI system message", [] (EventList& l) { l.add (midi (0xF2, 60, 100)); }, false },
        { "a MIDI note with a bad data byte", [] (EventList& l) { l.add (midi (0x90, 0xBC, 100)); }, false },
        { "a time far past the block is pulled into it", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0xFFFFFFFFu)); }, true },
        { "velocity 1e9 is clamped", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0e9)); }, true },
        { "channel wildcard plays", [] (EventList& l) { l.add (note (eventNoteOn, 60, 0, 1.0, -1)); }, true },
        { "note-off and choke wildcards on a note that was never on",
          [] (EventList& l) { l.add (note (eventNoteOff, -1, 0, 0.0, -1)).add (note (eventNoteChoke, -1, 0, 0.0, -1, -1)); }, false },
        { "a note released at once by the key wildcard still strikes",
          [] (EventList& l) { l.add (note (eventNoteOn, 60, 10)).add (note (eventNoteOff, -1, 20, 0.0, -1)); }, true },
        { "a choke of a key beyond range after a note",
          [] (EventList& l) { l.add (note (eventNoteOn, 64)).add (note (eventNoteChoke, 500)); }, true },
    };

    for (const auto& c : cases)
    {
        // A fresh instance per case, so a sounding case cannot carry into the next.
        instance = makeInstance();
        ASSERT_TRUE (instance->init());
        ASSERT_TRUE (instance->activate (sampleRate, maxFrames));
        EventList events;
        c.build (events);
        // Four blocks of 512 frames, 2048 in all, enough for a struck note to show.
        const float peak = peakAfter (events, 4);
        // NaN stops the case here, since neither the sound check nor the silence check below would
        // mean anything with it.
        ASSERT_FALSE (std::isnan (peak)) << c.reason << ": every output sample written and finite";
        if (c.sounds)
            EXPECT_GT (peak, audible) << c.reason;
        else
            EXPECT_EQ (0.0f, peak) << c.reason;
    }
}
} // namespace corvane::clap::testing

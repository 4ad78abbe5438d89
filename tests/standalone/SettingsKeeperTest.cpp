// The settings file kept up to date while the program runs: one write per burst
// of changes once it settles, none while nothing changes, and each write a whole
// new file put in place of the old one.
#include "standalone/SettingsKeeper.h"
#include "tests/standalone/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace corvane
{
namespace
{
using testing::TempFolder;

juce::PropertiesFile::Options xmlSettings (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Keeper";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Long enough that the file's own timer never writes during a test.
    options.millisecondsBeforeSaving = 60000;
    return options;
}

// Tells whether the file was written since the last look. A write puts a new file
// in place of the old one; a second name for the old file keeps its inode taken,
// so the new file cannot come back under the same number.
struct WriteWatch
{
    juce::File file, previous;

    WriteWatch (const juce::File& watched, const juce::File& folder)
        : file (watched), previous (folder.getChildFile ("previous"))
    {
    }

    bool rewritten()
    {
        struct stat now {}, before {};
        if (::stat (file.getFullPathName().toRawUTF8(), &now) != 0)
            return false;
        const bool fresh = ::stat (previous.getFullPathName().toRawUTF8(), &before) != 0
                           || now.st_ino != before.st_ino;
        if (fresh)
        {
            previous.deleteFile();
            ::link (file.getFullPathName().toRawUTF8(), previous.getFullPathName().toRawUTF8());
        }
        return fresh;
    }
};

// What the program would save: a plug-in state and a window place.
juce::NamedValueSet reading (int state, int windowX)
{
    juce::NamedValueSet values;
    values.set ("filterState", "state-" + juce::String (state));
    values.set ("windowX", windowX);
    return values;
}

struct Change
{
    juce::uint32 atMs;
    int state, windowX;
};

struct BurstCase
{
    const char* why;
    std::vector<Change> changes;
    // For each write expected, the index of the last change of its burst.
    std::vector<size_t> burstEnds;
};

TEST (SettingsKeeperTest, EachBurstOfChangesIsWrittenOnceSoonAfterItSettlesAndIdleWritesNothing)
{
    std::vector<Change> drag;
    for (int step = 1; step <= 40; ++step)
        drag.push_back ({ 1000u + 100u * (juce::uint32) step, step, 10 });

    const BurstCase cases[] = {
        { "nothing changes for a minute", {}, {} },
        { "one change", { { 1000, 1, 10 } }, { 0 } },
        { "a knob dragged for four seconds", drag, { 39 } },
        { "two changes five seconds apart", { { 1000, 1, 10 }, { 6000, 2, 10 } }, { 0, 1 } },
        { "a window moved away and back before it settled", { { 1000, 0, 40 }, { 1300, 0, 10 } }, {} },
    };

    for (const auto& test : cases)
    {
        SCOPED_TRACE (test.why);
        TempFolder temp;
        juce::PropertiesFile settings (xmlSettings (temp.folder));
        // The program started from a file that holds what it reads at start.
        for (const auto& value : reading (0, 10))
            settings.setValue (value.name.toString(), value.value);
        ASSERT_TRUE (settings.save());
        WriteWatch watch (settings.getFile(), temp.folder);
        ASSERT_TRUE (watch.rewritten());

        auto live = reading (0, 10);
        SettingsKeeper keeper (settings, [&] { return live; });

        // Time runs in 50 ms steps; the keeper polls every 250 ms.
        std::vector<juce::uint32> writes;
        size_t next = 0;
        for (juce::uint32 nowMs = 0; nowMs <= 60000; nowMs += 50)
        {
            for (; next < test.changes.size() && test.changes[next].atMs <= nowMs; ++next)
                live = reading (test.changes[next].state, test.changes[next].windowX);
            if (nowMs % (juce::uint32) SettingsKeeper::pollIntervalMs == 0)
                keeper.poll (nowMs);
            if (watch.rewritten())
                writes.push_back (nowMs);
        }

        ASSERT_EQ (writes.size(), test.burstEnds.size());
        for (size_t burst = 0; burst < writes.size(); ++burst)
        {
            const auto lastChangeMs = test.changes[test.burstEnds[burst]].atMs;
            EXPECT_GE (writes[burst], lastChangeMs + (juce::uint32) SettingsKeeper::settleMs);
            EXPECT_LE (writes[burst], lastChangeMs + 2000);
        }
        if (! test.changes.empty())
        {
            const auto& last = test.changes.back();
            EXPECT_EQ (settings.getValue ("filterState"), "state-" + juce::String (last.state));
            EXPECT_EQ (settings.getIntValue ("windowX"), last.windowX);
        }
    }
}

TEST (SettingsKeeperTest, AWriteReplacesTheWholeFileAndLeavesTheOldOneWhole)
{
    TempFolder temp;
    juce::PropertiesFile settings (xmlSettings (temp.folder));
    settings.setValue ("filterState", "before");
    ASSERT_TRUE (settings.save());
    const auto before = settings.getFile().loadFileAsString();
    WriteWatch watch (settings.getFile(), temp.folder);
    ASSERT_TRUE (watch.rewritten());

    auto live = reading (0, 10);
    SettingsKeeper keeper (settings, [&] { return live; });
    live = reading (7, 20);
    keeper.poll (0);
    keeper.poll (SettingsKeeper::settleMs);

    // Had the file been written where it stood, the old name would see the new text.
    EXPECT_EQ (temp.folder.getChildFile ("previous").loadFileAsString(), before);
    EXPECT_TRUE (watch.rewritten());
    const auto written = juce::parseXML (settings.getFile());
    ASSERT_NE (written, nullptr);
    juce::PropertiesFile reopened (xmlSettings (temp.folder));
    EXPECT_TRUE (reopened.isValidFile());
    EXPECT_EQ (reopened.getValue ("filterState"), "state-7");
    EXPECT_EQ (reopened.getIntValue ("windowX"), 20);
    // Nothing is left beside it but the file and the test's own second name.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFiles), 2);
}

TEST (SettingsKeeperTest, AFileThatCouldNotBeReadIsWrittenWholeAtOnce)
{
    const char* const damaged[] = {
        "",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"1",
    };
    for (const auto* text : damaged)
    {
        SCOPED_TRACE (text);
        TempFolder temp;
        ASSERT_TRUE (temp.folder.createDirectory());
        const auto file = xmlSettings (temp.folder).getDefaultFile();
        ASSERT_TRUE (file.replaceWithText (text));
        juce::PropertiesFile settings (xmlSettings (temp.folder));
        ASSERT_FALSE (settings.isValidFile());

        SettingsKeeper keeper (settings, [] { return reading (3, 30); });
        keeper.writeNow();

        juce::PropertiesFile reopened (xmlSettings (temp.folder));
        EXPECT_TRUE (reopened.isValidFile());
        EXPECT_EQ (reopened.getValue ("filterState"), "state-3");
        EXPECT_EQ (reopened.getIntValue ("windowX"), 30);
    }
}
} // namespace
} // namespace corvane

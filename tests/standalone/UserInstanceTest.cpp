// One copy per user: the lock in the settings folder and the hand-over pipe.
#include "standalone/UserInstance.h"
#include "tests/standalone/TempFolder.h"
#include "tests/support/MessageWaits.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace corvane
{
namespace
{
using testing::TempFolder;

TEST (UserInstanceTest, OnlyTheFirstCopyOfAFolderRunsAndALaterOneWakesIt)
{
    TempFolder settings;
    auto first = std::make_unique<UserInstance> (settings.folder);
    ASSERT_TRUE (first->isFirst());
    int wakes = 0;
    first->onAnotherInstance = [&] { ++wakes; };

    UserInstance second (settings.folder);
    EXPECT_FALSE (second.isFirst());
    EXPECT_TRUE (second.handOver (1000));
    EXPECT_TRUE (testing::runMessagesUntil ([&] { return wakes > 0; }));
    EXPECT_EQ (wakes, 1);

    // Once the first copy has gone, the next start runs.
    first.reset();
    UserInstance third (settings.folder);
    EXPECT_TRUE (third.isFirst());
}

TEST (UserInstanceTest, AStartWhileTheRunningCopyQuitsRunsOnceThatCopyHasGone)
{
    TempFolder settings;
    auto quitting = std::make_unique<UserInstance> (settings.folder);
    int quittingWakes = 0;
    quitting->onAnotherInstance = [&] { ++quittingWakes; };
    quitting->stopListening();

    UserInstance later (settings.folder);
    ASSERT_FALSE (later.isFirst());
    // While the quitting copy lives, nobody takes the hand-over and nothing runs.
    EXPECT_FALSE (later.handOver (100));
    EXPECT_FALSE (later.isFirst());

    // It ends while the later copy waits; the later copy then runs, and listens.
    std::thread ending ([&] {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        quitting.reset();
    });
    EXPECT_FALSE (later.handOver (5000));
    ending.join();
    EXPECT_TRUE (later.isFirst());

    int laterWakes = 0;
    later.onAnotherInstance = [&] { ++laterWakes; };
    UserInstance third (settings.folder);
    EXPECT_TRUE (third.handOver (1000));
    EXPECT_TRUE (testing::runMessagesUntil ([&] { return laterWakes > 0; }));
    EXPECT_EQ (quittingWakes, 0);
}

TEST (UserInstanceTest, CopiesOfOtherUsersDoNotMeet)
{
    TempFolder mine, theirs;
    UserInstance a (mine.folder);
    UserInstance b (theirs.folder);
    EXPECT_TRUE (a.isFirst());
    EXPECT_TRUE (b.isFirst());
}
} // namespace
} // namespace corvane

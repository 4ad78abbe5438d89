// The quit road of the standalone program: the system's signals reach it on the
// message thread, and a dialog that will not close delays the quit only briefly.
#include "standalone/KestrumStandaloneApp.h"
#include "tests/support/MessageWaits.h"

#include <gtest/gtest.h>

#include <csignal>

namespace corvane
{
namespace
{
TEST (QuitSignalsTest, InterruptTerminateAndHangUpArriveOnTheMessageThread)
{
    std::vector<bool> onMessageThread;
    QuitSignals signals ([&] {
        onMessageThread.push_back (juce::MessageManager::getInstance()->isThisTheMessageThread());
    });
    // SIGHUP: the terminal the program was started from has been closed.
    for (const auto signalNumber : { SIGTERM, SIGINT, SIGHUP })
    {
        const auto before = onMessageThread.size();
        std::raise (signalNumber);
        EXPECT_TRUE (testing::runMessagesUntil ([&] { return onMessageThread.size() == before + 1; }))
            << "signal " << signalNumber;
    }
    EXPECT_EQ (onMessageThread, (std::vector<bool> { true, true, true }));
}

TEST (QuitSignalsTest, AHangUpIgnoredAtStartAsUnderNohupStaysIgnored)
{
    std::signal (SIGHUP, SIG_IGN);
    int requests = 0;
    {
        QuitSignals signals ([&] { ++requests; });
        std::raise (SIGHUP);
        std::raise (SIGTERM);
        EXPECT_TRUE (testing::runMessagesUntil ([&] { return requests > 0; }));
    }
    EXPECT_EQ (requests, 1);
    struct sigaction after {};
    ::sigaction (SIGHUP, nullptr, &after);
    EXPECT_EQ (after.sa_handler, SIG_IGN);
    std::signal (SIGHUP, SIG_DFL);
}

// A dialog that puts itself back on screen each time it is dismissed.
struct StubbornDialog final : juce::Component
{
    int dismissals = 0;
    bool stubborn = true;

    void show()
    {
        enterModalState (false, juce::ModalCallbackFunction::create ([this] (int) {
            ++dismissals;
            if (stubborn)
                show();
        }), false);
    }
};

// Runs last in its process: the quit it tests ends the message loop for good.
TEST (QuitTest, ADialogThatWillNotCloseDelaysTheQuitOnlyForTheBoundedRetries)
{
    KestrumStandaloneApp app;
    StubbornDialog dialog;
    dialog.show();

    app.systemRequestedQuit();
    auto* messages = juce::MessageManager::getInstance();
    EXPECT_TRUE (testing::runMessagesUntil ([messages] { return messages->hasStopMessageBeenSent(); }));
    // The first request and every retry dismissed it once.
    EXPECT_EQ (dialog.dismissals, KestrumStandaloneApp::maxQuitRetries + 1);
    dialog.stubborn = false;
    dialog.exitModalState (0);
}
} // namespace
} // namespace corvane

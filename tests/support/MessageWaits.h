// Waiting on the message thread for what a timer or a posted message brings
// about. A fixed pause is either long or, on a loaded machine, over before a
// 20 ms timer had its turn; these waits run the message loop until the thing
// has happened, and give up only after seconds.
#pragma once

#include <juce_events/juce_events.h>

namespace corvane::testing
{
/** Runs the message loop until condition() holds or capMilliseconds have passed;
    whether it held. */
template <typename Condition>
bool runMessagesUntil (Condition&& condition, int capMilliseconds = 10000)
{
    auto* messages = juce::MessageManager::getInstance();
    const auto start = juce::Time::getMillisecondCounter();
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() - start >= static_cast<juce::uint32> (capMilliseconds))
            return false;
        messages->runDispatchLoopUntil (5);
    }
    return true;
}
} // namespace corvane::testing

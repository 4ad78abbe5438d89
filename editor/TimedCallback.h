// A message-thread timer that runs a stored callable on every tick, for
// components that poll or time out without deriving from juce::Timer.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <utility>

namespace corvane
{
class TimedCallback final : public juce::Timer
{
public:
    TimedCallback() = default;
    explicit TimedCallback (std::function<void()> callbackToUse) : callback (std::move (callbackToUse)) {}
    ~TimedCallback() override { stopTimer(); }

    std::function<void()> callback;

    void timerCallback() override
    {
        if (callback)
            callback();
    }
};
} // namespace corvane

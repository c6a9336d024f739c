#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce::detail
{
    // JUCE's own step of its message loop (what runDispatchLoopUntil calls),
    // reachable without enabling modal loops in the plug-in build.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace vnxtest
{
    /** Runs the message loop on this (the message) thread for a while. */
    inline void pumpMessages (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        do
        {
            if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        } while (juce::Time::getMillisecondCounterHiRes() < end);
    }

    /** Runs the message loop until the condition holds or the time is up;
        returns whether it held. */
    inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs, int stepMs = 10)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                return false;
            pumpMessages (stepMs);
        }
        return true;
    }
}

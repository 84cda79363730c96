#pragma once

// Runs the message loop of a test for a while, as a host's event loop would: timers fire and
// asynchronous messages arrive. The plug-in is built without modal loops, so JUCE's own
// runDispatchLoopUntil is not there; this uses the per-platform dispatcher it is made of.

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace dara::test
{
/** Dispatches messages for about `milliseconds` (at least that long). */
inline void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace dara::test

// Under Wine without a display the system queue of the test process does not deliver JUCE's
// posted messages to this loop (timers and asynchronous clicks never arrive), so the tests that
// need a running loop run in the Linux flavour; the state changes they lead to are checked in
// both flavours by calling the callbacks directly.
#if JUCE_WINDOWS
 #define DARA_SKIP_WITHOUT_MESSAGE_LOOP() GTEST_SKIP() << "no message loop under Wine in this harness"
#else
 #define DARA_SKIP_WITHOUT_MESSAGE_LOOP() (void) 0
#endif

#include "dara_RefreshTimer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace dara::gui
{
RefreshTimer::~RefreshTimer()
{
    stopTimer();
}

void RefreshTimer::add (Client& client)
{
    clients.push_back (&client);
    quietTicks = 0;
    if (getTimerInterval() != activeIntervalMs)
        startTimer (activeIntervalMs);
}

void RefreshTimer::remove (Client& client)
{
    clients.erase (std::remove (clients.begin(), clients.end(), &client), clients.end());
    if (clients.empty())
        stopTimer();
}

bool RefreshTimer::pollAll()
{
    bool anyMoved = false;
    // By index: a client's poll may add or remove others (a control that shows a value may
    // build or drop bindings).
    for (size_t i = 0; i < clients.size(); ++i)
        anyMoved = clients[i]->poll() || anyMoved;

    quietTicks = anyMoved ? 0 : std::min (quietTicks + 1, quietTicksBeforeRest);
    if (clients.empty())
        return anyMoved;

    const auto interval = quietTicks >= quietTicksBeforeRest ? restingIntervalMs : activeIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
    return anyMoved;
}

void RefreshTimer::timerCallback()
{
    const auto anyMoved = pollAll();
   #if JUCE_LINUX
    // On Linux a window paints at its display timer's next tick, one more wake-up per frame.
    // Windows paints the invalid area when the message queue runs dry anyway, and forcing it
    // now would paint more often than the system lets it.
    if (anyMoved)
        paintPendingRepaints();
   #else
    juce::ignoreUnused (anyMoved);
   #endif
}

void RefreshTimer::paintPendingRepaints()
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
}
} // namespace dara::gui

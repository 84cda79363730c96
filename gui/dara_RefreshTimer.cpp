#include "dara_RefreshTimer.h"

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

void RefreshTimer::pollAll()
{
    bool anyMoved = false;
    // By index: a client's poll may add or remove others (a control that shows a value may
    // build or drop bindings).
    for (size_t i = 0; i < clients.size(); ++i)
        anyMoved = clients[i]->poll() || anyMoved;

    quietTicks = anyMoved ? 0 : std::min (quietTicks + 1, quietTicksBeforeRest);
    if (clients.empty())
        return;

    const auto interval = quietTicks >= quietTicksBeforeRest ? restingIntervalMs : activeIntervalMs;
    if (getTimerInterval() != interval)
        startTimer (interval);
}

void RefreshTimer::timerCallback()
{
    pollAll();
}
} // namespace dara::gui

#pragma once

// The editor's one timer. Every bound parameter and every meter looks at its source at each
// tick and shows what moved. While anything moves, it ticks at the display rate; once nothing
// has moved for a few ticks it rests, looking only a few times a second, and the first look
// that finds something new brings the display rate back. The audio thread never wakes it:
// the look is the message thread's own, so nothing is ever posted from the audio side.
// What a tick asked to repaint is painted in the same tick, not at the window's next display
// refresh: one wake-up per frame instead of two.

#include <juce_events/juce_events.h>

#include <vector>

namespace dara::gui
{
class RefreshTimer : private juce::Timer
{
public:
    static constexpr int activeIntervalMs = 40;
    static constexpr int restingIntervalMs = 100;
    static constexpr int quietTicksBeforeRest = 8;

    /** Something the timer looks at. */
    class Client
    {
    public:
        virtual ~Client() = default;
        /** Shows what moved since the last look; true while anything moved or is still
            coming to rest. */
        virtual bool poll() = 0;
    };

    RefreshTimer() = default;
    ~RefreshTimer() override;

    /** The timer runs while it has clients; a new one is looked at at the display rate. */
    void add (Client& client);
    void remove (Client& client);

    /** Every client looks at its source now, instead of at the next tick; true when anything
        moved or is still coming to rest. */
    bool pollAll();

    bool isResting() const noexcept { return isTimerRunning() && getTimerInterval() == restingIntervalMs; }

private:
    void timerCallback() override;
    static void paintPendingRepaints();

    std::vector<Client*> clients;
    int quietTicks = 0;

    JUCE_DECLARE_NON_COPYABLE (RefreshTimer)
};
} // namespace dara::gui

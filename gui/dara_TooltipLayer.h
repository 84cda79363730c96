#pragma once

// The editor's own help bubble: it waits before appearing, places itself below (or above) the
// component under the mouse and follows the mouse from control to control without delay.

#include "dara_Shadows.h"
#include "dara_Theme.h"
#include "dara_Typography.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace dara::gui
{
/** Where widgets keep their help text, read when the mouse enters them or their children. */
inline const juce::Identifier tooltipProperty { "daraTooltip" };

class TooltipLayer : public juce::Component,
                     private juce::Timer
{
public:
    static constexpr int showDelayMs = 350;
    static constexpr int hideDelayMs = 120;
    static constexpr int heldButtonRetryMs = 200;

    explicit TooltipLayer (const Theme& theme);

    void paint (juce::Graphics&) override;

    void requestShow (juce::Component& target, const juce::String& text);
    void requestHide();
    void toggleInstant();

    bool isInstant() const noexcept { return instant; }
    bool isWaiting() const noexcept { return isTimerRunning(); }
    int getWaitMs() const noexcept { return getTimerInterval(); }
    const juce::String& getShownText() const noexcept { return shownText; }

    /** The bubble's size for a text of the given measured width. */
    static juce::Point<int> bubbleSize (float textWidth);

    /** Where a bubble of `size` goes for a target at `target` in a parent of `parentSize`. */
    static juce::Rectangle<int> placeBubble (juce::Point<int> size, juce::Rectangle<int> target,
                                             juce::Point<int> parentSize);

    /** The timer's work, also reachable for tests that step time themselves. */
    void timerCallback() override;

private:
    void showNow();

    Theme theme;
    shadows::DropShadow shadow;
    juce::Component::SafePointer<juce::Component> target;
    juce::String pendingText;
    juce::String shownText;
    bool hiding = false;
    bool instant = false;
};
} // namespace dara::gui

/*
 * A delayed, always-on-top help bubble laid over the editor, driven by one timer whose callback
 * either hides or shows, depending on `hiding`. requestShow waits showDelayMs unless the bubble is
 * already up or instant mode is on. So a requestShow that lands within the hide delay, while the
 * bubble is still visible, cancels the hide and moves the bubble at once. showNow measures the
 * text, then sizes and places the bubble inside the parent, and paint draws into exactly those
 * bounds.
 */
#include "dara_TooltipLayer.h"

#include "dara_JuceCompat.h"

#include <algorithm>
#include <cmath>

namespace dara::gui
{
namespace
{
// Used both to measure in showNow and to draw in paint, so the measured width matches the drawn
// text.
constexpr float textHeight = 11.5f;
constexpr int maxTextWidth = 240;
constexpr int maxLines = 3;

bool anyMouseButtonHeld()
{
    return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
}
} // namespace

TooltipLayer::TooltipLayer (const Theme& t) : theme (t), shadow (makeDropShadow (theme.shadowFloating))
{
    // The bubble never takes mouse events from the controls it covers.
    setInterceptsMouseClicks (false, false);
    setAlwaysOnTop (true);
    setVisible (false);
}

void TooltipLayer::requestShow (juce::Component& newTarget, const juce::String& text)
{
    target = &newTarget;
    pendingText = text;
    hiding = false;

    if (isVisible() || instant)
        showNow();
    else
        startTimer (showDelayMs);
}

void TooltipLayer::requestHide()
{
    // Clearing the target means a showNow that runs later has nothing to show.
    target = nullptr;
    hiding = true;
    startTimer (hideDelayMs);
}

void TooltipLayer::toggleInstant()
{
    instant = ! instant;
    // Turning instant mode off hides the bubble at once and drops any pending show or hide.
    if (! instant)
    {
        stopTimer();
        setVisible (false);
    }
}

void TooltipLayer::timerCallback()
{
    stopTimer();
    if (hiding)
        setVisible (false);
    else
        showNow();
}

juce::Point<int> TooltipLayer::bubbleSize (float textWidth)
{
    // 8 px of slack on the measured width, capped at 240. The +28 and +20 match the 14 px and 10
    // px text insets used in paint.
    const int t = (int) std::ceil (textWidth) + 8;
    const int tw = std::min (t, maxTextWidth);
    const int lines = std::max (t / std::max (tw, 1) + 1, 1);
    return { tw + 28, lines * 14 + 20 };
}

juce::Rectangle<int> TooltipLayer::placeBubble (juce::Point<int> size, juce::Rectangle<int> r,
                                                juce::Point<int> parentSize)
{
    auto x = r.getX() + r.getWidth() / 2 - size.x / 2;
    // Centred under the target, then held 2 px inside the parent. Example: a 268 px bubble for a
    // target centred at x = 390 in a 400 px parent ends at x = 130. A bubble wider than the parent
    // sits at x = 2.
    x = x < 2 ? 2 : std::min (x, std::max (parentSize.x - size.x - 2, 2));

    auto y = r.getBottom() + 4;
    // Below the target if it fits above the 2 px bottom margin; otherwise above, and clamped to y
    // = 2 when that does not fit either.
    if (y + size.y > parentSize.y - 2)
        y = std::max (r.getY() - size.y - 4, 2);

    return { x, y, size.x, size.y };
}

void TooltipLayer::showNow()
{
    // A bubble must not pop up under a drag or a press; try again once it is over.
    if (anyMouseButtonHeld())
    {
        // `hiding` is still false, so the retry calls showNow again.
        startTimer (heldButtonRetryMs);
        return;
    }

    stopTimer();
    auto* parent = getParentComponent();
    // The SafePointer becomes null if the target was deleted. Empty text shows nothing and leaves
    // the visibility as it was.
    if (parent == nullptr || target == nullptr || pendingText.isEmpty())
        return;

    // shownText changes only here, so paint draws the text that was measured and placed.
    shownText = pendingText;
    const auto size = bubbleSize (compat::getStringWidth (bodyFont (textHeight), shownText));
    // The target may be nested anywhere, so its bounds are converted into the parent's coordinates
    // before placing.
    const auto targetArea = parent->getLocalArea (target.getComponent(), target->getLocalBounds());
    setBounds (placeBubble (size, targetArea, { parent->getWidth(), parent->getHeight() }));
    setVisible (true);
    // Raised without taking the keyboard focus.
    toFront (false);
    repaint();
}

void TooltipLayer::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    juce::Path bubble;
    // Inset 6 px on each side. The outline below is offset by a further half pixel, so its 1 px
    // stroke lands on whole pixels.
    bubble.addRoundedRectangle (6.0f, 6.0f, std::max (width - 12.0f, 0.0f), std::max (height - 12.0f, 0.0f),
                                theme.radiusMedium);
    shadow.render (g, bubble);
    g.setColour (theme.surface);
    g.fillPath (bubble);

    g.setColour (theme.outline);
    g.drawRoundedRectangle (6.5f, 6.5f, std::max (width - 13.0f, 0.0f), std::max (height - 13.0f, 0.0f),
                            theme.radiusMedium, 1.0f);

    g.setColour (theme.textSecondary);
    g.setFont (bodyFont (textHeight));
    // Drawn in the same insets bubbleSize allowed for, at most maxLines lines.
    g.drawFittedText (shownText, 14, 10, std::max (getWidth() - 28, 0), std::max (getHeight() - 20, 0),
                      juce::Justification::centredLeft, maxLines);
}
} // namespace dara::gui

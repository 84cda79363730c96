/*
 * Tests the tooltip layer: the pure functions bubbleSize and placeBubble are checked with fixed
 * numbers, then a layer in a 560 x 480 editor is driven through requestShow, requestHide and its
 * timer. A request starts a wait of showDelayMs or hideDelayMs, and the timer callback then shows
 * or hides the bubble. A held mouse button, help mode, a vanished target, a missing parent or
 * empty text change what that callback does.
 */
#include <dara_TooltipLayer.h>

#include "support/dara_MessageLoop.h"

#include <gtest/gtest.h>

using namespace dara::gui;

TEST (TooltipLayer, BubbleGrowsToTwoThenThreeLinesOfTheTextWidth)
{
    // Width is the text width plus 36, capped at 268, so 40 gives 76 and 0 gives 36. Both 300 and
    // 472 exceed the 232 that fits on a line, and only 472 needs more than two lines, adding 14 px
    // of height.
    EXPECT_EQ (TooltipLayer::bubbleSize (300.0f), juce::Point<int> (268, 48));
    EXPECT_EQ (TooltipLayer::bubbleSize (472.0f), juce::Point<int> (268, 62));
    EXPECT_EQ (TooltipLayer::bubbleSize (40.0f), juce::Point<int> (76, 48));
    EXPECT_EQ (TooltipLayer::bubbleSize (0.0f), juce::Point<int> (36, 48));
}

TEST (TooltipLayer, BubbleGoesBelowTheTargetOrAboveItAndStaysInside)
{
    const juce::Point<int> editor (560, 480), bubble (100, 48);
    struct Case { juce::Rectangle<int> target; juce::Rectangle<int> expected; };
    // Bubbles sit 4 px under the target's bottom, centred on it: 200 + 40 / 2 - 100 / 2 = 170 and
    // 20 + 30 + 4 = 54. Near an edge x keeps 2 px, as 560 - 2 - 100 = 458; without room below, the
    // bubble goes 4 px above the target, 420 - 4 - 48 = 368.
    const Case cases[] = {
        { { 200, 20, 40, 30 }, { 170, 54, 100, 48 } },   // below, centred
        { { 0, 20, 40, 30 }, { 2, 54, 100, 48 } },       // clamped to the left edge
        { { 530, 20, 30, 30 }, { 458, 54, 100, 48 } },   // clamped to the right edge
        { { 200, 420, 40, 30 }, { 170, 368, 100, 48 } }, // above near the bottom
    };
    for (const auto& c : cases)
        EXPECT_EQ (TooltipLayer::placeBubble (bubble, c.target, editor), c.expected) << c.target.toString();

    // Too little room below and above: pinned 2 px from the top.
    EXPECT_EQ (TooltipLayer::placeBubble (bubble, { 200, 10, 40, 30 }, { 560, 60 }), juce::Rectangle<int> (170, 2, 100, 48));
    // A bubble wider than the editor keeps 2 px on the left.
    EXPECT_EQ (TooltipLayer::placeBubble ({ 300, 48 }, { 100, 20, 40, 30 }, { 200, 480 }).getX(), 2);
}

namespace
{
struct TooltipLayerTest : ::testing::Test
{
    juce::Component editor;
    TooltipLayer layer { makeTheme (juce::Colour (0xFF0F7F8C)) };
    juce::Component knob, chip;

    TooltipLayerTest()
    {
        editor.setSize (560, 480);
        for (auto* c : { &knob, &chip })
            editor.addAndMakeVisible (c);
        editor.addChildComponent (layer);
        knob.setBounds (100, 40, 80, 100);
        chip.setBounds (300, 40, 60, 20);
    }

    // ModifierKeys::currentModifiers is global, so a button left held by one test is cleared
    // before the next.
    ~TooltipLayerTest() override { juce::ModifierKeys::currentModifiers = {}; }

    // Runs the message loop until the layer's visibility becomes `visible`; the time since `start`.
    double waitUntilVisible (bool visible, double start)
    {
        // The loop gives up after 5 s so a timer that never fires cannot hang the run; the
        // assertions after the wait then fail.
        while (layer.isVisible() != visible && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
            dara::test::runMessageLoop (10);
        return juce::Time::getMillisecondCounterHiRes() - start;
    }
};
} // namespace

TEST_F (TooltipLayerTest, ShowsAfterItsDelayBelowTheTargetAndHidesAfterItsOwn)
{
    DARA_SKIP_WITHOUT_MESSAGE_LOOP();
    EXPECT_FALSE (layer.isVisible());
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    layer.requestShow (knob, "Frequenz");
    EXPECT_FALSE (layer.isVisible());
    EXPECT_EQ (layer.getWaitMs(), TooltipLayer::showDelayMs);

    // The delay itself is the wait above; here the real timer must bring the bubble up.
    // Elapsed times are not asserted: timers may fire a little early or late on a busy machine.
    waitUntilVisible (true, asked);
    ASSERT_TRUE (layer.isVisible());
    // The knob's bottom is at 140, so the bubble's top is 4 px lower, at 144.
    EXPECT_EQ (layer.getY(), 144);
    EXPECT_EQ (layer.getBounds().getCentreX(), knob.getBounds().getCentreX());
    EXPECT_EQ (layer.getShownText(), "Frequenz");

    const auto left = juce::Time::getMillisecondCounterHiRes();
    // A hide request only starts the hide wait; the bubble stays until the timer runs.
    layer.requestHide();
    EXPECT_TRUE (layer.isVisible());
    EXPECT_EQ (layer.getWaitMs(), TooltipLayer::hideDelayMs);
    waitUntilVisible (false, left);
    EXPECT_FALSE (layer.isVisible());
}

TEST_F (TooltipLayerTest, AVisibleBubbleMovesAtOnceToTheNextControl)
{
    layer.requestShow (knob, "Frequenz");
    layer.timerCallback();
    ASSERT_TRUE (layer.isVisible());

    // While the bubble is visible, a show request for another control replaces the pending hide
    // and shows at once, below the chip at 60 + 4 = 64.
    layer.requestHide();
    layer.requestShow (chip, "Wert");
    EXPECT_TRUE (layer.isVisible());
    EXPECT_FALSE (layer.isWaiting());
    EXPECT_EQ (layer.getShownText(), "Wert");
    EXPECT_EQ (layer.getY(), 64);
}

TEST_F (TooltipLayerTest, WaitsWhileAMouseButtonIsHeld)
{
    layer.requestShow (knob, "Frequenz");
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    // With a button held, the timer only re-arms with heldButtonRetryMs, and it keeps doing so
    // until the button is released.
    layer.timerCallback();
    EXPECT_FALSE (layer.isVisible());
    EXPECT_TRUE (layer.isWaiting());
    EXPECT_EQ (layer.getWaitMs(), TooltipLayer::heldButtonRetryMs);

    layer.timerCallback();
    EXPECT_FALSE (layer.isVisible());

    juce::ModifierKeys::currentModifiers = {};
    layer.timerCallback();
    EXPECT_TRUE (layer.isVisible());
    EXPECT_FALSE (layer.isWaiting());
}

TEST_F (TooltipLayerTest, HelpModeShowsAtOnceAndSwitchingItOffHidesAtOnce)
{
    // In help mode a show request needs no timer; leaving help mode hides a bubble whose hide is
    // pending without waiting.
    layer.toggleInstant();
    ASSERT_TRUE (layer.isInstant());
    layer.requestShow (chip, "Wert");
    EXPECT_TRUE (layer.isVisible());

    layer.requestHide();
    layer.toggleInstant();
    EXPECT_FALSE (layer.isInstant());
    EXPECT_FALSE (layer.isVisible());
    EXPECT_FALSE (layer.isWaiting());

    // Out of help mode the normal show delay applies again.
    layer.requestShow (chip, "Wert");
    EXPECT_FALSE (layer.isVisible());
}

TEST_F (TooltipLayerTest, ATargetGoneWhileWaitingShowsNothing)
{
    auto doomed = std::make_unique<juce::Component>();
    editor.addAndMakeVisible (*doomed);
    doomed->setBounds (10, 10, 20, 20);
    layer.requestShow (*doomed, "Weg");
    doomed.reset();

    // The timer fires after the target was destroyed, and the layer shows nothing and keeps no
    // text.
    layer.timerCallback();
    EXPECT_FALSE (layer.isVisible());
    EXPECT_TRUE (layer.getShownText().isEmpty());

    // A visible bubble stays as it was when its next target vanishes while a press holds it back.
    layer.requestShow (knob, "Frequenz");
    layer.timerCallback();
    doomed = std::make_unique<juce::Component>();
    editor.addAndMakeVisible (*doomed);
    juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    layer.requestShow (*doomed, "Weg");
    doomed.reset();
    juce::ModifierKeys::currentModifiers = {};
    layer.timerCallback();
    EXPECT_TRUE (layer.isVisible());
    EXPECT_EQ (layer.getShownText(), "Frequenz");
}

TEST_F (TooltipLayerTest, WithoutAParentOrTextNothingIsShown)
{
    TooltipLayer orphan { makeTheme (juce::Colour (0xFF0F7F8C)) };
    orphan.requestShow (knob, "Frequenz");
    // A layer with no parent has nowhere to appear; empty text is not shown either.
    orphan.timerCallback();
    EXPECT_FALSE (orphan.isVisible());

    layer.requestShow (knob, {});
    layer.timerCallback();
    EXPECT_FALSE (layer.isVisible());
}

/*
 * Tests the two parameter-bound switches, the round power or delta RoundToggle and the text
 * Toggle, against a real processor's StateManager. HostView counts the begin, end and change
 * notifications the host sees, so each click can be checked as one complete gesture. Outside
 * changes to a parameter reach a toggle only when ParameterBinding::refreshAll runs.
 */
#include <dara_LookAndFeel.h>
#include <dara_Toggle.h>

#include "support/dara_HostView.h"
#include "support/dara_MessageLoop.h"
#include "support/dara_Snapshot.h"

#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

using namespace dara::gui;
using dara::test::HostView;

namespace
{
struct ToggleTest : ::testing::Test
{
    dara::plugins::zodaziz::Processor processor;
    dara::core::StateManager& state = processor.getStateManager();
    Theme theme = makeTheme (juce::Colour (0xFF0F7F8C));

    // A press inside the toggle released at `release`, as JUCE delivers it.
    static void click (juce::Component& c, juce::Point<float> release)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent up (source, release, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                                   { 10.0f, 10.0f }, now, 1, release != juce::Point<float> (10.0f, 10.0f));
        c.mouseUp (up);
    }
};
} // namespace

TEST (RoundToggleGeometry, TheCircleIsTheLargestCentredOneLessAPixelEachSide)
{
    const auto square = RoundToggle::circleFor (28, 28);
    EXPECT_EQ (square, juce::Rectangle<float> (1.0f, 1.0f, 26.0f, 26.0f));
    const auto icon = RoundToggle::iconBoxFor (square);
    // The icon box is 40 % of the circle, centred: 26 x 0.4 = 10.4, and 1 + (26 - 10.4) / 2 = 8.8.
    EXPECT_FLOAT_EQ (icon.getX(), 8.8f);
    EXPECT_FLOAT_EQ (icon.getY(), 8.8f);
    EXPECT_FLOAT_EQ (icon.getWidth(), 10.4f);

    // In a 60 x 28 box the height limits the diameter to 26, centred horizontally at (60 - 26) / 2
    // = 17.
    EXPECT_EQ (RoundToggle::circleFor (60, 28), juce::Rectangle<float> (17.0f, 1.0f, 26.0f, 26.0f));
}

TEST_F (ToggleTest, RoundToggleClickIsOneCompleteHostGestureAndReleaseOutsideDoesNothing)
{
    RoundToggle bypass (state, "bypass", RoundToggle::Power, theme, "Bypass");
    bypass.setSize (28, 28);
    HostView host (*state.getParameter ("bypass"));
    ASSERT_FALSE (bypass.isOn());

    // (30, 10) is right of the 28-px box and (10, 28) just below it; neither release toggles or
    // tells the host anything.
    click (bypass, { 30.0f, 10.0f });
    click (bypass, { 10.0f, 28.0f });
    EXPECT_EQ (host.begins + host.ends + host.changes, 0);
    EXPECT_FALSE (bypass.isOn());

    click (bypass, { 10.0f, 10.0f });
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.parameter.getValue(), 1.0f);
    EXPECT_TRUE (bypass.isOn());

    // (27, 27) is inside the box but outside the drawn circle, and the release there still toggles
    // back off, although the event counts as a drag.
    click (bypass, { 27.0f, 27.0f });
    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (host.ends, 2);
    EXPECT_EQ (host.parameter.getValue(), 0.0f);
    EXPECT_FALSE (bypass.isOn());

    EXPECT_EQ (bypass.getProperties()["daraTooltip"].toString(), "Bypass");
}

TEST_F (ToggleTest, RoundToggleFollowsTheHostAndIsDisabledWithoutAParameter)
{
    RoundToggle listen (state, "listen", RoundToggle::Delta, theme, {});
    state.getParameter ("listen")->setValueNotifyingHost (1.0f);
    EXPECT_FALSE (listen.isOn()) << "the host's change shows at the next look, not on the host's thread";
    ParameterBinding::refreshAll();
    EXPECT_TRUE (listen.isOn());
    // An empty tooltip text sets no daraTooltip property at all.
    EXPECT_FALSE (listen.getProperties().contains ("daraTooltip"));

    RoundToggle delta (state, "delta", RoundToggle::Delta, theme, "Delta");
    delta.setSize (28, 28);
    // delta has no parameter in this processor, so its toggle is disabled and ignores the click.
    EXPECT_FALSE (delta.isEnabled());
    click (delta, { 10.0f, 10.0f });
    EXPECT_FALSE (delta.isOn());
}

TEST_F (ToggleTest, RoundTogglePaintsTheAccentForDeltaAndTextPrimaryForPowerWhenOn)
{
    state.getParameter ("listen")->setValueNotifyingHost (1.0f);
    state.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    RoundToggle delta (state, "listen", RoundToggle::Delta, theme, {});
    RoundToggle power (state, "bypass", RoundToggle::Power, theme, {});
    delta.setSize (60, 28);
    power.setSize (28, 28);

    // Just inside the circle's rim, clear of the icon.
    EXPECT_EQ (dara::test::paintToImage (delta).getPixelAt (21, 14), theme.accent);
    EXPECT_EQ (dara::test::paintToImage (delta).getPixelAt (15, 14).getAlpha() < 255, true) << "outside the circle";
    // In the 28 x 28 power switch, x = 4 lies inside the circle's left rim, left of the icon box
    // at 8.8.
    EXPECT_EQ (dara::test::paintToImage (power).getPixelAt (4, 14), theme.textPrimary);
}

TEST_F (ToggleTest, TextToggleClickIsOneUndoableGesture)
{
    DARA_SKIP_WITHOUT_MESSAGE_LOOP();
    Toggle listen (state, "listen", "listen", "Nur das Zischen hoeren");
    HostView host (*state.getParameter ("listen"));

    listen.triggerClick();
    dara::test::runMessageLoop (50); // the click is delivered asynchronously
    EXPECT_TRUE (listen.getToggleState());
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.parameter.getValue(), 1.0f);

    ASSERT_TRUE (state.canUndo());
    state.undo();
    EXPECT_EQ (host.parameter.getValue(), 0.0f);
    ParameterBinding::refreshAll(); // the bindings' next look at their parameters
    EXPECT_FALSE (listen.getToggleState());

    // Unlike a RoundToggle, a text toggle bound to the parameterless delta stays enabled and still
    // flips its own state.
    Toggle loose (state, "delta", "delta", {});
    loose.triggerClick();
    dara::test::runMessageLoop (50);
    EXPECT_TRUE (loose.getToggleState());
    EXPECT_TRUE (loose.isEnabled());
}

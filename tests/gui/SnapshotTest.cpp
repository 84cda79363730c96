// Pictures of the toolkit's widgets at 100 % and 200 %, written to the build tree's
// "snapshots" folder so they can be looked at. Each test also holds every widget's picture
// against the bare background and against the same widget in the state it must not look like
// (at rest instead of dragged, off instead of on, quiet instead of loud).

#include <dara_GainReductionMeter.h>
#include <dara_Knob.h>
#include <dara_LevelMeter.h>
#include <dara_LookAndFeel.h>
#include <dara_SectionLabel.h>
#include <dara_Toggle.h>
#include <dara_TooltipLayer.h>
#include <dara_ValueChip.h>

#include "support/dara_MeterTestSupport.h"
#include "support/dara_Snapshot.h"

#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace dara::gui;

namespace
{
// The fixture shares one theme, look-and-feel and processor; the processor's state manager
// supplies the parameters every widget here binds to.
struct Snapshots : ::testing::Test
{
    Theme theme = makeTheme (juce::Colour (0xFF0F7F8C));
    LookAndFeel lookAndFeel { theme };
    dara::plugins::zodaziz::Processor processor;

    // Writes the picture on the editor's background at both scales.
    void shoot (const juce::String& name, int width, int height, const std::function<void (juce::Graphics&)>& paint)
    {
        // Each picture is written twice, with an @1x or @2x suffix on the name, so the 2x file
        // shows the widget as drawn at scale 2.
        for (auto scale : { 1.0f, 2.0f })
        {
            const auto image = dara::test::paintToImage (width, height, scale, [&] (juce::Graphics& g)
            {
                g.fillAll (theme.bg0);
                paint (g);
            });
            const auto file = dara::test::writeSnapshot (image, name + (scale == 1.0f ? "@1x" : "@2x"));
            EXPECT_TRUE (file.existsAsFile()) << name;
        }
    }

    // The component alone on the editor's background, at 100 %.
    juce::Image pictureOf (juce::Component& c)
    {
        // Comparisons use this single 100 % picture; the 2x pictures are only written out.
        return dara::test::paintToImage (c.getWidth(), c.getHeight(), 1.0f, [&] (juce::Graphics& g)
        {
            g.fillAll (theme.bg0);
            c.paintEntireComponent (g, true);
        });
    }

    juce::Image background (int width, int height)
    {
        return dara::test::paintToImage (width, height, 1.0f, [&] (juce::Graphics& g) { g.fillAll (theme.bg0); });
    }

    // More than a stray edge pixel: a state that looks the same as another fails.
    static constexpr int visibleDifference = 20;

    // Fails when the widget on the background differs from the bare background in no more than
    // visibleDifference pixels.
    void expectPainted (juce::Component& c, const char* what)
    {
        EXPECT_GT (dara::test::differingPixels (pictureOf (c), background (c.getWidth(), c.getHeight())), visibleDifference)
            << what << " painted nothing";
    }

    void expectLooksUnlike (juce::Component& c, juce::Component& other, const char* what)
    {
        EXPECT_GT (dara::test::differingPixels (pictureOf (c), pictureOf (other)), visibleDifference) << what;
    }

    static void paintAt (juce::Graphics& g, juce::Component& c, int x, int y)
    {
        // The saved state restores the origin afterwards, so each widget's x and y are measured
        // from the picture's corner, not from the previous widget.
        juce::Graphics::ScopedSaveState keep (g);
        g.setOrigin (x, y);
        c.paintEntireComponent (g, true);
    }
};
} // namespace

TEST_F (Snapshots, ValueChips)
{
    // Idle, being dragged, and with the text editor open.
    auto& state = processor.getStateManager();
    // Each chip binds its own parameter; all three share the size and look-and-feel of the resting
    // chips they are compared with.
    ValueChip idle (state, "threshold", theme, {}), dragged (state, "freq", theme, {}), typing (state, "range", theme, {});
    for (auto* c : { &idle, &dragged, &typing })
    {
        c->setSize (96, 20);
        c->setLookAndFeel (&lookAndFeel);
    }

    const auto now = juce::Time::getCurrentTime();
    const auto at = [&] (juce::Point<float> p, juce::Point<float> down)
    {
        // Builds a mouse event at p whose press was at down; the last argument marks it as dragged
        // whenever the two points differ. Every event names the dragged chip as its component,
        // even those handed to the typing chip.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &dragged, &dragged, now, down, now, 1, p != down);
    };
    dragged.mouseDown (at ({ 40.0f, 10.0f }, { 40.0f, 10.0f }));
    // Dragging 30 px upward from the press, with no mouse-up to end it, leaves the chip being
    // dragged.
    dragged.mouseDrag (at ({ 40.0f, -20.0f }, { 40.0f, 10.0f }));
    typing.mouseDown (at ({ 40.0f, 10.0f }, { 40.0f, 10.0f }));
    // A press and release at the same point, with no drag, opens the chip's text editor, as the
    // assert checks.
    typing.mouseUp (at ({ 40.0f, 10.0f }, { 40.0f, 10.0f }));
    ASSERT_TRUE (typing.isEditing());

    // Chips of the same parameters at rest, showing the same values.
    ValueChip restingFreq (state, "freq", theme, {}), restingRange (state, "range", theme, {});
    for (auto* c : { &restingFreq, &restingRange })
    {
        c->setSize (96, 20);
        c->setLookAndFeel (&lookAndFeel);
    }
    expectPainted (idle, "the idle chip");
    expectLooksUnlike (dragged, restingFreq, "a dragged chip looks like one at rest");
    expectLooksUnlike (typing, restingRange, "a chip being typed into looks like one at rest");

    shoot ("value-chips", 340, 32, [&] (juce::Graphics& g)
    {
        paintAt (g, idle, 8, 6);
        paintAt (g, dragged, 120, 6);
        paintAt (g, typing, 232, 6);
    });
}

TEST_F (Snapshots, Knobs)
{
    // Large at rest, hovered, bipolar below mid travel, for an unknown parameter; then the
    // medium and small caps in the same 96 x 140 box.
    auto& state = processor.getStateManager();
    // 0.25 of the normalised range puts threshold below mid travel, the case the bipolar knob is
    // compared in.
    state.getParameter ("threshold")->setValueNotifyingHost (0.25f);
    // The fifth argument marks a knob bipolar; the same threshold knob without it is the plain one
    // compared below.
    Knob freq (state, "freq", "freq", theme, false, {}, Knob::Size::Large),
         hovered (state, "range", "range", theme, false, {}, Knob::Size::Large),
         bipolar (state, "threshold", "threshold", theme, true, {}, Knob::Size::Large),
         unknown (state, "delta", "delta", theme, false, {}, Knob::Size::Large),
         medium (state, "freq", "medium", theme, false, {}, Knob::Size::Medium),
         small (state, "range", "small", theme, false, {}, Knob::Size::Small);
    for (auto* k : { &freq, &hovered, &bipolar, &unknown, &medium, &small })
    {
        k->setLookAndFeel (&lookAndFeel);
        k->setSize (96, 140);
    }
    const auto now = juce::Time::getCurrentTime();
    // A mouse-enter with no press or drag gives the hovered knob its hover look without a real
    // mouse.
    hovered.mouseEnter (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f,
                                          0.0f, 0.0f, 0.0f, &hovered, &hovered, now, {}, now, 1, false));

    // These twins of hovered and bipolar differ only in the state under test.
    Knob resting (state, "range", "range", theme, false, {}, Knob::Size::Large),
         unipolar (state, "threshold", "threshold", theme, false, {}, Knob::Size::Large);
    for (auto* k : { &resting, &unipolar })
    {
        k->setLookAndFeel (&lookAndFeel);
        k->setSize (96, 140);
    }
    for (auto* k : { &freq, &unknown, &medium, &small })
        expectPainted (*k, "a knob");
    expectLooksUnlike (hovered, resting, "a hovered knob looks like one at rest");
    expectLooksUnlike (bipolar, unipolar, "a bipolar knob below mid travel looks like a plain one");

    // Six 96-wide knobs at a 104-px pitch from x = 8 leave an 8-px margin on each side: 6 x 104 +
    // 8 = 632.
    shoot ("knobs", 6 * 104 + 8, 156, [&] (juce::Graphics& g)
    {
        int x = 8;
        for (auto* k : { &freq, &hovered, &bipolar, &unknown, &medium, &small })
        {
            paintAt (g, *k, x, 8);
            x += 104;
        }
    });
}

TEST_F (Snapshots, Toggles)
{
    auto& state = processor.getStateManager();
    Toggle offToggle (state, "listen", "listen", {}), onToggle (state, "delta", "listen", {});
    // onToggle's state is set directly rather than through its parameter; both toggles show the
    // caption listen.
    onToggle.setToggleState (true, juce::dontSendNotification);
    for (auto* t : { &offToggle, &onToggle })
    {
        t->setLookAndFeel (&lookAndFeel);
        t->setSize (72, 26);
    }

    // Setting bypass to 1 turns on the two round switches bound to it, powerOn and deltaOn; the
    // ones bound to listen stay off.
    state.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    RoundToggle powerOn (state, "bypass", RoundToggle::Power, theme, {});
    RoundToggle powerOff (state, "listen", RoundToggle::Power, theme, {});
    RoundToggle deltaOff (state, "listen", RoundToggle::Delta, theme, {});
    RoundToggle deltaOn (state, "bypass", RoundToggle::Delta, theme, {});
    for (auto* t : { &powerOn, &powerOff, &deltaOff, &deltaOn })
        t->setSize (28, 28);

    expectLooksUnlike (onToggle, offToggle, "a toggle that is on looks like one that is off");
    expectLooksUnlike (powerOn, powerOff, "the power switch shows no difference between on and off");
    expectLooksUnlike (deltaOn, deltaOff, "the delta switch shows no difference between on and off");

    shoot ("toggles", 340, 90, [&] (juce::Graphics& g)
    {
        paintAt (g, offToggle, 10, 10);
        paintAt (g, onToggle, 92, 10);
        {
            juce::Graphics::ScopedSaveState keep (g);
            g.setOrigin (174, 10);
            // Calling drawToggleButton with the highlighted flag set draws offToggle's hover look
            // without a mouse event.
            lookAndFeel.drawToggleButton (g, offToggle, true, false); // hovered
        }
        paintAt (g, powerOff, 10, 50);
        paintAt (g, powerOn, 50, 50);
        paintAt (g, deltaOff, 90, 50);
        paintAt (g, deltaOn, 130, 50);
    });
    // The toggles are detached from the fixture's look-and-feel before the test ends.
    for (auto* t : { &offToggle, &onToggle })
        t->setLookAndFeel (nullptr);
}

TEST_F (Snapshots, SectionLabelPanelAndTooltip)
{
    SectionLabel label ("de-esser", theme);
    label.setSize (220, 16);
    expectPainted (label, "the section label");
    shoot ("section-label", 240, 36, [&] (juce::Graphics& g) { paintAt (g, label, 10, 10); });

    // The drop shadow is built from the theme's panel shadow spec, so the panel can be compared
    // with and without it.
    auto shadow = makeDropShadow (theme.shadowPanel);
    const auto panelWith = [&] (shadows::DropShadow* panelShadow)
    {
        return dara::test::paintToImage (220, 140, 1.0f, [&] (juce::Graphics& g)
        {
            g.fillAll (theme.bg0);
            LookAndFeel::drawPanel (g, { 20.0f, 16.0f, 180.0f, 100.0f }, theme, panelShadow);
        });
    };
    // The same panel without a shadow is the card, compared both with the bare background and with
    // the shadowed panel.
    const auto card = panelWith (nullptr);
    EXPECT_GT (dara::test::differingPixels (card, background (220, 140)), visibleDifference) << "the panel painted nothing";
    EXPECT_GT (dara::test::differingPixels (panelWith (&shadow), card), visibleDifference) << "the panel's shadow does not show";
    shoot ("panel", 220, 140, [&] (juce::Graphics& g)
    {
        LookAndFeel::drawPanel (g, { 20.0f, 16.0f, 180.0f, 100.0f }, theme, &shadow);
    });

    juce::Component editor;
    juce::Component knob;
    TooltipLayer layer (theme);
    editor.setSize (320, 200);
    editor.addAndMakeVisible (knob);
    editor.addChildComponent (layer);
    knob.setBounds (120, 10, 80, 40);
    layer.requestShow (knob, "Ab dieser Frequenz wird das Zischen abgesenkt. Hoehere Werte lassen mehr Glanz stehen.");
    // Calling timerCallback directly skips the show delay, making the tooltip visible without a
    // message loop.
    layer.timerCallback();
    ASSERT_TRUE (layer.isVisible());
    expectPainted (layer, "the tooltip");
    shoot ("tooltip", 320, 200, [&] (juce::Graphics& g)
    {
        // The layer is painted at its own position within the editor-sized picture, so the bubble
        // appears where it would sit below the knob.
        paintAt (g, layer, layer.getX(), layer.getY());
    });
}

TEST_F (Snapshots, LevelMeters)
{
    dara::test::ManualClock clock;
    dara::core::MeterLevels loud, quiet, silent;
    // Each meter takes its time from the manual clock, so polling advances time only by what the
    // test adds.
    LevelMeter input (loud, theme, 2, "in", clock.source());
    LevelMeter output (quiet, theme, 2, "out", clock.source());
    LevelMeter mono (silent, theme, 1, "mono", clock.source());
    // The short meter shares quiet's levels but has no caption and is only 36 px tall.
    LevelMeter shortMeter (quiet, theme, 2, {}, clock.source());

    // A loud burst that clipped, then 0.8 s of a quieter signal: peaks fall, holds wait.
    loud.peak[0] = 1.2f;
    loud.peak[1] = 0.8f;
    loud.clipped = true;
    quiet.peak[0] = 0.3f;
    quiet.peak[1] = 0.25f;
    for (int i = 0; i < 25; ++i)
    {
        loud.rms[0] = 0.45f;
        loud.rms[1] = 0.2f;
        quiet.rms[0] = 0.06f;
        quiet.rms[1] = 0.03f;
        // 25 polls of 33 ms each come to 825 ms.
        clock.nowMs += 33.0;
        for (auto* meter : { &input, &output, &mono, &shortMeter })
            meter->poll();
    }
    // Sizes are set after polling; the mono meter is narrower for its single channel.
    input.setSize (30, 215);
    output.setSize (30, 215);
    mono.setSize (14, 215);
    shortMeter.setSize (30, 36);
    expectPainted (mono, "a meter of silence");
    expectPainted (shortMeter, "a short meter");
    expectLooksUnlike (input, output, "a loud, clipped meter looks like a quiet one");
    shoot ("level-meters", 170, 235, [&] (juce::Graphics& g)
    {
        paintAt (g, input, 10, 10);
        paintAt (g, output, 50, 10);
        paintAt (g, mono, 90, 10);
        paintAt (g, shortMeter, 120, 10);
    });
}

TEST_F (Snapshots, GainReductionMeter)
{
    dara::test::ManualClock clock;
    dara::core::GainReductionFeed feed;
    GainReductionMeter meter (feed, theme, -24.0f, clock.source());
    // Sibilants of different depths over four seconds, the last one still going.
    for (int tick = 0; tick < 125; ++tick)
    {
        // Every 30 ticks (990 ms) a burst starts and lasts 8 ticks; tick / 30 runs from 0 to 4,
        // deepening each burst by 3 dB.
        const auto phase = tick % 30;
        if (phase < 8)
            feed.lowerTo (-(float) (3 + (tick / 30) * 3) * std::sin ((float) phase / 8.0f * 3.14159f) - 1.0f);
        if (tick > 115)
            feed.lowerTo (-7.5f);
        clock.nowMs += 33.0;
        meter.poll();
    }
    meter.setSize (412, 200);

    dara::test::ManualClock restingClock;
    dara::core::GainReductionFeed untouched;
    // Built like meter but fed nothing and polled over the same 125 ticks, so only the feed
    // differs between the two pictures.
    GainReductionMeter resting (untouched, theme, -24.0f, restingClock.source());
    for (int tick = 0; tick < 125; ++tick)
    {
        restingClock.nowMs += 33.0;
        resting.poll();
    }
    resting.setSize (412, 200);
    expectLooksUnlike (meter, resting, "the meter of four seconds of sibilants looks like one of none");
    shoot ("gain-reduction-meter", 440, 230, [&] (juce::Graphics& g) { paintAt (g, meter, 14, 12); });
}

// The knob: its layout at any size, the value arc and its glow, resets by double-click and
// alt-click, one drag as one host gesture and one undo step, the disabled knob of an unknown
// parameter, and the cap image kept per display scale.

#include <dara_Knob.h>

#include "support/dara_EditorTestSupport.h"
#include "support/dara_HostView.h"
#include "support/dara_MessageLoop.h"
#include "support/dara_Snapshot.h"

#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

using namespace dara::gui;
using dara::test::HostView;

namespace
{
// Points on the arcs of a 100 x 140 Large knob (cap centre (50, 65), arc radius 44), well
// inside the 4-px stroke: at 9 o'clock, and at about 11 o'clock.
constexpr int nineX = 6, nineY = 65;
// As a check, (6, 65) is 44 px left of the cap centre, on the radius at 9 o'clock. (27, 26) is 23
// px left and 39 px up, about 45.3 px out and some 30 degrees before 12 o'clock.
constexpr int elevenX = 27, elevenY = 26;

// Each test gets a freshly built processor; state and threshold are references into it, built
// after it by declaration order.
struct KnobTest : ::testing::Test
{
    dara::plugins::zodaziz::Processor processor;
    dara::core::StateManager& state = processor.getStateManager();
    juce::RangedAudioParameter& threshold = *state.getParameter ("threshold");
    Theme theme = makeTheme (juce::Colour (0xFF0F7F8C));

    // Knobs use the parameter id as both id and caption, with the Large size and the 100 x 140
    // bounds that the arc points above and most expected pixels assume. The tooltip is non-empty
    // unless a test passes its own.
    std::unique_ptr<Knob> makeKnob (const juce::String& id, bool bipolar = false, const juce::String& tooltip = "Hilfe")
    {
        auto knob = std::make_unique<Knob> (state, id, id, theme, bipolar, tooltip, Knob::Size::Large);
        knob->setSize (100, 140);
        return knob;
    }

    // Threshold is set and read in dB through the parameter's own range conversion. The tests rely
    // on -60 dB as the bottom, -45 as a quarter, -30 as mid travel and 0 as the top.
    void setThresholdDb (float db) { threshold.setValueNotifyingHost (threshold.convertTo0to1 (db)); }
    float thresholdDb() const { return threshold.convertFrom0to1 (threshold.getValue()); }

    // Builds a mouse event with zero pressure, orientation, rotation and tilt, aimed at target as
    // both event and originating component and stamped now; it counts as dragged whenever at
    // differs from pressedAt.
    static juce::MouseEvent event (juce::Component& target, juce::Point<float> at, juce::Point<float> pressedAt,
                                   juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, int clicks = 1)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return { source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, pressedAt, now, clicks,
                 at != pressedAt };
    }

    // A press in the middle of the slider, dragged by `offset` in steps, then released.
    static void drag (juce::Slider& slider, juce::Point<float> offset)
    {
        // Pressing at (50, 50), dragging in four equal quarters of offset and releasing at the
        // full offset gives four drag events, which is why the drag test expects four host changes
        // in one gesture.
        const juce::Point<float> start (50.0f, 50.0f);
        slider.mouseDown (event (slider, start, start));
        for (int step = 1; step <= 4; ++step)
            slider.mouseDrag (event (slider, start + offset * ((float) step / 4.0f), start));
        slider.mouseUp (event (slider, start + offset, start));
    }

};
} // namespace

// For 100 x 140 there is a 15-px caption and a 100 x 100 knob area below it, with the 64 x 20 chip
// centred in the 25 px left, at x (100 - 64) / 2 = 18. At 96 px the chip moves to x 16, and at 50
// px it shrinks to the full width.
TEST_F (KnobTest, LayoutPutsCaptionKnobAreaAndChipInPlace)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> label, knobArea, chip;
        float capSide;
    };
    const Case cases[] = {
        { 100, 140, { 0, 0, 100, 15 }, { 0, 15, 100, 100 }, { 18, 120, 64, 20 }, 78.0f },
        { 96, 140, { 0, 0, 96, 15 }, { 0, 15, 96, 100 }, { 16, 120, 64, 20 }, 78.0f },
        { 50, 140, { 0, 0, 50, 15 }, { 0, 15, 50, 100 }, { 0, 120, 50, 20 }, 36.0f },
        // Only 15 px under the caption: the chip row takes them all and the 20-px chip hangs
        // 2 px over it (halves truncated towards zero), leaving no room for a cap.
        { 100, 30, { 0, 0, 100, 15 }, { 0, 15, 100, 0 }, { 18, 13, 64, 20 }, -14.0f },
    };

    // Each size is applied to a fresh knob. The slider must fill the knob area exactly, and the
    // cap square stays centred on it even when its side is negative.
    for (const auto& c : cases)
    {
        auto knob = makeKnob ("freq");
        knob->setSize (c.width, c.height);
        const auto* slider = dara::test::findChild<Knob::SilentSlider> (*knob);
        const auto* chip = dara::test::findChild<ValueChip> (*knob);
        ASSERT_NE (slider, nullptr);
        ASSERT_NE (chip, nullptr);

        EXPECT_EQ (knob->getLabelArea(), c.label) << c.width << " x " << c.height;
        EXPECT_EQ (knob->getKnobArea(), c.knobArea) << c.width << " x " << c.height;
        EXPECT_EQ (slider->getBounds(), c.knobArea) << c.width << " x " << c.height;
        EXPECT_EQ (chip->getBounds(), c.chip) << c.width << " x " << c.height;
        EXPECT_FLOAT_EQ (knob->capSquare().getWidth(), c.capSide) << c.width << " x " << c.height;
        EXPECT_EQ (knob->capSquare().getCentre(), c.knobArea.toFloat().getCentre()) << c.width << " x " << c.height;
    }
}

// A knob without room for a cap builds no cap image, yet its caption is still painted.
TEST_F (KnobTest, AKnobTooSmallForACapHasNoCapImageButStillPaints)
{
    auto knob = makeKnob ("freq");
    knob->setSize (100, 30);
    const auto image = dara::test::paintToImage (*knob);
    EXPECT_FALSE (knob->getCapImage().isValid());
    EXPECT_GT (dara::test::paintedArea (image).getWidth(), 0) << "the caption is drawn";

    knob->setSize (100, 36); // knob area 100 x 1: a cap of 8 px does not fit either
    dara::test::paintToImage (*knob);
    EXPECT_FALSE (knob->getCapImage().isValid());
}

// Angles are in radians. The plain arc runs from 5 pi / 4 (7:30) to 5 pi / 4 + proportion * 3 pi /
// 2, so 0.5 ends at 2 pi, 12 o'clock. The bipolar arc joins 2 pi and the value's angle in
// ascending order; for example, 0.25 gives 5 pi / 4 + 3 pi / 8 = 13 pi / 8, about 5.105, as its
// start.
TEST (KnobArc, RunsFromTheSweepStartOrFromTwelveOClockWhenBipolar)
{
    struct Case { float proportion; bool bipolar; float from, to; };
    const Case cases[] = {
        { 0.0f, false, 3.926991f, 3.926991f },
        { 0.5f, false, 3.926991f, 6.283185f },
        { 1.0f, false, 3.926991f, 8.639380f },
        { 0.5f, true, 6.283185f, 6.283185f },  // zero length at mid travel
        { 0.25f, true, 5.105088f, 6.283185f }, // below: counter-clockwise from 12 o'clock
        { 0.75f, true, 6.283185f, 7.461283f }, // above: clockwise
        { 0.0f, true, 3.926991f, 6.283185f },
        { 1.0f, true, 6.283185f, 8.639380f },
    };

    for (const auto& c : cases)
    {
        const auto arc = Knob::valueArc (c.proportion, c.bipolar);
        EXPECT_NEAR (arc.getStart(), c.from, 1.0e-5f) << c.proportion << (c.bipolar ? " bipolar" : "");
        EXPECT_NEAR (arc.getEnd(), c.to, 1.0e-5f) << c.proportion << (c.bipolar ? " bipolar" : "");
    }
}

// At a quarter of the travel the plain arc covers 7:30 to 10:00, so it reaches the 9 o'clock point
// but not the 11 o'clock one; the bipolar arc runs 10:00 to 12:00 and shows the opposite. Exact
// colour matches hold because both points lie well inside the stroke.
TEST_F (KnobTest, ArcsShowTheValueAndLightUpInTheAccentWhileHovered)
{
    setThresholdDb (-45.0f); // a quarter of the travel: 7:30 to 10:00 o'clock
    auto plain = makeKnob ("threshold");
    auto bipolar = makeKnob ("threshold", true);

    const auto plainImage = dara::test::paintToImage (*plain);
    EXPECT_EQ (plainImage.getPixelAt (nineX, nineY), theme.valueArc);
    EXPECT_EQ (plainImage.getPixelAt (elevenX, elevenY), theme.controlTrack);

    const auto bipolarImage = dara::test::paintToImage (*bipolar);
    EXPECT_EQ (bipolarImage.getPixelAt (nineX, nineY), theme.controlTrack);
    EXPECT_EQ (bipolarImage.getPixelAt (elevenX, elevenY), theme.valueArc);

    // Hovering turns the value arc to the accent colour and leaving restores it; each picture is
    // painted straight after its event.
    plain->mouseEnter (event (*plain, {}, {}));
    EXPECT_EQ (dara::test::paintToImage (*plain).getPixelAt (nineX, nineY), theme.accent);
    plain->mouseExit (event (*plain, {}, {}));
    EXPECT_EQ (dara::test::paintToImage (*plain).getPixelAt (nineX, nineY), theme.valueArc);

    // Mid travel: a bipolar knob shows no value arc at all, a plain one half the sweep.
    setThresholdDb (-30.0f);
    EXPECT_EQ (dara::test::paintToImage (*bipolar).getPixelAt (nineX, nineY), theme.controlTrack);
    EXPECT_EQ (dara::test::paintToImage (*plain).getPixelAt (nineX, nineY), theme.valueArc);
}

// The host moves each parameter away from its default, then it is reset once by double-click and
// once by alt-click. The host must see one begin and one end per reset, two of each in all.
TEST_F (KnobTest, DoubleClickAndAltClickResetToTheDefaultAsOneGestureEach)
{
    struct Case { const char* id; float moved, expected; };
    const Case cases[] = { { "freq", 11000.0f, 6000.0f }, { "threshold", -52.0f, -30.0f }, { "range", 3.0f, 12.0f } };

    for (const auto& c : cases)
    {
        auto& parameter = *state.getParameter (c.id);
        auto knob = makeKnob (c.id);
        auto& slider = *dara::test::findChild<Knob::SilentSlider> (*knob);
        // The host-style moves through setValueNotifyingHost open no gesture, so the begin and end
        // counts come from the resets alone.
        HostView host (parameter);
        const juce::Point<float> at (50.0f, 50.0f);

        parameter.setValueNotifyingHost (parameter.convertTo0to1 (c.moved));
        slider.mouseDoubleClick (event (slider, at, at, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getValue()), c.expected, 0.05f) << c.id;

        parameter.setValueNotifyingHost (parameter.convertTo0to1 (c.moved));
        const juce::ModifierKeys altClick (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier);
        slider.mouseDown (event (slider, at, at, altClick));
        slider.mouseUp (event (slider, at, at, altClick));
        EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getValue()), c.expected, 0.05f) << c.id;

        EXPECT_EQ (host.begins, 2) << c.id;
        EXPECT_EQ (host.ends, 2) << c.id;
    }
}

// 170 px of travel spans the whole 60-dB range, so 85 px upwards takes -60 to -30; the four drag
// steps are four host changes inside one begin and end pair.
TEST_F (KnobTest, A170PixelDragSweepsTheRangeAsOneGesture)
{
    auto knob = makeKnob ("threshold");
    auto& slider = *dara::test::findChild<Knob::SilentSlider> (*knob);
    setThresholdDb (-60.0f);
    HostView host (threshold);

    drag (slider, { 0.0f, -85.0f }); // half the distance, upwards
    EXPECT_NEAR (thresholdDb(), -30.0f, 0.01f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.changes, 4);

    // Right and up add, 85 + 85 = 170 px, which from -30 would pass the top, so the value stops at
    // 0 dB.
    drag (slider, { 85.0f, -85.0f }); // right counts as up
    EXPECT_NEAR (thresholdDb(), 0.0f, 0.01f);
    drag (slider, { 0.0f, 400.0f });
    EXPECT_NEAR (thresholdDb(), -60.0f, 0.01f) << "clamped at the bottom";
    EXPECT_EQ (host.begins, 3);
    EXPECT_EQ (host.ends, 3);
}

// Setting threshold through the host leaves no undo step, and each of the two drags adds exactly
// one, so two undos lead back to -60 and no further.
TEST_F (KnobTest, EachDragIsOneUndoStep)
{
    auto knob = makeKnob ("threshold");
    auto& slider = *dara::test::findChild<Knob::SilentSlider> (*knob);
    setThresholdDb (-60.0f);
    EXPECT_FALSE (state.canUndo()) << "a host's change is no step of the user's";

    drag (slider, { 0.0f, -85.0f });
    drag (slider, { 0.0f, -85.0f });
    EXPECT_NEAR (thresholdDb(), 0.0f, 0.01f);

    ASSERT_TRUE (state.undo());
    EXPECT_NEAR (thresholdDb(), -30.0f, 0.01f);
    ParameterBinding::refreshAll(); // the bindings' next look at their parameters
    EXPECT_NEAR ((float) slider.getValue(), -30.0f, 0.01f);
    ASSERT_TRUE (state.undo());
    EXPECT_NEAR (thresholdDb(), -60.0f, 0.01f);
    EXPECT_FALSE (state.canUndo());
}

// An id the state does not know gives a disabled knob with no slider or chip children and no
// tooltip property, even though a tooltip was passed. It paints only the opaque cap at (50, 65)
// and the caption, so the 9 o'clock arc point shows at most the cap's faint shadow.
TEST_F (KnobTest, AnUnknownParameterLeavesADisabledKnobWithCaptionAndCapOnly)
{
    auto knob = makeKnob ("delta", false, "Delta");
    EXPECT_FALSE (knob->isEnabled());
    EXPECT_EQ (knob->getNumChildComponents(), 0);
    EXPECT_FALSE (knob->getProperties().contains (tooltipProperty));

    const auto image = dara::test::paintToImage (*knob);
    EXPECT_EQ (image.getPixelAt (50, 65).getAlpha(), 255) << "the cap";
    EXPECT_LT (image.getPixelAt (nineX, nineY).getAlpha(), 0x40) << "no track, only the cap's shadow";
    EXPECT_GT (dara::test::paintedArea (image.getClippedImage (knob->getLabelArea())).getWidth(), 0) << "the caption";
}

// The tooltip property is set on the knob, its slider and its chip together, with the given text,
// and left off all three when the text is empty.
TEST_F (KnobTest, TooltipGoesToKnobSliderAndChipOnlyWhenGiven)
{
    auto helped = makeKnob ("range", false, "Range: maximale Absenkung");
    auto silent = makeKnob ("range", false, {});

    for (auto* knob : { helped.get(), silent.get() })
    {
        const auto expected = knob == helped.get() ? juce::String ("Range: maximale Absenkung") : juce::String();
        const juce::Component* parts[] = { knob, dara::test::findChild<Knob::SilentSlider> (*knob),
                                           dara::test::findChild<ValueChip> (*knob) };
        for (const auto* part : parts)
        {
            EXPECT_EQ (part->getProperties().contains (tooltipProperty), expected.isNotEmpty());
            EXPECT_EQ (part->getProperties()[tooltipProperty].toString(), expected);
        }
    }
}

// The cap image is made on first paint, sized to the knob area plus 20 px on each side and
// multiplied by the display scale: 100 + 40 = 140 at scale 1, and 280 at scale 2.
TEST_F (KnobTest, CapImageIsBuiltOncePerDisplayScaleAndSize)
{
    auto knob = makeKnob ("freq");
    EXPECT_FALSE (knob->getCapImage().isValid()) << "built lazily";

    dara::test::paintToImage (*knob, 1.0f);
    const auto first = knob->getCapImage();
    ASSERT_TRUE (first.isValid());
    EXPECT_EQ (first.getBounds(), juce::Rectangle<int> (140, 140)) << "the knob area and 20 px of shadow each side";
    EXPECT_FLOAT_EQ (knob->getCapScale(), 1.0f);

    dara::test::paintToImage (*knob, 1.0f);
    dara::test::paintToImage (*knob, 1.01f);
    EXPECT_EQ (knob->getCapImage(), first) << "repaints and a scale change of 0.01 reuse it";

    dara::test::paintToImage (*knob, 2.0f);
    const auto sharp = knob->getCapImage();
    EXPECT_NE (sharp, first);
    EXPECT_EQ (sharp.getBounds(), juce::Rectangle<int> (280, 280));
    EXPECT_FLOAT_EQ (knob->getCapScale(), 2.0f);
    dara::test::paintToImage (*knob, 2.0f);
    EXPECT_EQ (knob->getCapImage(), sharp);

    // Resizing zeroes the stored scale so the next paint rebuilds the cap: (96 + 40) * 2 = 272
    // wide and (100 + 40) * 2 = 280 high.
    knob->setSize (96, 140);
    EXPECT_FLOAT_EQ (knob->getCapScale(), 0.0f) << "a new size forces a rebuild";
    const auto image = dara::test::paintToImage (*knob, 2.0f);
    EXPECT_EQ (knob->getCapImage().getBounds(), juce::Rectangle<int> (272, 280));

    // The cap is drawn where it belongs: opaque at its centre, dark like the cap's gradient.
    const auto centre = image.getPixelAt (96, 130);
    // At scale 2, (96, 130) is (48, 65), the centre of the 96 x 100 knob area that starts 15 px
    // down.
    EXPECT_EQ (centre.getAlpha(), 255);
    EXPECT_LT (centre.getBrightness(), theme.knobTop.getBrightness() + 0.05f);
}

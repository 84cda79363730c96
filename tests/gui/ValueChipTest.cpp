/*
 * Drives a ValueChip bound to the processor's threshold parameter with mouse and text-editor calls
 * sent straight to the chip, without a window. The tests then check the value in dB, the begin,
 * change and end counts of a HostView on the parameter, and painted pixels. A press with little
 * movement opens a text editor, a larger move drags the value, and a double-click resets it.
 */
#include <dara_ValueChip.h>

#include "support/dara_HostView.h"
#include "support/dara_MessageLoop.h"
#include "support/dara_Snapshot.h"

#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

using namespace dara::gui;
using dara::test::HostView;

namespace
{
// Every synthetic event reports this as its press position, so an event anywhere else is flagged
// as moved.
constexpr juce::Point<float> pressPoint { 40.0f, 10.0f };

// Members are built in declaration order: state and threshold refer into the processor, and the
// chip needs both state and theme.
struct ValueChipTest : ::testing::Test
{
    dara::plugins::zodaziz::Processor processor;
    dara::core::StateManager& state = processor.getStateManager();
    juce::RangedAudioParameter& threshold = *state.getParameter ("threshold");
    Theme theme = makeTheme (juce::Colour (0xFF0F7F8C));
    ValueChip chip { state, "threshold", theme, "Threshold" };

    ValueChipTest() { chip.setSize (96, 20); }

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const auto now = juce::Time::getCurrentTime();
        return { source, at, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &chip, &chip, now,
                 pressPoint, now, clicks, at != pressPoint };
    }

    // A press at `pressPoint`, moved by `offset`, released there.
    void pressMoveRelease (juce::Point<float> offset, juce::ModifierKeys mods = {})
    {
        chip.mouseDown (event (pressPoint, mods));
        chip.mouseDrag (event (pressPoint + offset, mods));
        chip.mouseUp (event (pressPoint + offset, mods));
    }

    // Converts the normalised value back to dB through the parameter's range; setThresholdDb goes
    // the other way and notifies the host.
    float thresholdDb() const { return threshold.convertFrom0to1 (threshold.getValue()); }

    void setThresholdDb (float db) { threshold.setValueNotifyingHost (threshold.convertTo0to1 (db)); }
};
} // namespace

TEST_F (ValueChipTest, AMoveOfThreePixelsIsAClickAndFourPixelsADrag)
{
    HostView host (threshold);

    pressMoveRelease ({ 0.0f, 3.0f });
    EXPECT_TRUE (chip.isEditing()) << "a click opens the text editor";
    EXPECT_EQ (host.begins + host.changes, 0);
    // Escape closes the editor, so the next press starts on a closed chip.
    chip.textEditorEscapeKeyPressed (*chip.getTextEditor());

    pressMoveRelease ({ 3.0f, 2.0f }); // 3.6 px rounds to 4
    EXPECT_FALSE (chip.isEditing()) << "a drag opens nothing";
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_GT (host.changes, 0);
}

TEST_F (ValueChipTest, AClickReleasedOutsideOpensNothing)
{
    chip.mouseDown (event (pressPoint));
    // Both releases fall just outside the 96 by 20 bounds: y = 20 is one past the last row, and x
    // = -0.5 lies left of the first column.
    chip.mouseUp (event ({ 40.0f, 20.0f }));
    chip.mouseDown (event (pressPoint));
    chip.mouseUp (event ({ -0.5f, 10.0f }));
    EXPECT_FALSE (chip.isEditing());
}

TEST_F (ValueChipTest, DraggingCovers220PixelsOr900WithShiftAndClampsAtTheEnds)
{
    struct Case { float startDb; float dy; bool shift; float expectedDb; };
    // The range spans 60 dB, and a negative dy moves upward. Unshifted, 220 px cover it, so 110 px
    // give -30; with shift 900 px do, so 220 px give about -45.33. Moves past an end clamp there,
    // and 22 px down from 0 give -6.
    const Case cases[] = {
        { -60.0f, -220.0f, false, 0.0f },
        { -60.0f, -110.0f, false, -30.0f },
        { -60.0f, -900.0f, true, 0.0f },
        { -60.0f, -450.0f, true, -30.0f },
        { -60.0f, -220.0f, true, -60.0f + 60.0f * 220.0f / 900.0f },
        { -60.0f, -500.0f, false, 0.0f },
        { -30.0f, 400.0f, false, -60.0f },
        { 0.0f, 22.0f, false, -6.0f },
    };

    for (const auto& c : cases)
    {
        setThresholdDb (c.startDb);
        pressMoveRelease ({ 0.0f, c.dy }, c.shift ? juce::ModifierKeys::shiftModifier : 0);
        EXPECT_NEAR (thresholdDb(), c.expectedDb, 0.006f)
            << "from " << c.startDb << " dB by " << c.dy << " px" << (c.shift ? " with shift" : "");
    }
}

TEST_F (ValueChipTest, TheOutlineIsTheAccentOnlyWhileADragIsActive)
{
    // Pixel (48, 1) sits on the top edge in the middle of the chip; comparing distances tells
    // which colour each state is nearer to, whatever the edge blending.
    const auto outlineAt = [this] { return dara::test::paintToImage (chip).getPixelAt (48, 1); };
    const auto distance = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
               + std::abs (a.getBlue() - b.getBlue());
    };
    const auto idle = outlineAt();

    chip.mouseDown (event (pressPoint));
    chip.mouseDrag (event (pressPoint + juce::Point<float> (0.0f, -10.0f)));
    ASSERT_TRUE (chip.isDragActive());
    const auto dragged = outlineAt();
    EXPECT_LT (distance (dragged, theme.accent), distance (idle, theme.accent));
    EXPECT_LT (distance (idle, theme.outline), distance (dragged, theme.outline));

    chip.mouseUp (event (pressPoint + juce::Point<float> (0.0f, -10.0f)));
    EXPECT_FALSE (chip.isDragActive());
    EXPECT_EQ (outlineAt(), idle);
}

TEST_F (ValueChipTest, TypedTextAppliesOnReturnOrFocusLossAsOneGestureAndEscapeOrEmptyChangeNothing)
{
    struct Case { const char* typed; int key; float expectedDb; int gestures; };
    enum { returnKey, escapeKey, focusLoss };
    // Each case starts at -30 dB with a new HostView. Empty text changes nothing; -99 lies below
    // the range, so it is clamped to -60 and still counts as one gesture.
    const Case cases[] = {
        { "-12", returnKey, -12.0f, 1 },
        { "-7.5 dB", focusLoss, -7.5f, 1 },
        { "-12", escapeKey, -30.0f, 0 },
        { "", returnKey, -30.0f, 0 },
        { "", focusLoss, -30.0f, 0 },
        { "-99", returnKey, -60.0f, 1 },
    };

    for (const auto& c : cases)
    {
        setThresholdDb (-30.0f);
        HostView host (threshold);
        pressMoveRelease ({});
        auto* editor = chip.getTextEditor();
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getText(), "-30.0 dB");

        editor->setText (c.typed, false);
        if (c.key == returnKey) chip.textEditorReturnKeyPressed (*editor);
        if (c.key == escapeKey) chip.textEditorEscapeKeyPressed (*editor);
        if (c.key == focusLoss) chip.textEditorFocusLost (*editor);

        EXPECT_FALSE (chip.isEditing());
        EXPECT_NEAR (thresholdDb(), c.expectedDb, 1.0e-4f) << "typed \"" << c.typed << "\"";
        EXPECT_EQ (host.begins, c.gestures);
        EXPECT_EQ (host.ends, c.gestures);
    }
}

TEST_F (ValueChipTest, TheClosedEditorStaysUntilTheMessageLoopDeletesIt)
{
    DARA_SKIP_WITHOUT_MESSAGE_LOOP();
    pressMoveRelease ({});
    auto* editor = chip.getTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("-20", false);
    // Return goes through keyPressed, as a real key would, so the commit and the editor's removal
    // wait for the loop polled below, at most 100 rounds of 10 ms.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));

    // The editor reports its keys through posted messages, and is deleted through another.
    for (int i = 0; i < 100 && chip.getNumChildComponents() > 0; ++i)
        dara::test::runMessageLoop (10);
    EXPECT_EQ (chip.getNumChildComponents(), 0);
    EXPECT_FALSE (chip.isEditing());
    EXPECT_NEAR (thresholdDb(), -20.0f, 1.0e-4f);
}

TEST_F (ValueChipTest, DoubleClickResetsToTheDefaultAsOneCompleteGesture)
{
    setThresholdDb (-51.0f);
    HostView host (threshold);
    // The tooltip property checked afterwards comes from the constructor's last argument.
    chip.mouseDoubleClick (event (pressPoint, {}, 2));
    EXPECT_NEAR (thresholdDb(), -30.0f, 1.0e-4f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (chip.getProperties()["daraTooltip"].toString(), "Threshold");
}

TEST_F (ValueChipTest, AnUnknownParameterLeavesADisabledEmptyPillThatIgnoresTheMouse)
{
    ValueChip loose (state, "nonexistent", theme, {});
    loose.setSize (96, 20);
    EXPECT_FALSE (loose.isEnabled());
    loose.mouseDown (event (pressPoint));
    loose.mouseUp (event (pressPoint));
    loose.mouseDoubleClick (event (pressPoint));
    EXPECT_FALSE (loose.isEditing());

    // Nothing but the pill: its middle is plain surface, where a working chip shows its text.
    const auto inkInTheMiddle = [this] (ValueChip& c)
    {
        // Counts the pixels in x 16 to 79, y 5 to 14 that differ from the surface colour; a
        // working chip's text gives more than 20.
        const auto image = dara::test::paintToImage (c);
        int ink = 0;
        for (int y = 5; y < 15; ++y)
            for (int x = 16; x < 80; ++x)
                ink += image.getPixelAt (x, y) != theme.surface ? 1 : 0;
        return ink;
    };
    EXPECT_EQ (inkInTheMiddle (loose), 0);
    EXPECT_GT (inkInTheMiddle (chip), 20);
}

// The de-esser's editor: where its controls sit at any scale, the German help on hover, and an
// idle editor that stops drawing once its meters have settled.

#include <zodaziz_Editor.h>
#include <zodaziz_Processor.h>

#include "support/dara_EditorTestSupport.h"
#include "support/dara_MessageLoop.h"

#include <dara_Diagnostics.h>

#include <gtest/gtest.h>

using dara::gui::Knob;
using dara::plugins::zodaziz::Editor;
using dara::plugins::zodaziz::Processor;

namespace
{
// Counts the repaint requests that reach the editor: each would make a host window draw.
struct RepaintCounter : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++requests; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++requests; return true; }
    void releaseResources() override {}

    int requests = 0;
};

struct ZodazizEditorTest : testing::Test
{
    dara::test::ScratchApplicationData appData;
    Processor processor;
    Editor editor { processor };

    std::vector<Knob*> knobs()
    {
        std::vector<Knob*> found;
        for (auto* child : dara::test::findChild<Knob> (editor)->getParentComponent()->getChildren())
            if (auto* knob = dynamic_cast<Knob*> (child))
                found.push_back (knob);
        return found;
    }

    juce::Rectangle<float> boundsInEditor (juce::Component& c)
    {
        return editor.getLocalArea (&c, c.getLocalBounds().toFloat());
    }

    int repaintsOver (RepaintCounter& counter, int milliseconds)
    {
        const auto before = counter.requests;
        dara::test::runMessageLoop (milliseconds);
        return counter.requests - before;
    }
};
} // namespace

TEST_F (ZodazizEditorTest, ControlsSitWhereTheLayoutPutsThemAtEveryScale)
{
    const auto all = knobs();
    ASSERT_EQ (all.size(), 3u);
    auto* listen = dara::test::findChild<dara::gui::Toggle> (editor);
    ASSERT_NE (listen, nullptr);
    EXPECT_EQ (listen->getBounds(), juce::Rectangle<int> (235, 11, 90, 22)) << "the bottom bar's centre slot";
    EXPECT_NE (dynamic_cast<dara::gui::BottomBar*> (listen->getParentComponent()), nullptr);

    for (const auto scale : { 1.0f, 2.0f })
    {
        editor.setSize (juce::roundToInt (560 * scale), juce::roundToInt (480 * scale));
        const float centres[] = { 144.0f, 280.0f, 416.0f };
        for (size_t i = 0; i < all.size(); ++i)
        {
            const auto bounds = boundsInEditor (*all[i]);
            EXPECT_FLOAT_EQ (bounds.getCentreX(), centres[i] * scale) << i << " at " << scale;
            EXPECT_FLOAT_EQ (bounds.getY(), 292.0f * scale) << i << " at " << scale;
            EXPECT_FLOAT_EQ (bounds.getWidth(), 96.0f * scale) << i << " at " << scale;
            EXPECT_EQ (all[i]->getBounds().getY(), 236) << "laid out once, only scaled";
        }
        EXPECT_EQ (boundsInEditor (*listen), juce::Rectangle<float> (235, 436 + 11, 90, 22) * scale);
    }
}

TEST_F (ZodazizEditorTest, HoveringAControlShowsItsGermanHelpAfterTheDelay)
{
    auto* layer = dara::test::findChild<dara::gui::TooltipLayer> (editor);
    ASSERT_NE (layer, nullptr);
    const auto all = knobs();
    auto* listen = dara::test::findChild<dara::gui::Toggle> (editor);

    const std::pair<juce::Component*, const char*> cases[] = {
        { all[0], "Frequency: Split-Frequenz 2-12 kHz" },
        { all[1], "Threshold: ab hier wird das Hoehen-Band abgesenkt (-60 bis 0 dB)" },
        { all[2], "Range: maximale Absenkung 0-24 dB" },
        { listen, "Listen: nur das bearbeitete Hoehen-Band abhoeren" },
    };

    for (const auto& [control, text] : cases)
    {
        // The mouse lands on the knob's slider, which carries the knob's help too.
        auto* target = dynamic_cast<Knob*> (control) != nullptr ? dara::test::findChild<Knob::SilentSlider> (*control)
                                                                 : control;
        editor.mouseEnter (dara::test::mouseEventOn (*target));
        EXPECT_FALSE (layer->isVisible()) << text << ": not before the delay";
        ASSERT_TRUE (layer->isWaiting());
        EXPECT_EQ (layer->getWaitMs(), dara::gui::TooltipLayer::showDelayMs);

#if JUCE_WINDOWS
        layer->timerCallback(); // the show delay has passed
#else
        for (int i = 0; i < 100 && ! layer->isVisible(); ++i)
            dara::test::runMessageLoop (10);
#endif
        EXPECT_TRUE (layer->isVisible()) << text;
        EXPECT_EQ (layer->getShownText(), juce::String (text));

        editor.mouseExit (dara::test::mouseEventOn (*target));
        layer->timerCallback(); // the hide delay has passed
        ASSERT_FALSE (layer->isVisible());
    }
}

TEST_F (ZodazizEditorTest, AnIdleEditorStopsDrawingOnceItsMetersSettle)
{
    DARA_SKIP_WITHOUT_MESSAGE_LOOP();
    auto* counter = new RepaintCounter();
    editor.setCachedComponentImage (counter); // the editor owns it
    editor.setVisible (true);

    // A burst of sibilance reaches every meter: the counter sees the editor draw.
    processor.getInputLevels().peak[0] = 0.5f;
    processor.getInputLevels().rms[0] = 0.25f;
    processor.getOutputLevels().peak[1] = 0.3f;
    processor.getGainReductionDb().lowerTo (-9.0f);
    EXPECT_GT (repaintsOver (*counter, 200), 0);

    // Silence: the bars fall, the history scrolls the reduction out (four seconds), and then
    // nothing moves. Wait for a quiet half second, with a bound.
    for (int i = 0; i < 20 && repaintsOver (*counter, 500) > 0; ++i)
    {
    }

    EXPECT_EQ (repaintsOver (*counter, 2000), 0) << "an idle editor keeps drawing";

    // Resting, the editor still beats for the freeze watchdog: a quiet editor is no frozen one.
    const auto beatBefore = dara::Diagnostics::instance().getLastUiBeatMs();
    EXPECT_EQ (repaintsOver (*counter, 2 * dara::gui::EditorShell::uiBeatIntervalMs + 200), 0);
    EXPECT_GT (dara::Diagnostics::instance().getLastUiBeatMs(), beatBefore) << "the heartbeat stopped with the repaints";

    // And it wakes: the next reduction reaches the screen within a resting look or two.
    processor.getGainReductionDb().lowerTo (-9.0f);
    EXPECT_GT (repaintsOver (*counter, 3 * dara::gui::RefreshTimer::restingIntervalMs), 0);
}

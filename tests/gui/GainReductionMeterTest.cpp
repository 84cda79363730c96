// The gain-reduction meter driven by a feed the test fills and a clock the test moves:
// geometry, the display's return, history, floor, the maximum and repaint economy.

#include <dara_GainReductionMeter.h>

#include "support/dara_EditorTestSupport.h"
#include "support/dara_MeterTestSupport.h"
#include "support/dara_Snapshot.h"

#include <gtest/gtest.h>

using namespace dara::gui;

namespace
{
struct GainReductionMeterTest : ::testing::Test
{
    Theme theme = makeTheme (juce::Colour (0xFF0F7F8C));
    dara::core::GainReductionFeed feed;
    dara::test::ManualClock clock;

    std::unique_ptr<GainReductionMeter> makeMeter (float floorDb = -24.0f)
    {
        auto meter = std::make_unique<GainReductionMeter> (feed, theme, floorDb, clock.source());
        meter->setSize (412, 200);
        return meter;
    }

    /** Ticks every `stepMs` for `ms`, the audio side reducing by `gainDb` in every block. */
    void run (GainReductionMeter& meter, double ms, float gainDb = 0.0f, double stepMs = 20.0)
    {
        for (double t = 0.0; t < ms - 1e-6; t += stepMs)
        {
            feed.lowerTo (gainDb);
            clock.nowMs += stepMs;
            meter.poll();
        }
    }

    juce::Image paint (GainReductionMeter& meter)
    {
        return dara::test::paintToImage (412, 200, 1.0f, [&] (juce::Graphics& g) { meter.paint (g); });
    }

    static juce::Rectangle<float> curveBounds (const GainReductionMeter& meter)
    {
        return meter.historyCurve (GainReductionMeter::layoutFor (412.0f, 200.0f).graph).getBounds();
    }
};
} // namespace

TEST_F (GainReductionMeterTest, LayoutOfTheEditorsMeter)
{
    const auto layout = GainReductionMeter::layoutFor (412.0f, 200.0f);
    EXPECT_EQ (layout.graph, juce::Rectangle<float> (12.0f, 10.0f, 362.0f, 180.0f));
    EXPECT_EQ (layout.barWell, juce::Rectangle<float> (384.0f, 10.0f, 16.0f, 167.0f));
    EXPECT_EQ (layout.barCaption, juce::Rectangle<float> (384.0f, 177.0f, 16.0f, 13.0f));
    EXPECT_EQ (layout.chip, juce::Rectangle<float> (274.0f, 166.0f, 96.0f, 20.0f));
    EXPECT_EQ (layout.chipCaption, juce::Rectangle<int> (240, 166, 30, 20));

    // A meter too small for its parts collapses without negative sizes.
    const auto tiny = GainReductionMeter::layoutFor (10.0f, 8.0f);
    EXPECT_EQ (tiny.graph.getWidth(), 0.0f);
    EXPECT_EQ (tiny.barWell.getHeight(), 0.0f);
}

TEST_F (GainReductionMeterTest, AFloorTooShallowBecomesTwentyFourDb)
{
    struct Case { float asked, used; };
    for (auto c : { Case { 0.0f, -24.0f }, Case { -0.3f, -24.0f }, Case { -0.5f, -24.0f }, Case { 0.7f, -24.0f },
                    Case { -0.6f, -0.6f }, Case { -12.0f, -12.0f } })
        EXPECT_EQ (makeMeter (c.asked)->getFloorDb(), c.used) << c.asked;
}

TEST_F (GainReductionMeterTest, SixDbOfTwentyFourReachesAQuarterOfBarAndGraph)
{
    auto meter = makeMeter();
    run (*meter, 4100.0, -6.0f);
    EXPECT_FLOAT_EQ (meter->getDisplayDb(), -6.0f);
    EXPECT_EQ (curveBounds (*meter), juce::Rectangle<float> (12.0f, 55.0f, 362.0f, 0.0f)); // 10 + 180 / 4

    // The bar's fill runs from 11.5 down to 10 + 167 / 4 = 51.75.
    const auto image = paint (*meter);
    EXPECT_LT (image.getPixelAt (392, 48).getBrightness(), theme.bg2.getBrightness() - 0.2f);
    EXPECT_EQ (image.getPixelAt (392, 56), theme.bg2);
    // The area above the curve is filled, the graph below it is the bare card.
    EXPECT_NE (image.getPixelAt (200, 45), theme.panel);
    EXPECT_EQ (image.getPixelAt (200, 70), theme.panel);
}

TEST_F (GainReductionMeterTest, AReductionDeeperThanTheFloorPinsBarAndCurveToTheBottom)
{
    auto meter = makeMeter();
    run (*meter, 4100.0, -40.0f);
    EXPECT_FLOAT_EQ (meter->getDisplayDb(), -40.0f);
    EXPECT_EQ (curveBounds (*meter), juce::Rectangle<float> (12.0f, 190.0f, 362.0f, 0.0f));
    EXPECT_FLOAT_EQ (feed.maxGrDb.load(), -40.0f) << "the chip's value is not clamped";

    const auto image = paint (*meter);
    EXPECT_LT (image.getPixelAt (392, 174).getBrightness(), theme.bg2.getBrightness() - 0.2f);
}

TEST_F (GainReductionMeterTest, GridLabelsStayReadableAboveADeepHistory)
{
    const auto differing = [] (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                count += std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                     std::abs (p.getBlue() - q.getBlue()) }) > 8 ? 1 : 0;
            }
        return count;
    };

    auto meter = makeMeter();
    const auto bare = paint (*meter);
    run (*meter, 4100.0, -14.0f); // the whole history well below the -3 and -6 dB lines
    const auto deep = paint (*meter);

    // Where "-3" and "-6" are written, just above their lines at 10 + 180 * 3 / 24 and
    // 10 + 180 * 6 / 24: under the deep history each label looks as on the bare panel, on
    // its tag in the panel's colour, while the history fills the graph around it.
    for (const auto text : { juce::Rectangle<int> (16, 22, 8, 7), juce::Rectangle<int> (16, 45, 8, 7) })
    {
        EXPECT_GT (differing (bare, juce::Image (juce::Image::ARGB, 412, 200, true), text), 8) << "no label drawn";
        EXPECT_LE (differing (bare, deep, text), 1) << text.toString() << ": the label went under the history";
        EXPECT_GE (differing (bare, deep, text.translated (40, 0)), 50) << text.toString() << ": no history beside it";
    }
}

TEST_F (GainReductionMeterTest, TheDisplayReturnsAtFortyDbPerSecondAndTheCurveScrollsOut)
{
    auto meter = makeMeter();
    run (*meter, 1000.0, -6.0f);

    run (*meter, 120.0, 0.0f, 30.0);
    EXPECT_NEAR (meter->getDisplayDb(), -1.2f, 1e-3);
    run (*meter, 30.0, 0.0f, 30.0);
    EXPECT_NEAR (meter->getDisplayDb(), 0.0f, 1e-3);

    run (*meter, 3600.0);
    EXPECT_GT (curveBounds (*meter).getBottom(), 10.0f) << "still in the history";
    run (*meter, 400.0);
    EXPECT_EQ (curveBounds (*meter).getBottom(), 10.0f) << "four seconds later it has scrolled out";

    // However long the message thread stalls, one tick lifts the display by 4 dB at most.
    run (*meter, 100.0, -10.0f);
    clock.nowMs += 5000.0;
    meter->poll();
    EXPECT_NEAR (meter->getDisplayDb(), -6.0f, 1e-3);
}

TEST_F (GainReductionMeterTest, RepaintsWhileThereIsSomethingToShowThenRests)
{
    auto meter = makeMeter();
    auto& probe = dara::test::RepaintProbe::installOn (*meter);
    // Ticks of 33 ms that asked for any repaint.
    const auto ticksThatRepaint = [&] (int ticks, float gainDb)
    {
        int repainting = 0;
        for (int i = 0; i < ticks; ++i)
        {
            const auto before = probe.requests;
            run (*meter, 33.0, gainDb, 33.0);
            repainting += probe.requests > before ? 1 : 0;
        }
        return repainting;
    };

    EXPECT_EQ (ticksThatRepaint (300, 0.0f), 0) << "a new meter without reduction never draws";
    EXPECT_EQ (ticksThatRepaint (1, -6.0f), 1);

    // After the reduction the history keeps scrolling until it has been flat for its whole
    // length (200 entries, four seconds), then stops: 4 ticks of return and 4 s of scrolling.
    EXPECT_EQ (ticksThatRepaint (100, 0.0f), 100);
    const auto rest = ticksThatRepaint (100, 0.0f);
    EXPECT_GE (rest, 24);
    EXPECT_LE (rest, 26);
    EXPECT_EQ (ticksThatRepaint (100, 0.0f), 0);
}

TEST_F (GainReductionMeterTest, ATickRepaintsOnlyWhatMoved)
{
    auto meter = makeMeter();
    const auto layout = GainReductionMeter::layoutFor (412.0f, 200.0f);
    struct AreaProbe : juce::CachedComponentImage
    {
        juce::RectangleList<int> asked;
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { asked.add ({ 0, 0, 412, 200 }); return false; }
        bool invalidate (const juce::Rectangle<int>& area) override { asked.add (area); return false; }
        void releaseResources() override {}
    };
    auto* probe = new AreaProbe();
    meter->setVisible (true);
    meter->setCachedComponentImage (probe);

    // A reduction moves the bar, the history and the chip; none of it reaches the panel's
    // corners or the space between graph and bar.
    probe->asked.clear();
    run (*meter, 20.0, -6.0f);
    EXPECT_TRUE (probe->asked.containsRectangle (layout.barWell.toNearestInt()));
    EXPECT_TRUE (probe->asked.containsRectangle (layout.graph.toNearestInt()));
    EXPECT_TRUE (probe->asked.containsRectangle (layout.chip.toNearestInt()));
    EXPECT_FALSE (probe->asked.containsPoint ({ 2, 2 }));
    EXPECT_FALSE (probe->asked.containsPoint ({ 379, 100 }));

    // The same reduction again: the bar stays where it is and is left alone.
    run (*meter, 2000.0, -6.0f);
    probe->asked.clear();
    run (*meter, 20.0, -6.0f);
    EXPECT_FALSE (probe->asked.intersectsRectangle (layout.barWell.toNearestInt()));
    EXPECT_TRUE (probe->asked.containsRectangle (layout.graph.toNearestInt()));
}

TEST_F (GainReductionMeterTest, AClickResetsTheMaximumUntilTheNextReduction)
{
    auto meter = makeMeter();
    run (*meter, 200.0, -6.3f);
    auto& probe = dara::test::RepaintProbe::installOn (*meter);
    meter->mouseDown (dara::test::mouseEventOn (*meter));
    EXPECT_EQ (feed.maxGrDb.load(), 0.0f);
    EXPECT_EQ (probe.requests, 1);

    run (*meter, 20.0, -2.0f);
    EXPECT_EQ (feed.maxGrDb.load(), -2.0f);
}

// The level meter driven by a feed the test fills and a clock the test moves: ballistics,
// repaint economy, the clip lamp, channel counts, zones and the scale numbers' collision rule.

#include <dara_LevelMeter.h>

#include "support/dara_EditorTestSupport.h"
#include "support/dara_MeterTestSupport.h"
#include "support/dara_Snapshot.h"

#include <gtest/gtest.h>

using namespace dara::gui;

namespace
{
struct LevelMeterTest : ::testing::Test
{
    Theme theme = makeTheme (juce::Colour (0xFF0F7F8C));
    dara::core::MeterLevels levels;
    dara::test::ManualClock clock;

    std::unique_ptr<LevelMeter> makeMeter (int channels, const juce::String& label = "in", int width = 20, int height = 215)
    {
        auto meter = std::make_unique<LevelMeter> (levels, theme, channels, label, clock.source());
        meter->setSize (width, height);
        return meter;
    }

    void tick (LevelMeter& meter, double ms)
    {
        clock.nowMs += ms;
        meter.poll();
    }

    juce::Image paint (LevelMeter& meter)
    {
        return dara::test::paintToImage (meter.getWidth(), meter.getHeight(), 1.0f,
                                         [&] (juce::Graphics& g) { meter.paint (g); });
    }
};

constexpr double tickMs = 50.0; // 1.5 dB of peak fall per tick
} // namespace

TEST_F (LevelMeterTest, PeakFallsThirtyDbPerSecondAndTheHoldWaitsOneAndAHalfSeconds)
{
    auto meter = makeMeter (1);
    levels.peak[0].store (1.0f);
    tick (*meter, tickMs);
    ASSERT_FLOAT_EQ (meter->getChannelState (0).peakDb, 0.0f);
    EXPECT_LT (paint (*meter).getPixelAt (10, 8).getBrightness(), theme.bg2.getBrightness() - 0.3f) << "the peak line at the top";

    struct Step { int ticks; float peakDb; float holdDb; };
    const Step steps[] = {
        { 20, -30.0f, 0.0f },   // 1.0 s
        { 30, -45.0f, 0.0f },   // 1.5 s: the hold has not yet run out
        { 31, -46.5f, -1.5f },  // then it falls as the peak does
        { 40, -60.0f, -15.0f }, // 2.0 s: the peak is at the bottom
    };
    int done = 0;
    for (const auto& step : steps)
    {
        for (; done < step.ticks; ++done)
            tick (*meter, tickMs);
        EXPECT_NEAR (meter->getChannelState (0).peakDb, step.peakDb, 1e-3) << step.ticks;
        EXPECT_NEAR (meter->getChannelState (0).holdDb, step.holdDb, 1e-3) << step.ticks;
    }

    // The peak line at the floor is not drawn: it would hang below the well (y 8 to 201), over
    // the gap above the caption, where the editor's background shows.
    EXPECT_EQ (paint (*meter).getPixelAt (10, 201), theme.bg0);

    // Settled: the falling hold alone asks for no drawing.
    auto& probe = dara::test::RepaintProbe::installOn (*meter);
    for (int i = 0; i < 20; ++i)
        tick (*meter, tickMs);
    EXPECT_EQ (probe.requests, 0);
    EXPECT_LT (meter->getChannelState (0).holdDb, -15.0f);
}

TEST_F (LevelMeterTest, RmsRisesAtOnceFallsTwentyFourDbPerSecondAndAStallMovesOneTickAtMost)
{
    auto meter = makeMeter (2);
    levels.rms[1].store (0.1f); // -20 dB
    tick (*meter, tickMs);
    EXPECT_NEAR (meter->getChannelState (1).rmsDb, -20.0f, 1e-3);
    EXPECT_FLOAT_EQ (meter->getChannelState (0).rmsDb, -60.0f);
    EXPECT_FLOAT_EQ (levels.rms[1].load(), 0.0f) << "taken, not read";

    tick (*meter, 500.0); // clamped to 100 ms
    EXPECT_NEAR (meter->getChannelState (1).rmsDb, -22.4f, 1e-3);
    tick (*meter, 0.0); // clamped to 1 ms
    EXPECT_NEAR (meter->getChannelState (1).rmsDb, -22.424f, 1e-3);

    levels.peak[1].store (1.0f);
    tick (*meter, tickMs);
    tick (*meter, 5000.0);
    EXPECT_NEAR (meter->getChannelState (1).peakDb, -3.0f, 1e-3);
}

TEST_F (LevelMeterTest, AnIdleMeterAsksForNoRepaintAndAMovingOneDoes)
{
    auto meter = makeMeter (2);
    auto& probe = dara::test::RepaintProbe::installOn (*meter);
    for (int i = 0; i < 100; ++i)
        tick (*meter, 33.0);
    EXPECT_EQ (probe.requests, 0);

    levels.rms[0].store (0.5f);
    tick (*meter, 33.0);
    EXPECT_EQ (probe.requests, 1);
}

TEST_F (LevelMeterTest, RmsFillsTheZonesUpToItsLevel)
{
    // 215 px with a caption: bars from y 8 to 201; zone borders at -18 dB (y 65.9) and
    // -6 dB (y 27.3); the -12 dB tick at y 46.6.
    struct Case { float rms; juce::Colour at150, at60, at42, at35, at20; };
    const Case cases[] = {
        { 0.3162f, theme.meterLow, theme.meterMid, theme.meterMid, theme.bg2, theme.bg2 }, // -10 dB: up to y 40.2
        { 0.0316f, theme.meterLow, theme.bg2, theme.bg2, theme.bg2, theme.bg2 },           // -30 dB: up to y 104.5
        { 1.0f, theme.meterLow, theme.meterMid, theme.meterMid, theme.meterMid, theme.meterHot },
    };
    for (const auto& c : cases)
    {
        auto meter = makeMeter (1);
        levels.rms[0].store (c.rms);
        tick (*meter, tickMs);
        const auto image = paint (*meter);
        EXPECT_EQ (image.getPixelAt (10, 150), c.at150) << c.rms;
        EXPECT_EQ (image.getPixelAt (10, 60), c.at60) << c.rms;
        EXPECT_EQ (image.getPixelAt (10, 42), c.at42) << c.rms;
        EXPECT_EQ (image.getPixelAt (10, 35), c.at35) << c.rms;
        EXPECT_EQ (image.getPixelAt (10, 20), c.at20) << c.rms;
    }
}

TEST_F (LevelMeterTest, ClipLampStaysLitUntilAClickWhichAlsoDropsBothHolds)
{
    auto meter = makeMeter (2);
    juce::AudioBuffer<float> chunk (2, 4);
    chunk.clear();
    chunk.setSample (1, 2, 1.5f);
    levels.measure (chunk);
    for (int i = 0; i < 100; ++i)
        tick (*meter, tickMs);
    EXPECT_EQ (paint (*meter).getPixelAt (10, 3), theme.clip) << "five seconds later";
    levels.peak[1].store (0.5f);
    tick (*meter, tickMs);
    EXPECT_GT (meter->getChannelState (1).holdDb, -59.0f);

    auto& probe = dara::test::RepaintProbe::installOn (*meter);
    meter->mouseDown (dara::test::mouseEventOn (*meter));
    EXPECT_EQ (probe.requests, 1);
    meter->setCachedComponentImage (nullptr);
    EXPECT_FALSE (levels.clipped.load());
    EXPECT_EQ (meter->getChannelState (0).holdDb, -60.0f);
    EXPECT_EQ (meter->getChannelState (1).holdDb, -60.0f);
    EXPECT_NE (paint (*meter).getPixelAt (10, 3), theme.clip);
}

TEST_F (LevelMeterTest, ChannelCountsOutsideOneOrTwoBecomeTheNearest)
{
    struct Case { int asked, built; };
    for (auto c : { Case { 0, 1 }, Case { -3, 1 }, Case { 3, 2 } })
    {
        auto meter = makeMeter (c.asked, "in", 43);
        EXPECT_EQ (meter->getNumChannels(), c.built) << c.asked;

        // Two bars 20 px wide leave a 3-px gap in the middle, where the editor's background
        // shows; one bar covers it.
        const auto image = paint (*meter);
        EXPECT_EQ (image.getPixelAt (21, 150) == theme.bg0, c.built == 2) << c.asked;

        levels.peak[1].store (1.0f);
        tick (*meter, tickMs);
        EXPECT_EQ (levels.peak[1].load() == 0.0f, c.built == 2) << "only a shown channel is taken";
        levels.peak[1].store (0.0f);
    }
}

TEST_F (LevelMeterTest, ScaleNumbersThatWouldCollideAreLeftOut)
{
    auto tall = makeMeter (2, "in", 40, 215);
    EXPECT_EQ (tall->getBarArea(), juce::Rectangle<float> (0.0f, 8.0f, 40.0f, 193.0f));
    const auto area = tall->getBarArea();
    const auto all = LevelMeter::scaleNumbersFor (area.getY(), area.getBottom(), 40);
    ASSERT_EQ (all.count, 3);
    EXPECT_EQ (all.numbers[0].db, 0);
    EXPECT_EQ (all.numbers[0].box, juce::Rectangle<int> (0, 9, 40, 10));
    EXPECT_EQ (all.numbers[1].db, -12);
    EXPECT_EQ (all.numbers[1].box, juce::Rectangle<int> (0, 36, 40, 10)); // just above its tick at 46.6
    EXPECT_EQ (all.numbers[2].db, -36);

    auto noCaption = makeMeter (2, {}, 40, 28);
    EXPECT_EQ (noCaption->getBarArea().getHeight(), 20.0f);
    const auto bar = noCaption->getBarArea();
    const auto onlyZero = LevelMeter::scaleNumbersFor (bar.getY(), bar.getBottom(), 40);
    ASSERT_EQ (onlyZero.count, 1);
    EXPECT_EQ (onlyZero.numbers[0].db, 0);
}

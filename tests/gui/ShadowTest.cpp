/*
 * Tests the shadow helpers. DropShadow and InnerShadow render a blurred single-channel mask of a
 * path, and blurSingleChannel softens such a mask. ShadowMaskCache, shared through
 * juce::SharedResourcePointer, keeps blurred masks matched by shape, size and scale but not
 * position. To stay within its byte budget it drops masks that are not held elsewhere.
 */
#include <dara_Shadows.h>

#include "support/dara_Snapshot.h"

#include <gtest/gtest.h>

namespace
{
juce::Path circle (float x, float y, float d)
{
    juce::Path p;
    p.addEllipse (x, y, d, d);
    return p;
}
} // namespace

TEST (Shadows, DropShadowIsBlurredOffsetAndCachedPerSizeAndScale)
{
    dara::gui::shadows::DropShadow shadow (juce::Colours::black, 8, { 0, 6 });
    const auto image = dara::test::paintToImage (100, 100, 1.0f, [&] (juce::Graphics& g) { shadow.render (g, circle (30, 30, 40)); });

    // Soft edge reaching beyond the shape, displaced downwards.
    EXPECT_GT (image.getPixelAt (50, 76).getAlpha(), 0);
    // The circle spans 30..70, so y = 76 lies 6 px below it and y = 24 lies 6 px above it; the
    // 6-px downward offset puts the lower point deeper in the shadow.
    EXPECT_GT (image.getPixelAt (50, 76).getAlpha(), image.getPixelAt (50, 24).getAlpha());
    EXPECT_LT (image.getPixelAt (50, 76).getAlpha(), 255);
    EXPECT_GT (image.getPixelAt (50, 56).getAlpha(), 250);
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0);

    // The cache key is the shape's size and the device scale: the same 40 x 40 at 2x, or a 41-wide
    // shape at 1x, is not cached yet.
    EXPECT_TRUE (shadow.isCachedFor ({ 0, 0, 40, 40 }, 1.0f));
    EXPECT_FALSE (shadow.isCachedFor ({ 0, 0, 40, 40 }, 2.0f));
    EXPECT_FALSE (shadow.isCachedFor ({ 0, 0, 41, 40 }, 1.0f));

    // Moving the shape reuses the blur; the shadow moves with it.
    const auto moved = dara::test::paintToImage (100, 100, 1.0f, [&] (juce::Graphics& g) { shadow.render (g, circle (40, 30, 40)); });
    EXPECT_EQ (moved.getPixelAt (60, 76), image.getPixelAt (50, 76));

    dara::test::paintToImage (100, 100, 2.0f, [&] (juce::Graphics& g) { shadow.render (g, circle (30, 30, 40)); });
    EXPECT_TRUE (shadow.isCachedFor ({ 0, 0, 40, 40 }, 2.0f));
}

TEST (Shadows, InnerShadowStaysInsideThePathAndDarkensTheEdgeAwayFromTheLight)
{
    dara::gui::shadows::InnerShadow shadow (juce::Colours::black, 3, { 0, 2 });
    const auto image = dara::test::paintToImage (60, 60, 1.0f, [&] (juce::Graphics& g) { shadow.render (g, circle (10, 10, 40)); });

    EXPECT_EQ (dara::test::paintedArea (image).getUnion ({ 10, 10, 40, 40 }), juce::Rectangle<int> (10, 10, 40, 40));
    EXPECT_GT (image.getPixelAt (30, 11).getAlpha(), image.getPixelAt (30, 48).getAlpha());
    EXPECT_EQ (image.getPixelAt (30, 30).getAlpha(), 0);
}

TEST (Shadows, BlurSoftensAnEdgeOverAboutTheRadius)
{
    juce::Image image (juce::Image::SingleChannel, 81, 81, true);
    image.clear ({ 30, 30, 21, 21 }, juce::Colours::white);
    // The square's left edge is at x = 30. After the blur that edge pixel sits near half strength,
    // while the centre, 10 px from every edge, stays fully white.
    dara::gui::blurSingleChannel (image, 9);

    EXPECT_EQ (image.getPixelAt (40, 40).getAlpha(), 255);
    EXPECT_GT (image.getPixelAt (30, 40).getAlpha(), 100);
    EXPECT_LT (image.getPixelAt (30, 40).getAlpha(), 160);
    EXPECT_GT (image.getPixelAt (25, 40).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (30 - 10, 40).getAlpha(), 0); // three passes of half-width 3 reach 9
}

TEST (Shadows, WhileTheCacheIsHeldOneShapeIsBlurredOnceForEveryWidget)
{
    const juce::SharedResourcePointer<dara::gui::ShadowMaskCache> cache;
    const auto before = cache->getBytesHeld();
    const auto paintShadow = [] (const juce::Path& path)
    {
        dara::gui::shadows::DropShadow shadow (juce::Colours::black, 8, { 0, 6 });
        return dara::test::paintToImage (100, 100, 1.0f, [&] (juce::Graphics& g) { shadow.render (g, path); });
    };

    const auto first = paintShadow (circle (30, 30, 40));
    const auto held = cache->getBytesHeld();
    EXPECT_GT (held, before);

    // Another widget of the same shape elsewhere finds the blurred mask.
    const auto second = paintShadow (circle (40, 30, 40));
    EXPECT_EQ (cache->getBytesHeld(), held);
    EXPECT_EQ (second.getPixelAt (60, 76), first.getPixelAt (50, 76));

    // A different shape of the same size has a mask of its own.
    juce::Path square;
    square.addRectangle (30, 30, 40, 40);
    const auto squared = paintShadow (square);
    EXPECT_GT (cache->getBytesHeld(), held);
    // (31, 37) lies inside the square's offset outline but well outside the circle's, so the
    // square's shadow there must be clearly darker.
    EXPECT_GT (squared.getPixelAt (31, 37).getAlpha(), first.getPixelAt (31, 37).getAlpha() + 60);
}

TEST (Shadows, TheCacheKeepsToItsBudgetByDroppingMasksNobodyUses)
{
    dara::gui::ShadowMaskCache cache;
    // Each mask is 4096 x 2048 single-channel, so two of them are exactly the budget asserted
    // below.
    const auto mask = [] (int height) { return juce::Image (juce::Image::SingleChannel, 4096, height, false); };
    const auto inUse = mask (2048);
    cache.add ({ 1.0f }, inUse);
    cache.add ({ 2.0f }, mask (2048));
    ASSERT_EQ (cache.getBytesHeld(), dara::gui::ShadowMaskCache::byteBudget);

    // Over budget, the cache drops key 2, which only it holds, and keeps key 1, whose image the
    // test still holds in inUse.
    cache.add ({ 3.0f }, mask (16));
    EXPECT_TRUE (cache.find ({ 1.0f }).isValid());
    EXPECT_FALSE (cache.find ({ 2.0f }).isValid());
    EXPECT_TRUE (cache.find ({ 3.0f }).isValid());

    // A 4096 x 4096 mask cannot fit beside the held one within the budget, so it is not kept.
    cache.add ({ 4.0f }, mask (4096));
    EXPECT_FALSE (cache.find ({ 4.0f }).isValid());
    EXPECT_LE (cache.getBytesHeld(), dara::gui::ShadowMaskCache::byteBudget);
}

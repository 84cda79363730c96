/*
 * Checks that the look paints labels, popup menus, buttons, filled curves, panels and rotary
 * sliders in the theme's colours, by painting each into an image and probing pixels. The fixture
 * holds a theme built from one accent colour and a LookAndFeel over it; paintButton attaches that
 * look to a button and draws its background, then its text. Text is antialiased into its
 * background, so it is matched by tolerance: one helper picks the darkest or brightest pixel of
 * the image's middle, another sums the red, green and blue differences.
 */
#include <dara_LookAndFeel.h>

#include "support/dara_Snapshot.h"

#include <gtest/gtest.h>

using namespace dara::gui;

namespace
{
struct LookAndFeelTest : ::testing::Test
{
    Theme theme = makeTheme (juce::Colour (0xFF0F7F8C));
    LookAndFeel lookAndFeel { theme };

    juce::Image paintButton (juce::TextButton& button, bool highlighted, bool down)
    {
        button.setLookAndFeel (&lookAndFeel);
        return dara::test::paintToImage (button.getWidth(), button.getHeight(), 1.0f, [&] (juce::Graphics& g)
        {
            // Red is passed as the background colour, so a pixel in a theme colour shows the look
            // chose its own colour over this argument.
            lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
            lookAndFeel.drawButtonText (g, button, highlighted, down);
        });
    }
};

// The darkest or brightest pixel of the middle of an image, where the text is.
juce::Colour extremeTextPixel (const juce::Image& image, bool brightest)
{
    auto best = image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    // Only the middle half is scanned, away from edges and outlines: for an 80 x 24 button, x runs
    // from 20 to 59 and y from 6 to 17.
    for (int y = image.getHeight() / 4; y < image.getHeight() * 3 / 4; ++y)
        for (int x = image.getWidth() / 4; x < image.getWidth() * 3 / 4; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (brightest ? c.getPerceivedBrightness() > best.getPerceivedBrightness()
                          : c.getPerceivedBrightness() < best.getPerceivedBrightness())
                best = c;
        }
    return best;
}

float distance (juce::Colour a, juce::Colour b)
{
    // Alpha is ignored; the result runs from 0 to 765, e.g. (10, 20, 30) against (12, 18, 30)
    // gives 4.
    return std::abs ((float) a.getRed() - b.getRed()) + std::abs ((float) a.getGreen() - b.getGreen())
         + std::abs ((float) a.getBlue() - b.getBlue());
}
} // namespace

TEST_F (LookAndFeelTest, LabelsAndPopupMenusPaintInTheThemesColours)
{
    // A label's text, as JUCE paints it with this look: the darkest pixels are the secondary
    // text colour, not JUCE's own default.
    juce::Label label ({}, "MW");
    label.setFont (juce::Font (40.0f, juce::Font::bold));
    label.setSize (120, 56);
    label.setLookAndFeel (&lookAndFeel);
    const auto text = dara::test::paintToImage (label.getWidth(), label.getHeight(), 1.0f, [&] (juce::Graphics& g)
    {
        // Without the white fill, transparent pixels would count as the darkest and win over the
        // text.
        g.fillAll (juce::Colours::white);
        label.paintEntireComponent (g, true);
    });
    label.setLookAndFeel (nullptr);
    EXPECT_LT (distance (extremeTextPixel (text, false), theme.textSecondary), 12.0f);

    // A popup menu (the preset list's) on the theme's surface.
    const auto menu = dara::test::paintToImage (160, 80, 1.0f, [&] (juce::Graphics& g)
    {
        lookAndFeel.drawPopupMenuBackground (g, 160, 80);
    });
    EXPECT_LT (distance (menu.getPixelAt (80, 40), theme.surface), 3.0f);
}

TEST_F (LookAndFeelTest, AButtonThatIsOnIsADarkPillWithOnAccentTextInEveryState)
{
    juce::TextButton button ("listen");
    button.setSize (80, 24);
    button.setToggleState (true, juce::dontSendNotification);

    // Three of the four highlight and down combinations are checked; down without highlight is
    // not.
    for (auto [highlighted, down] : { std::pair (false, false), std::pair (true, false), std::pair (true, true) })
    {
        const auto image = paintButton (button, highlighted, down);
        EXPECT_EQ (image.getPixelAt (6, 12), theme.fillDark);
        // Row 1 lies on the pill's top edge, where an outline would show.
        EXPECT_EQ (image.getPixelAt (40, 1), theme.fillDark) << "no outline on the edge";
        EXPECT_LT (distance (extremeTextPixel (image, true), theme.onAccent), 40.0f);
    }

    button.setToggleState (false, juce::dontSendNotification);
    const auto off = paintButton (button, false, true);
    // The image starts transparent, so a translucent glow is recognised by its alpha alone.
    EXPECT_EQ (off.getPixelAt (6, 12).getAlpha(), theme.accentGlow.getAlpha()) << "accentGlow while down";
    EXPECT_NE (off.getPixelAt (40, 0).getAlpha(), 0) << "outline";
    EXPECT_LT (distance (extremeTextPixel (off, false), theme.textPrimary), 60.0f);
}

TEST_F (LookAndFeelTest, TextOfADisabledButtonIsMutedUnlessItIsOn)
{
    juce::Component parent;
    juce::TextButton button ("presets");
    parent.addAndMakeVisible (button);
    button.setSize (80, 24);
    // A button counts as disabled when its parent is, so disabling the parent is enough to disable
    // it.
    parent.setEnabled (false);

    const auto muted = extremeTextPixel (paintButton (button, false, false), false);
    EXPECT_LT (distance (muted, theme.textDisabled), distance (muted, theme.textPrimary));

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_LT (distance (extremeTextPixel (paintButton (button, false, false), true), theme.onAccent), 40.0f);
}

TEST_F (LookAndFeelTest, FilledCurveWithAnEmptyPathDrawsNothing)
{
    juce::Image image (juce::Image::ARGB, 40, 30, true);
    // Every pixel starts red, so any drawing at all would change one of them.
    image.clear (image.getBounds(), juce::Colours::red);
    juce::Graphics g (image);
    LookAndFeel::drawFilledCurve (g, {}, { 0, 0, 40, 30 }, theme);

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (image.getPixelAt (x, y), juce::Colours::red);
}

TEST_F (LookAndFeelTest, FilledCurveFillsAboveTheCurveWithTheGradient)
{
    juce::Path curve;
    // At y 20.5 the line is centred on pixel row 20, so that row is filled entirely by the stroke
    // colour.
    curve.startNewSubPath (0, 20.5f);
    curve.lineTo (100, 20.5f);
    const auto image = dara::test::paintToImage (100, 40, 1.0f, [&] (juce::Graphics& g)
    {
        LookAndFeel::drawFilledCurve (g, curve, { 0, 0, 100, 40 }, theme);
    });
    EXPECT_LT (distance (image.getPixelAt (50, 1), theme.curveFillTop), 6.0f);
    EXPECT_EQ (image.getPixelAt (50, 20), theme.curveStroke);
    EXPECT_EQ (image.getPixelAt (50, 30).getAlpha(), 0);
}

TEST_F (LookAndFeelTest, PanelWithoutShadowIsJustTheCard)
{
    const juce::Rectangle<float> card (20, 20, 100, 60);
    const auto plain = dara::test::paintToImage (140, 110, 1.0f, [&] (juce::Graphics& g) { LookAndFeel::drawPanel (g, card, theme, nullptr); });
    // The painted area equal to the rounded card means nothing is drawn outside it.
    EXPECT_EQ (dara::test::paintedArea (plain), card.toNearestInt());
    EXPECT_EQ (plain.getPixelAt (70, 50), theme.panel);
    // Only the red channel is compared, since the edge row may be partly covered and its alpha
    // blended.
    EXPECT_EQ (plain.getPixelAt (70, 20).getRed(), theme.panelStroke.getRed());

    auto shadow = makeDropShadow (theme.shadowPanel);
    const auto raised = dara::test::paintToImage (140, 110, 1.0f, [&] (juce::Graphics& g) { LookAndFeel::drawPanel (g, card, theme, &shadow); });
    // Row 84 lies 4 px below the card's bottom edge at 80, where only the shadow can reach.
    EXPECT_GT (raised.getPixelAt (70, 84).getAlpha(), 0);
    EXPECT_EQ (raised.getPixelAt (70, 50), theme.panel);
}

TEST_F (LookAndFeelTest, RotarySliderArcsShrinkToRadiusOneInATinyArea)
{
    juce::Slider slider;
    const auto paintAt = [&] (int size)
    {
        return dara::test::paintToImage (40, 40, 1.0f, [&] (juce::Graphics& g)
        {
            // The 12 px area at (4, 4) is centred on (10, 10); the value sits halfway round a
            // full-circle range.
            lookAndFeel.drawRotarySlider (g, 4, 4, size, size, 0.5f, 0.0f, juce::MathConstants<float>::twoPi, slider);
        });
    };

    // Radius 1 around (10, 10), stroked 4 wide: nothing beyond 3 px of the centre.
    const auto tiny = dara::test::paintedArea (paintAt (12));
    EXPECT_FALSE (tiny.isEmpty());
    EXPECT_TRUE (juce::Rectangle<int> (7, 7, 6, 6).contains (tiny)) << tiny.toString();

    const auto larger = dara::test::paintedArea (paintAt (32));
    EXPECT_GE (larger.getWidth(), 15); // radius 6 in a 32-px area
}

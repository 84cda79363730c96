/*
 * Checks the rules a section label draws beside its caption. SectionLabel::ruleLength is tested at
 * fixed widths, then a painted label is sampled along its middle row to show that the rules end
 * where that length says and vanish in a narrow label.
 */
#include <dara_SectionLabel.h>

#include "support/dara_Snapshot.h"

#include <dara_JuceCompat.h>

#include <gtest/gtest.h>

using namespace dara::gui;

TEST (SectionLabel, RulesFrameTheCaptionAndVanishWhenThereIsNoRoom)
{
    EXPECT_FLOAT_EQ (SectionLabel::ruleLength (200.0f, 40.0f), 68.0f);
    EXPECT_FLOAT_EQ (SectionLabel::ruleLength (60.0f, 40.0f), 8.0f);
    EXPECT_FLOAT_EQ (SectionLabel::ruleLength (200.0f, 39.2f), 68.0f); // the caption width is rounded up
    EXPECT_LE (SectionLabel::ruleLength (44.0f, 40.0f), 2.0f); // the caption would run into 8-px rules
}

TEST (SectionLabel, PaintsTheRulesItMeasuresAndLetsTheMousePass)
{
    const auto theme = makeTheme (juce::Colour (0xFF0F7F8C));
    SectionLabel label ("de-esser", theme);
    label.setSize (200, 20);
    bool clicks = true, childClicks = true;
    label.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    EXPECT_FALSE (childClicks);

    const auto textWidth = dara::compat::getStringWidth (displayFont (12.5f), "de-esser");
    // The caption is measured with the font the label is expected to use, so x = rule - 1 is the
    // left rule's last pixel and x = rule + 1 already falls in the gap before the caption.
    const auto rule = (int) SectionLabel::ruleLength (200.0f, textWidth);
    const auto image = dara::test::paintToImage (label);

    EXPECT_EQ (image.getPixelAt (0, 10), theme.panelStroke);
    EXPECT_EQ (image.getPixelAt (rule - 1, 10), theme.panelStroke);
    EXPECT_EQ (image.getPixelAt (rule + 1, 10).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (199, 10), theme.panelStroke);
    EXPECT_EQ (image.getPixelAt (0, 9).getAlpha(), 0);

    SectionLabel narrow ("de-esser", theme);
    narrow.setSize (50, 20);
    const auto tight = dara::test::paintToImage (narrow);
    EXPECT_EQ (tight.getPixelAt (0, 10).getAlpha(), 0);
    EXPECT_EQ (tight.getPixelAt (49, 10).getAlpha(), 0);
}

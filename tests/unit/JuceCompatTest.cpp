/*
 * Checks that the compat helpers make a font of the requested height, that string width grows with
 * font height, and that an empty string is zero wide.
 */
#include <dara_JuceCompat.h>

#include <gtest/gtest.h>

TEST (JuceCompat, FontOptionsMakeAFontOfTheGivenHeight)
{
    const auto font = dara::compat::makeFont (dara::compat::FontOptions().withHeight (23.0f));
    EXPECT_FLOAT_EQ (font.getHeight(), 23.0f);

    const auto small = dara::compat::makeFont (dara::compat::FontOptions().withHeight (10.0f));
    EXPECT_LT (dara::compat::getStringWidth (small, "sibilance"), dara::compat::getStringWidth (font, "sibilance"));
    EXPECT_FLOAT_EQ (dara::compat::getStringWidth (font, ""), 0.0f);
}

// What makeTheme promises about the palette it builds around an accent. The colours
// themselves are held where widgets paint with them (their tests and the painting references),
// not copied here.

#include <dara_Theme.h>

#include <gtest/gtest.h>

using namespace dara::gui;

namespace
{
// Pairs a field's printed name with a pointer to that Theme member, so one loop can read every
// colour with theme.*field and name the one that fails.
struct ColourField { const char* name; juce::Colour Theme::*field; };

// #name turns the member name into the string, keeping the printed name and the member in step.
#define DARA_FIELD(name) ColourField { #name, &Theme::name }
// A colour added to Theme is covered by these tests only once it is listed here.
const ColourField colourFields[] = {
    DARA_FIELD (bg0), DARA_FIELD (bg1), DARA_FIELD (bg2), DARA_FIELD (panelStroke), DARA_FIELD (panel),
    DARA_FIELD (curveFillBottom), DARA_FIELD (curveFillTop), DARA_FIELD (curveStroke), DARA_FIELD (gridLine),
    DARA_FIELD (slate), DARA_FIELD (surface), DARA_FIELD (outline), DARA_FIELD (textPrimary),
    DARA_FIELD (textSecondary), DARA_FIELD (textDisabled), DARA_FIELD (knobTop), DARA_FIELD (knobBottom),
    DARA_FIELD (knobRim), DARA_FIELD (valueArc), DARA_FIELD (pointer), DARA_FIELD (controlTrack),
    DARA_FIELD (fillDark), DARA_FIELD (accent), DARA_FIELD (accentGlow), DARA_FIELD (onAccent),
    DARA_FIELD (meterLow), DARA_FIELD (meterMid), DARA_FIELD (meterHot), DARA_FIELD (clip),
    DARA_FIELD (shadowBase), DARA_FIELD (scrim),
};
#undef DARA_FIELD

struct ShadowField { const char* name; ShadowSpec Theme::*field; };
const ShadowField shadowFields[] = {
    { "shadowKnob", &Theme::shadowKnob }, { "shadowKnobContact", &Theme::shadowKnobContact },
    { "shadowControl", &Theme::shadowControl }, { "shadowPanel", &Theme::shadowPanel },
    { "shadowFloating", &Theme::shadowFloating },
};

const juce::Colour teal (0xFF0F7F8C), halfTeal (0x800F7F8C), red (0xFFD01010);
} // namespace

TEST (Theme, EveryColourIsSetAndEveryShadowIsTheShadowBaseBlurred)
{
    // A colour the palette forgets would paint nothing at all.
    const auto theme = makeTheme (teal);
    for (const auto& f : colourFields)
        EXPECT_GT ((theme.*f.field).getAlpha(), 0) << f.name;

    for (const auto& f : shadowFields)
    {
        const auto& shadow = theme.*f.field;
        // Comparing at full alpha checks the shadow's colour apart from its opacity, which the
        // next two lines bound on their own.
        EXPECT_EQ (shadow.colour.withAlpha ((juce::uint8) 255), theme.shadowBase.withAlpha ((juce::uint8) 255)) << f.name;
        EXPECT_GT (shadow.colour.getAlpha(), 0) << f.name;
        EXPECT_LT (shadow.colour.getAlpha(), 255) << f.name;   // a shadow lets the ground show
        EXPECT_GT (shadow.radius, 0) << f.name;
        EXPECT_GT (shadow.offset.y, 0) << f.name;              // the light comes from above
    }
}

TEST (Theme, OnlyTheAccentAndItsGlowFollowTheAccent)
{
    const auto a = makeTheme (teal), b = makeTheme (red);
    for (const auto& f : colourFields)
    {
        // Exactly the two accent fields must differ between the teal and red themes; any other
        // field that differs, or either of these that matches, fails.
        const bool follows = f.field == &Theme::accent || f.field == &Theme::accentGlow;
        EXPECT_EQ ((a.*f.field) != (b.*f.field), follows) << f.name;
    }
    for (const auto& f : shadowFields)
        EXPECT_EQ ((a.*f.field).colour, (b.*f.field).colour) << f.name;
}

TEST (Theme, TheAccentKeepsItsOpacityAndTheGlowHasItsOwn)
{
    const auto opaque = makeTheme (teal), translucent = makeTheme (halfTeal);
    EXPECT_EQ (translucent.accent, halfTeal);
    // The glow's opacity comes from the theme, not from the accent: a half-transparent accent
    // yields the same glow as an opaque one.
    EXPECT_EQ (opaque.accentGlow, translucent.accentGlow);
    // At full alpha the glow is the accent's colour.
    EXPECT_EQ (opaque.accentGlow.withAlpha ((juce::uint8) 255), teal);
    EXPECT_LT (opaque.accentGlow.getAlpha(), 255);
}

TEST (Theme, TheScrimIsTheBackgroundTheEditorShowsThrough)
{
    const auto theme = makeTheme (teal);
    EXPECT_EQ (theme.scrim.withAlpha ((juce::uint8) 255), theme.bg0.withAlpha ((juce::uint8) 255));
    EXPECT_GT (theme.scrim.getAlpha(), 0);
    EXPECT_LT (theme.scrim.getAlpha(), 255);
}

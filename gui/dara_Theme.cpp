/*
 * Builds the editor's Theme value: fixed opaque palette colours, the accent the caller passes in,
 * and translucent variants derived from them. Each shadow record pairs shadowBase at a given alpha
 * byte with a blur radius and an offset.
 */
#include "dara_Theme.h"

#include <cstdint>

namespace dara::gui
{
namespace
{
juce::Colour withAlphaByte (juce::Colour colour, std::uint8_t alpha)
{
    // juce::Colour::withAlpha with a uint8 replaces the colour's alpha with a byte from 0 to 255.
    return colour.withAlpha (alpha);
}

ShadowSpec shadowOf (juce::Colour base, std::uint8_t alpha, int radius, juce::Point<int> offset)
{
    return { withAlphaByte (base, alpha), radius, offset };
}
} // namespace

Theme makeTheme (juce::Colour accent)
{
    Theme t;
    t.bg0 = juce::Colour (0xFF9AB4D6);
    t.bg1 = juce::Colour (0xFFA0B8D9);
    t.bg2 = juce::Colour (0xFFA9BFDD);
    t.panelStroke = juce::Colour (0xFF7E97BC);
    t.panel = juce::Colour (0xFFC9D3E8);
    t.curveFillBottom = juce::Colour (0xFF7B8FC5);
    t.curveFillTop = juce::Colour (0xFF8496CA);
    t.curveStroke = juce::Colour (0xFFFFFFFF);
    t.gridLine = juce::Colour (0xFFB4C1DC);
    t.slate = juce::Colour (0xFF56648E);
    t.surface = juce::Colour (0xFFF2F5FA);
    t.outline = juce::Colour (0xFFC2CCE0);
    t.textPrimary = juce::Colour (0xFF2F3542);
    t.textSecondary = juce::Colour (0xFF44506B);
    t.textDisabled = juce::Colour (0xFF6F7D9C);
    t.knobTop = juce::Colour (0xFF4A4A55);
    t.knobBottom = juce::Colour (0xFF3A3A43);
    t.knobRim = juce::Colour (0xFF2A2A32);
    t.valueArc = juce::Colour (0xFFE9EDF5);
    t.pointer = juce::Colour (0xFFFAFBFD);
    t.controlTrack = juce::Colour (0xFF8FA6C9);
    t.fillDark = juce::Colour (0xFF3C3C46);
    t.accent = accent;
    // Derived from the accent argument, so the selection highlight follows whatever accent the
    // theme was made with.
    t.accentGlow = withAlphaByte (accent, 0x4C);
    t.onAccent = juce::Colour (0xFFFFFFFF);
    t.meterLow = juce::Colour (0xFF58A98A);
    t.meterMid = juce::Colour (0xFFD9B15C);
    t.meterHot = juce::Colour (0xFFD08150);
    t.clip = juce::Colour (0xFFD25C55);
    t.shadowBase = juce::Colour (0xFF1C2334);
    // Must come after bg0 is assigned, because scrim is read from it.
    t.scrim = withAlphaByte (t.bg0, 0x8C);

    // These run after shadowBase is set. Every offset here is purely vertical, so each shadow
    // falls straight down, and the floating shadow has the widest blur and the deepest drop.
    t.shadowKnob = shadowOf (t.shadowBase, 0x52, 14, { 0, 6 });
    t.shadowKnobContact = shadowOf (t.shadowBase, 0x2E, 4, { 0, 2 });
    t.shadowControl = shadowOf (t.shadowBase, 0x29, 6, { 0, 2 });
    t.shadowPanel = shadowOf (t.shadowBase, 0x14, 12, { 0, 4 });
    t.shadowFloating = shadowOf (t.shadowBase, 0x40, 24, { 0, 10 });
    return t;
}

juce::PathStrokeType roundStroke (float width)
{
    // Curved joins and rounded caps, so stroke ends and corners drawn with this type come out
    // round.
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace dara::gui

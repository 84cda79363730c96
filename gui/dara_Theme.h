#pragma once

// The colours and metrics every widget draws with.

#include <juce_graphics/juce_graphics.h>

namespace dara::gui
{
/** One drop shadow: colour with opacity, blur radius and displacement, in pixels. */
struct ShadowSpec
{
    juce::Colour colour {};
    int radius = 8;
    juce::Point<int> offset { 0, 2 };
};

/** The editor's palette and metrics. A plain value: every receiver copies it at construction. */
struct Theme
{
    juce::Colour bg0, bg1, bg2, panelStroke, panel, curveFillBottom, curveFillTop, curveStroke,
                 gridLine, slate, surface, outline, textPrimary, textSecondary, textDisabled,
                 knobTop, knobBottom, knobRim, valueArc, pointer, controlTrack, fillDark,
                 accent, accentGlow, onAccent, meterLow, meterMid, meterHot, clip, shadowBase, scrim;

    float radiusSmall = 6.0f;
    float radiusMedium = 10.0f;
    float radiusLarge = 14.0f;
    float arcThickness = 4.0f;

    ShadowSpec shadowKnob, shadowKnobContact, shadowControl, shadowPanel, shadowFloating;
};

/** The product palette around one accent colour. */
Theme makeTheme (juce::Colour accent);

/** The stroke of every outline, arc and icon line: curved joins and round ends. */
juce::PathStrokeType roundStroke (float width);
} // namespace dara::gui

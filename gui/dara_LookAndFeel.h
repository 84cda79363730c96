#pragma once

// The theme's colours and shapes for the standard JUCE components of the editor, and the two
// drawing helpers of the meters.

#include "dara_Shadows.h"
#include "dara_Theme.h"
#include "dara_Typography.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace dara::gui
{
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    explicit LookAndFeel (const Theme& theme);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool highlighted, bool down) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** A raised card: the rounded rectangle of `bounds`, its shadow when given, fill and hairline. */
    static void drawPanel (juce::Graphics&, juce::Rectangle<float> bounds, const Theme& theme,
                           shadows::DropShadow* shadow);

    /** A history curve hanging from the top edge of `bounds`: the area above it filled with a
        gradient, the curve stroked. Nothing at all for an empty curve. */
    static void drawFilledCurve (juce::Graphics&, const juce::Path& curve, juce::Rectangle<float> bounds,
                                 const Theme& theme);

private:
    Theme theme;
};
} // namespace dara::gui

/*
 * Gives the standard JUCE controls the theme's colours: the constructor maps theme colours onto
 * JUCE colour ids, and the draw overrides give buttons and toggles pill shapes and rotary sliders
 * two arcs. The static drawPanel and drawFilledCurve take the theme as an argument, so callers can
 * use them without an instance.
 */
#include "dara_LookAndFeel.h"

#include <algorithm>

namespace dara::gui
{
LookAndFeel::LookAndFeel (const Theme& t) : theme (t)
{
    setColour (juce::Label::textColourId, theme.textSecondary);
    setColour (juce::TextButton::buttonColourId, theme.surface);
    setColour (juce::TextButton::buttonOnColourId, theme.accentGlow);
    setColour (juce::TextButton::textColourOffId, theme.textPrimary);
    setColour (juce::TextButton::textColourOnId, theme.textPrimary);
    setColour (juce::TextEditor::backgroundColourId, theme.surface);
    setColour (juce::TextEditor::textColourId, theme.textPrimary);
    setColour (juce::TextEditor::outlineColourId, theme.outline);
    setColour (juce::TextEditor::focusedOutlineColourId, theme.accent);
    setColour (juce::TextEditor::highlightColourId, theme.accentGlow);
    setColour (juce::CaretComponent::caretColourId, theme.textPrimary);
    // Fully transparent, so a list box shows whatever lies behind it.
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00000000));
    setColour (juce::PopupMenu::backgroundColourId, theme.surface);
    setColour (juce::PopupMenu::textColourId, theme.textPrimary);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, theme.accentGlow);
    setColour (juce::ScrollBar::thumbColourId, theme.panelStroke);
    setColour (juce::Slider::textBoxTextColourId, theme.textPrimary);
}

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    // One pixel off the size, with the pill starting at 0.5, puts the 1 px outline on pixel
    // centres; max keeps a zero-sized button from giving a negative size.
    const auto w = (float) std::max (button.getWidth() - 1, 0);
    const auto h = (float) std::max (button.getHeight() - 1, 0);
    const juce::Rectangle<float> pill (0.5f, 0.5f, w, h);
    // A corner of half the height makes the ends fully round.
    const auto corner = h / 2.0f;

    // A toggled-on button gets only a dark fill with no outline, whatever the hover or press
    // state.
    if (button.getToggleState())
    {
        g.setColour (theme.fillDark);
        g.fillRoundedRectangle (pill, corner);
        return;
    }

    // Pressed wins over hovered, and hovered wins over normal.
    g.setColour (down ? theme.accentGlow : highlighted ? theme.surface.darker (0.04f) : theme.surface);
    g.fillRoundedRectangle (pill, corner);
    g.setColour (theme.outline);
    g.drawRoundedRectangle (pill, corner, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 58% of the button height, capped at 14: a 20 px button gets 11.6, and a 30 px button gets
    // 14.
    return displayFont (std::min ((float) buttonHeight * 0.58f, 14.0f));
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // Toggled-on text uses onAccent to read on the dark fill; otherwise the colour follows the
    // enabled state.
    g.setColour (button.getToggleState() ? theme.onAccent
                 : button.isEnabled()    ? theme.textPrimary
                                         : theme.textDisabled);
    g.drawText (button.getButtonText(), button.getLocalBounds().toFloat(), juce::Justification::centred, true);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    // Inset 1 px on each side; the unlit outline sits another half pixel in with a 1.2 px stroke.
    const auto w = (float) std::max (button.getWidth() - 2, 0);
    const auto h = (float) std::max (button.getHeight() - 2, 0);
    const juce::Rectangle<float> pill (1.0f, 1.0f, w, h);
    const auto corner = h / 2.0f;
    const bool on = button.getToggleState();

    if (on)
    {
        g.setColour (theme.fillDark);
        g.fillRoundedRectangle (pill, corner);
    }
    else
    {
        g.setColour (theme.surface);
        g.fillRoundedRectangle (pill, corner);
        g.setColour (highlighted ? theme.textSecondary : theme.outline);
        g.drawRoundedRectangle ({ 1.5f, 1.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, corner, 1.2f);
    }

    g.setColour (on ? theme.onAccent : theme.textPrimary);
    // 55% of the pill height, capped at 13.
    g.setFont (displayFont (std::min (h * 0.55f, 13.0f)));
    g.drawText (button.getButtonText(), pill, juce::Justification::centred, true);
}

juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    // Keeps the label's own font height but switches to bodyFont.
    return bodyFont (label.getFont().getHeight());
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                    float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // A 6 px margin on each side, then a radius of half the smaller side minus 4, never below 1.
    // For example, 80 x 80 gives w 68, a radius of 30 and a centre at (40, 40).
    const auto w = (float) std::max (width - 12, 0);
    const auto h = (float) std::max (height - 12, 0);
    const auto radius = std::max (std::min (w, h) * 0.5f - 4.0f, 1.0f);
    const auto cx = (float) x + 6.0f + w / 2.0f;
    const auto cy = (float) y + 6.0f + h / 2.0f;
    const auto valueAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    juce::Path track;
    // The full track is drawn first, then the value arc from the start angle to sliderPos's share
    // of the sweep over it.
    track.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (theme.controlTrack);
    g.strokePath (track, roundStroke (theme.arcThickness));

    juce::Path value;
    value.addCentredArc (cx, cy, radius, radius, 0.0f, rotaryStartAngle, valueAngle, true);
    g.setColour (theme.accent);
    g.strokePath (value, roundStroke (theme.arcThickness));
}

void LookAndFeel::drawPanel (juce::Graphics& g, juce::Rectangle<float> bounds, const Theme& theme,
                             shadows::DropShadow* shadow)
{
    juce::Path card;
    card.addRoundedRectangle (bounds, theme.radiusLarge);

    // The shadow is rendered before the fill, so the fill covers its inside.
    if (shadow != nullptr)
        shadow->render (g, card);

    g.setColour (theme.panel);
    g.fillPath (card);

    g.setColour (theme.panelStroke);
    // The hairline is inset half a pixel to sit on pixel centres.
    g.drawRoundedRectangle ({ bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                              std::max (bounds.getWidth() - 1.0f, 0.0f), std::max (bounds.getHeight() - 1.0f, 0.0f) },
                            theme.radiusLarge, 1.0f);
}

void LookAndFeel::drawFilledCurve (juce::Graphics& g, const juce::Path& curve, juce::Rectangle<float> bounds,
                                   const Theme& theme)
{
    if (curve.isEmpty())
        return;

    // A copy of the curve, closed through the top-right and then top-left corners of bounds, so
    // the filled region lies between the curve and the top edge.
    auto area = curve;
    area.lineTo (bounds.getRight(), bounds.getY());
    area.lineTo (bounds.getX(), bounds.getY());
    area.closeSubPath();

    // A vertical gradient from the top of bounds to its bottom.
    g.setGradientFill ({ theme.curveFillTop, bounds.getCentreX(), bounds.getY(),
                         theme.curveFillBottom, bounds.getCentreX(), bounds.getBottom(), false });
    g.fillPath (area);

    g.setColour (theme.curveStroke);
    // Only the curve itself is stroked, not the closing edges along the top.
    g.strokePath (curve, roundStroke (1.8f));
}
} // namespace dara::gui

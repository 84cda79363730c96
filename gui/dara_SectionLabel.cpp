#include "dara_SectionLabel.h"

#include "dara_JuceCompat.h"

#include <algorithm>
#include <cmath>

namespace dara::gui
{
SectionLabel::SectionLabel (const juce::String& caption, const Theme& t) : text (caption), theme (t)
{
    setInterceptsMouseClicks (false, false);
    // Captions are lower case on screen; a name reads as a name.
    setTitle (caption.substring (0, 1).toUpperCase() + caption.substring (1));
}

std::unique_ptr<juce::AccessibilityHandler> SectionLabel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

float SectionLabel::ruleLength (float width, float textWidth)
{
    // The caption gets 8 px of air each side; in a tight label the band shrinks so that short
    // rules still frame the caption, but never so far that a rule would cut into the text.
    const auto text = (float) (int) std::ceil (textWidth);
    const auto band = std::min (text + 16.0f, width - 24.0f);
    const auto rule = (width - band) / 2.0f - 4.0f;
    const bool textClearsRules = text <= width - 2.0f * rule - 4.0f;
    return textClearsRules ? rule : 0.0f;
}

void SectionLabel::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    g.setFont (displayFont (std::min (height * 0.85f, 12.5f)));

    g.setColour (theme.textSecondary);
    g.drawText (text, juce::Rectangle<float> (width, height), juce::Justification::centred, true);

    const auto rule = ruleLength (width, compat::getStringWidth (g.getCurrentFont(), text));
    if (rule > 2.0f)
    {
        g.setColour (theme.panelStroke);
        g.fillRect (0.0f, height / 2.0f, rule, 1.0f);
        g.fillRect (width - rule, height / 2.0f, rule, 1.0f);
    }
}
} // namespace dara::gui

#pragma once

// A caption heading a group of controls, with a hairline rule on each side.

#include "dara_Theme.h"
#include "dara_Typography.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace dara::gui
{
class SectionLabel : public juce::Component
{
public:
    SectionLabel (const juce::String& text, const Theme& theme);

    void paint (juce::Graphics&) override;
    /** A group's name to a screen reader. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** The length of each rule for a component `width` wide and a caption `textWidth` wide;
        2 or less means no rules, as when the caption would not fit between them. */
    static float ruleLength (float width, float textWidth);

private:
    juce::String text;
    Theme theme;
};
} // namespace dara::gui

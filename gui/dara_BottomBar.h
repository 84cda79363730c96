#pragma once
// The strip along the foot of every editor: bypass (and delta) switches, the logo with the
// credit line, and one component of the plug-in's choice in the middle.

#include "dara_CachedLayer.h"
#include "dara_Toggle.h"
#include "dara_Theme.h"
#include "dara_Typography.h"

#include <dara_ProcessorBase.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace dara::gui
{
class BottomBar : public juce::Component
{
public:
    static inline const juce::String credit { "by Vorurada" };
    static inline const juce::String noLogoPrefix { "ridudoviv - " };

    BottomBar (core::ProcessorBase& processor, const Theme& theme);

    /** Shows `component` (not owned; it must outlive the bar) centred, `width` wide; a width
        of 0 or less takes a quarter of the bar, at most 130. */
    void setCentreComponent (juce::Component* component, int width);

    void paint (juce::Graphics&) override;
    void resized() override;

    bool hasDeltaToggle() const noexcept { return deltaToggle != nullptr; }

    /** The line next to the logo for `available` pixels: the credit with the version, else
        the credit alone, else the version; prefixed with the company's name when no logo is
        drawn before it. */
    static juce::String creditLine (const juce::Font& font, float available, const juce::String& version, bool withLogo);

private:
    int switchesRight() const noexcept { return deltaToggle != nullptr ? 90 : 54; }
    float paintLogo (juce::Graphics&, int x);
    void paintBackdrop (juce::Graphics&);

    core::ProcessorBase& processor;
    Theme theme;
    std::unique_ptr<RoundToggle> bypassToggle;
    std::unique_ptr<RoundToggle> deltaToggle;
    juce::Component* centreComponent = nullptr;
    int centreWidth = 0;
    CachedLayer backdrop; // everything but the children: fill, rule, logo and credit line

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};
} // namespace dara::gui

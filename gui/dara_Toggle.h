#pragma once

// Switches for boolean parameters: a pill with text, and a round icon button. A click, or
// Space or Return while focused, is one undoable host gesture; host changes show at once.
// A screen reader meets a toggle button named after the parameter that says on or off.

#include "dara_FocusRing.h"
#include "dara_ParameterBinding.h"
#include "dara_Shadows.h"
#include "dara_TooltipLayer.h"
#include "dara_Theme.h"
#include "dara_Typography.h"

#include <dara_StateManager.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace dara::gui
{
/** A pill with text, painted by the look and feel; free-standing when the parameter is missing. */
class Toggle : public juce::ToggleButton
{
public:
    Toggle (core::StateManager& state, const juce::String& parameterID, const juce::String& text,
            const juce::String& tooltip);

    /** Catches up with the parameter first, which the host may have moved since the pill
        last looked, so the click toggles what the user sees. */
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    std::unique_ptr<ButtonBinding> attachment;
};

/** A round button with a power or delta icon; disabled when the parameter is missing. The
    mouse switches it on release inside; Space, Return and a screen reader press it. */
class RoundToggle : public juce::Button,
                    public FocusRing::Outline
{
public:
    enum Icon { Power = 0, Delta = 1 };

    RoundToggle (core::StateManager& state, const juce::String& parameterID, Icon icon, const Theme& theme,
                 const juce::String& tooltip);

    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    FocusRing::Shape getFocusShape() const override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool isOn() const noexcept { return on; }

    /** The button's circle in a component of the given size: as large as fits, less 1 px of
        air each side, centred. */
    static juce::Rectangle<float> circleFor (int width, int height);

    /** The square the icon is drawn into: the middle 40 % of the circle. */
    static juce::Rectangle<float> iconBoxFor (juce::Rectangle<float> circle);

protected:
    void clicked() override;

private:
    class Accessibility;

    void paintIcon (juce::Graphics&, juce::Rectangle<float> box) const;

    Theme theme;
    Icon icon;
    shadows::DropShadow shadow;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<ParameterBinding> attachment;
    bool on = false;
};
} // namespace dara::gui

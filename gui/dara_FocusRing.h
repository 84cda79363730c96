#pragma once

// The ring around the control that has the keyboard focus, drawn over the editor in the
// theme's accent. The editor shows it while the keyboard is in use and hides it as soon as
// the mouse is, so a click never leaves a ring behind.

#include "dara_Theme.h"
#include "dara_Typography.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace dara::gui
{
class FocusRing : public juce::Component
{
public:
    /** A rounded rectangle in a control's own coordinates; a circle is a square whose
        corners are half its side. */
    struct Shape
    {
        juce::Rectangle<float> area;
        float cornerSize = 0.0f;
    };

    /** A control whose ring does not follow its bounds says where it runs (a knob's cap, a
        round button). */
    class Outline
    {
    public:
        virtual ~Outline() = default;
        virtual Shape getFocusShape() const = 0;
    };

    static constexpr float gap = 3.0f;
    static constexpr float thickness = 2.0f;

    explicit FocusRing (const Theme& theme);

    /** Rings `control` (anywhere below the ring's parent), or hides the ring for nullptr. */
    void follow (juce::Component* control);
    juce::Component* getTarget() const noexcept { return target.getComponent(); }

    /** Where a control's ring runs without an Outline of its own: its bounds, with the
        rounded ends of the editor's pills, never rounder than a panel's corners. */
    static Shape defaultShape (const juce::Component& control, const Theme& theme);

    void paint (juce::Graphics&) override;

private:
    Theme theme;
    Shape ring; // in this component's coordinates
    juce::Component::SafePointer<juce::Component> target;
};
} // namespace dara::gui

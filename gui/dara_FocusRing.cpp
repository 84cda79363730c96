/*
 * Outlines one control with a rounded rectangle in the theme's accent, drawn by a component that
 * sits on top of its siblings. follow() takes the control's shape, either from its own Outline or
 * from defaultShape(), maps it into the parent's coordinates and widens it by gap. It then sizes
 * the ring to that area plus room for the stroke and stores the shape in its own coordinates for
 * paint(). The ring ignores mouse clicks and stays out of accessibility. The target is held
 * through a SafePointer, so getTarget() reads null once the control is deleted.
 */
#include "dara_FocusRing.h"

#include <algorithm>
#include <cmath>

namespace dara::gui
{
FocusRing::FocusRing (const Theme& t) : theme (t)
{
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
    // Above everything the editor shows, the preset panel included when it is brought forward.
    setAlwaysOnTop (true);
}

FocusRing::Shape FocusRing::defaultShape (const juce::Component& control, const Theme& t)
{
    const auto area = control.getLocalBounds().toFloat();
    // The corner is half the shorter side, capped at the theme's radiusLarge; a 100 by 24 pill
    // gets 12 unless radiusLarge is smaller.
    return { area, std::min (std::min (area.getWidth(), area.getHeight()) / 2.0f, t.radiusLarge) };
}

void FocusRing::follow (juce::Component* control)
{
    auto* parent = getParentComponent();
    // A control outside the parent's tree could not be mapped into the parent's area, so the ring
    // hides instead.
    if (control == nullptr || parent == nullptr || ! parent->isParentOf (control))
    {
        target = nullptr;
        setVisible (false);
        return;
    }

    target = control;
    const auto* outline = dynamic_cast<const Outline*> (control);
    const auto shape = outline != nullptr ? outline->getFocusShape() : defaultShape (*control, theme);

    // The parent is scaled as a whole; the controls below it are not transformed.
    const auto area = parent->getLocalArea (control, shape.area).expanded (gap);
    // With thickness 2 the margin is 3 px, so the whole stroke fits inside the bounds; corners
    // grow by gap to keep the ring concentric with the control.
    const auto margin = std::ceil (thickness) + 1.0f;
    const auto bounds = area.expanded (margin).getSmallestIntegerContainer();
    ring = { area.translated ((float) -bounds.getX(), (float) -bounds.getY()), shape.cornerSize + gap };

    setBounds (bounds);
    setVisible (true);
    repaint();
}

void FocusRing::paint (juce::Graphics& g)
{
    g.setColour (theme.accent);
    // The corner is clamped again to half the ring's shorter side, so a small ring cannot ask for
    // corners larger than it can draw.
    g.drawRoundedRectangle (ring.area, std::min (ring.cornerSize, std::min (ring.area.getWidth(), ring.area.getHeight()) / 2.0f),
                            thickness);
}
} // namespace dara::gui

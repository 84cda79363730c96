/*
 * Two switches bound to boolean parameters. Toggle leaves drawing and toggling to
 * juce::ToggleButton plus a ButtonBinding, and refreshes that binding before each mouse or key
 * click. RoundToggle keeps its own `on` flag, which only the ParameterBinding callback sets. Every
 * way of pressing it (mouse release inside, a press key, a screen reader's press or toggle) goes
 * through clicked(), which flips the parameter as one gesture. circleFor and iconBoxFor give the
 * one geometry that painting and the focus ring share, and both classes store their tooltip under
 * tooltipProperty for the TooltipLayer.
 */
#include "dara_Toggle.h"

#include "dara_Accessibility.h"

#include <algorithm>

namespace dara::gui
{
namespace
{
void storeTooltip (juce::Component& component, const juce::String& tooltip)
{
    // An empty tooltip sets nothing: no tooltipProperty entry and no help text.
    if (tooltip.isNotEmpty())
    {
        component.getProperties().set (tooltipProperty, tooltip);
        component.setHelpText (tooltip);
    }
}

// What a screen reader calls a switch: the parameter's own name ("Listen", "Bypass").
void nameAfter (juce::Component& component, const juce::RangedAudioParameter* parameter)
{
    // A missing parameter leaves the title unset; the name is cut to 64 characters.
    if (parameter != nullptr)
        component.setTitle (parameter->getName (64));
}
} // namespace

Toggle::Toggle (core::StateManager& stateToUse, const juce::String& parameterID, const juce::String& text,
                const juce::String& tooltip)
    : juce::ToggleButton (text)
{
    // Without the parameter no binding is made, and the pill works as a plain ToggleButton whose
    // clicks reach no parameter.
    auto* p = stateToUse.getValueTreeState().getParameter (parameterID);
    if (p != nullptr)
        attachment = std::make_unique<ButtonBinding> (stateToUse, *p, *this);

    nameAfter (*this, p);
    storeTooltip (*this, tooltip);
    setTooltip (tooltip); // JUCE's button tells a screen reader its tooltip as the help
}

bool Toggle::keyPressed (const juce::KeyPress& key)
{
    // Returning false for a disabled button or any other key lets the key travel on to the
    // parents.
    if (! isEnabled() || ! ButtonKeys::isPress (key))
        return false;

    // The refresh comes before triggerClick so the click toggles the parameter's current state, as
    // mouseDown does.
    if (attachment != nullptr)
        attachment->refresh();
    triggerClick();
    return true;
}

void Toggle::mouseDown (const juce::MouseEvent& e)
{
    if (attachment != nullptr)
        attachment->refresh();
    juce::ToggleButton::mouseDown (e);
}

// The shadow is built from the `theme` member, not `t`; this works because `theme` is declared
// before `shadow`, so reordering those members would read an unbuilt Theme.
RoundToggle::RoundToggle (core::StateManager& state, const juce::String& parameterID, Icon iconToDraw,
                          const Theme& t, const juce::String& tooltip)
    : juce::Button (parameterID), theme (t), icon (iconToDraw), shadow (makeDropShadow (theme.shadowControl))
{
    // It says on or off to a screen reader; what it shows follows the parameter alone.
    setToggleable (true);
    // When the parameter is missing, `parameter` stays null, so clicked() does nothing and `on`
    // stays false forever.
    if (state.getValueTreeState().getParameter (parameterID) == nullptr)
    {
        setEnabled (false);
    }
    else
    {
        parameter = state.getParameter (parameterID);
        attachment = std::make_unique<ParameterBinding> (state, *parameter, [this] (float value)
        {
            // Anything above 0.5 counts as on. The toggle state is mirrored without notification,
            // so Button listeners are not called back from a parameter change.
            on = value > 0.5f;
            setToggleState (on, juce::dontSendNotification);
            repaint();
        });
        // The first update sets `on` from the parameter before the first paint.
        attachment->sendInitialUpdate();
    }

    nameAfter (*this, parameter);
    storeTooltip (*this, tooltip);
}

void RoundToggle::mouseUp (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();
    // mouseDown and mouseDrag are empty overrides, so Button's own click handling never runs; only
    // this check switches. A release at x == getWidth() is already outside and changes nothing.
    const bool inside = p.x >= 0 && p.x < getWidth() && p.y >= 0 && p.y < getHeight();
    if (inside)
        clicked();
}

// Worked case: a value of 0.7 writes 0, and 0.2 writes 1, each as one complete gesture. `on` is
// not touched here; it changes when the binding reports the new value.
void RoundToggle::clicked()
{
    // From the parameter's value of now: the host may have switched it since the last look.
    if (parameter != nullptr && attachment != nullptr && isEnabled())
        attachment->setValueAsCompleteGesture (parameter->getValue() > 0.5f ? 0.0f : 1.0f);
}

bool RoundToggle::keyPressed (const juce::KeyPress& key)
{
    // The same key rule as Toggle: disabled buttons and other keys pass the event on.
    if (! isEnabled() || ! ButtonKeys::isPress (key))
        return false;

    clicked();
    return true;
}

/** A toggle button that says on or off; pressing or toggling it is a click. */
class RoundToggle::Accessibility : public juce::AccessibilityHandler
{
public:
    // Both actions call clicked(), so a screen reader's press and toggle flip the parameter just
    // as a mouse click does.
    explicit Accessibility (RoundToggle& t)
        : juce::AccessibilityHandler (t, juce::AccessibilityRole::toggleButton,
                                      juce::AccessibilityActions()
                                          .addAction (juce::AccessibilityActionType::press, [&t] { t.clicked(); })
                                          .addAction (juce::AccessibilityActionType::toggle, [&t] { t.clicked(); }),
                                      Interfaces { std::make_unique<OnOff> (t) }),
          toggle (t)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // The state is always checkable; it is marked checked only while `on` is set.
        const auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
        return toggle.isOn() ? state.withChecked() : state;
    }

private:
    // A read-only value text, "On" or "Off", read from `on`; setValueAsString ignores whatever it
    // is given.
    class OnOff : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit OnOff (const RoundToggle& t) : toggle (t) {}
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return toggle.isOn() ? "On" : "Off"; }
        void setValueAsString (const juce::String&) override {}

    private:
        const RoundToggle& toggle;
    };

    const RoundToggle& toggle;
};

std::unique_ptr<juce::AccessibilityHandler> RoundToggle::createAccessibilityHandler()
{
    return std::make_unique<Accessibility> (*this);
}

FocusRing::Shape RoundToggle::getFocusShape() const
{
    const auto circle = circleFor (getWidth(), getHeight());
    // The same circle as paintButton, with a corner radius of half its width, so the ring is round
    // and hugs the disc.
    return { circle, circle.getWidth() / 2.0f };
}

juce::Rectangle<float> RoundToggle::circleFor (int width, int height)
{
    // Example: 40 × 30 gives e = 28 and a circle at (6, 1, 28, 28); sizes under 2 px give an empty
    // circle.
    const auto e = std::max ((float) std::min (width, height) - 2.0f, 0.0f);
    return { ((float) width - e) / 2.0f, ((float) height - e) / 2.0f, e, e };
}

juce::Rectangle<float> RoundToggle::iconBoxFor (juce::Rectangle<float> circle)
{
    const auto e = circle.getWidth();
    // 30 % inset on each side leaves 40 %: a 28 px circle gives an inset of 8.4 and an 11.2 px
    // box.
    const auto inset = 0.3f * e;
    const auto l = std::max (e - 2.0f * inset, 0.0f);
    return { circle.getX() + inset, circle.getY() + inset, l, l };
}

void RoundToggle::paintButton (juce::Graphics& g, bool, bool)
{
    const auto circle = circleFor (getWidth(), getHeight());
    const auto e = circle.getWidth();

    juce::Path disc;
    disc.addEllipse (circle);
    // The shadow is rendered before the fill, so the disc is painted over it.
    shadow.render (g, disc);

    if (on)
    {
        // When on, the power icon's disc is filled with textPrimary and the delta icon's disc with
        // the accent.
        g.setColour (icon == Power ? theme.textPrimary : theme.accent);
        g.fillPath (disc);
    }
    else
    {
        g.setColour (theme.surface);
        g.fillPath (disc);
        const auto rim = std::max (e - 1.0f, 0.0f);
        g.setColour (isMouseOver() ? theme.textSecondary : theme.outline);
        // The rim is 1 px smaller and offset by 0.5 px, so its 1.2 px stroke stays inside the
        // circle's bounds; hovering lightens it.
        g.drawEllipse ({ circle.getX() + 0.5f, circle.getY() + 0.5f, rim, rim }, 1.2f);
    }

    paintIcon (g, iconBoxFor (circle));
}

void RoundToggle::paintIcon (juce::Graphics& g, juce::Rectangle<float> box) const
{
    const auto l = box.getWidth();
    const auto x1 = box.getX();
    const auto y1 = box.getY();
    const auto cx = x1 + l / 2.0f;
    const auto cy = y1 + l / 2.0f;

    g.setColour (on ? theme.onAccent : theme.textSecondary);

    juce::Path glyph;
    if (icon == Power)
    {
        // The arc's radius is half the box, so it reaches the box edges; the stem starts 1 px
        // above the box and ends 1 px above the centre.
        glyph.addCentredArc (cx, cy, l / 2.0f, l / 2.0f, 0.0f, 0.6f, 5.683185f, true);
        g.strokePath (glyph, roundStroke (1.8f));
        g.drawLine (cx, y1 - 1.0f, cx, cy - 1.0f, 1.8f);
    }
    else
    {
        // Apex at the top centre of the box, base along its bottom edge.
        glyph.startNewSubPath (cx, y1);
        glyph.lineTo (x1 + l, y1 + l);
        glyph.lineTo (x1, y1 + l);
        glyph.closeSubPath();
        g.strokePath (glyph, roundStroke (1.6f));
    }
}
} // namespace dara::gui

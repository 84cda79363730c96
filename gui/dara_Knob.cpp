/*
 * Implements the knob. An invisible SilentSlider takes mouse, wheel and keys and reports to the
 * knob, which is set as its owner. A SliderBinding ties that slider to the parameter; mouse
 * presses and key runs go through it. The knob paints the caption, a cap image cached per display
 * scale, and the arcs and pointer. Screen readers reach the same parameter through
 * SliderAccessibility. resized() and changes in pixel scale make paint() rebuild the cap image
 * before it is drawn.
 */
#include "dara_Knob.h"

#include "dara_TooltipLayer.h"

#include <algorithm>
#include <cmath>

namespace dara::gui
{
namespace
{
// Builds an open path along a circle of `radius`, with angles in radians clockwise from 12
// o'clock, as JUCE measures them. The final `true` starts a new sub-path, so the arc is not joined
// to anything.
juce::Path centredArc (juce::Point<float> centre, float radius, juce::Range<float> angles)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, angles.getStart(), angles.getEnd(), true);
    return arc;
}
} // namespace

//==============================================================================
/** A slider whose value is the parameter's, shown and typed as the chip shows and reads it;
    every change a screen reader makes is a gesture and an undo step of its own. */
class Knob::SliderAccessibility : public juce::AccessibilityHandler
{
public:
    // Exposes the slider with the slider role, and with the Value interface below as its only
    // interface.
    SliderAccessibility (SilentSlider& s, Knob& k)
        : juce::AccessibilityHandler (s, juce::AccessibilityRole::slider, {}, Interfaces { std::make_unique<Value> (k) })
    {
    }

private:
    class Value : public juce::AccessibilityValueInterface
    {
    public:
        explicit Value (Knob& k) : knob (k) {}

        // The knob has no parameter when its ID is unknown; the reader then sees a read-only
        // slider.
        bool isReadOnly() const override { return knob.parameter == nullptr; }

        double getCurrentValue() const override
        {
            // Reports the value in the parameter's own units, not 0..1, so that it matches the
            // range given by getRange().
            return knob.parameter != nullptr ? knob.parameter->convertFrom0to1 (knob.parameter->getValue()) : 0.0;
        }

        void setValue (double value) override
        {
            if (knob.parameter == nullptr)
                return;
            const auto& range = knob.parameter->getNormalisableRange();
            // Clamps the value to the range before applying it. For a range of 0..10, a request of
            // 12 becomes 10.
            knob.setValueAsCompleteGesture (juce::jlimit (range.start, range.end, (float) value));
        }

        juce::String getCurrentValueAsString() const override
        {
            return knob.parameter != nullptr ? knob.parameter->getCurrentValueAsText() : juce::String();
        }

        void setValueAsString (const juce::String& text) override
        {
            // The typed text is parsed as the chip reads it; text that does not parse leaves the
            // value unchanged.
            if (knob.parameter != nullptr)
                if (const auto value = readTypedValue (*knob.parameter, text))
                    knob.setValueAsCompleteGesture (*value);
        }

        AccessibleValueRange getRange() const override
        {
            if (knob.parameter == nullptr)
                return {};
            const auto& range = knob.parameter->getNormalisableRange();
            // The range's interval is passed on as the step.
            return { { range.start, range.end }, range.interval };
        }

    private:
        Knob& knob;
    };
};

Knob::SilentSlider::SilentSlider()
{
    setWantsKeyboardFocus (true);
}

void Knob::SilentSlider::mouseDown (const juce::MouseEvent& e)
{
    // Ends any run of key presses before the mouse takes over, as focusLost does. catchUp then
    // refreshes the binding, so the drag starts from the parameter's current value.
    if (knob != nullptr && knob->attachment != nullptr)
        knob->attachment->getBinding().endKeyRun();
    catchUp();
    juce::Slider::mouseDown (e);
}

bool Knob::SilentSlider::keyPressed (const juce::KeyPress& key)
{
    // Every key goes to the knob's handleKey; juce::Slider's own key handling is never called.
    // Returning false lets the key travel on.
    return knob != nullptr && knob->handleKey (key);
}

void Knob::SilentSlider::focusLost (FocusChangeType cause)
{
    // Moving on ends the run of key presses at once, so that Undo can take it back.
    if (knob != nullptr && knob->attachment != nullptr)
        knob->attachment->getBinding().endKeyRun();
    juce::Slider::focusLost (cause);
}

FocusRing::Shape Knob::SilentSlider::getFocusShape() const
{
    // The slider has no owner, so there is no cap to ring; the default shape is used.
    if (knob == nullptr)
        return FocusRing::defaultShape (*this, {});

    // Around the value arc, which runs 5 px outside the cap.
    const auto arc = knob->capSquare().translated ((float) -getX(), (float) -getY())
                         .expanded (5.0f + knob->theme.arcThickness / 2.0f);
    // A corner radius of half the width turns the square into a circle. With a 60 px cap and an
    // arc thickness of 4, the ring is 74 px across, with radius 37.
    return { arc, arc.getWidth() / 2.0f };
}

std::unique_ptr<juce::AccessibilityHandler> Knob::SilentSlider::createAccessibilityHandler()
{
    // A knob builds its slider with itself as the owner before anything can ask.
    jassert (knob != nullptr);
    return std::make_unique<SliderAccessibility> (*this, *knob);
}

//==============================================================================
Knob::Knob (core::StateManager& stateManager, const juce::String& parameterID, const juce::String& caption,
            const Theme& t, bool isBipolar, const juce::String& tooltip, Size capSize)
    : theme (t),
      label (caption),
      bipolar (isBipolar),
      size (capSize),
      keyShadow (makeDropShadow (theme.shadowKnob)),
      contactShadow (makeDropShadow (theme.shadowKnobContact)),
      innerHighlight (juce::Colours::white.withAlpha ((juce::uint8) 0x40), 3, { 0, 1 }),
      state (stateManager)
{
    // Set first, so every slider override and the accessibility handler can reach the knob.
    slider.knob = this;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    // For an unknown ID the knob stays disabled, with no parameter, binding or chip. The slider is
    // never added, so paint shows only the caption and the cap.
    if (state.getValueTreeState().getParameter (parameterID) == nullptr)
    {
        setEnabled (false);
        return;
    }

    parameter = state.getParameter (parameterID);
    attachment = std::make_unique<SliderBinding> (state, *parameter, slider);
    // Every touch first refreshes the binding, because the host may have moved the parameter since
    // the knob last looked.
    slider.beforeTouch = [this] { attachment->refresh(); };
    setUpSlider();
    chip = std::make_unique<ValueChip> (state, parameterID, theme, tooltip);
    // Return or Escape in the chip's text field hands the keys back to the knob.
    chip->onTextEntryClosed = [this] { if (slider.isShowing()) slider.grabKeyboardFocus(); };
    // The parameter name, cut to at most 64 characters, is what a screen reader announces.
    slider.setTitle (parameter->getName (64));

    if (tooltip.isNotEmpty())
    {
        // The tooltip is stored on both the knob and the slider, so whichever is under the pointer
        // carries it.
        getProperties().set (tooltipProperty, tooltip);
        slider.getProperties().set (tooltipProperty, tooltip);
        slider.setHelpText (tooltip);
    }

    addAndMakeVisible (slider);
    addAndMakeVisible (*chip);
}

Knob::~Knob()
{
    // Undoes the addMouseListener in setUpSlider. That listener is what lets hovering over the
    // slider light the knob.
    slider.removeMouseListener (this);
}

void Knob::setUpSlider()
{
    // The sweep runs from 3.93 to 8.64 rad, which is 270 degrees. The `true` stops a drag at
    // either end instead of wrapping round.
    slider.setRotaryParameters (sweepStart, sweepEnd, true);

    // The default value is clamped to 0..1 and converted to parameter units, because the slider
    // works in those units.
    const auto defaultValue = parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, parameter->getDefaultValue()));
    slider.setDoubleClickReturnValue (true, (double) defaultValue);

    // Shift swaps to velocity mode, which is the fine adjustment.
    slider.setVelocityModeParameters (0.12, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    // Plain drags are linear. Holding Shift switches to velocity mode only while it is held.
    slider.setVelocityBasedMode (false);
    // A vertical or horizontal drag of 170 px covers the whole range.
    slider.setMouseDragSensitivity (dragPixelsForFullRange);

    slider.onValueChange = [this] { repaint(); };
    slider.onDragStart = [this] // drags and double-click resets
    {
        dragging = true;
        repaint();
    };
    slider.onDragEnd = [this]
    {
        dragging = false;
        repaint();
    };

    // Only events on the slider itself are forwarded, not those on its children.
    slider.addMouseListener (this, false);
}

void Knob::setValueAsCompleteGesture (float value)
{
    // Closes any open key run first, so this gesture is an undo step of its own.
    attachment->getBinding().endKeyRun();
    attachment->getBinding().setValueAsCompleteGesture (value);
}

bool Knob::handleKey (const juce::KeyPress& key)
{
    if (parameter == nullptr)
        return false;

    // Shortcuts with Ctrl, Alt or Command belong to the host.
    const auto mods = key.getModifiers();
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    auto& binding = attachment->getBinding();
    const auto code = key.getKeyCode();

    // Return opens text entry in the chip. The chip's onTextEntryClosed hands focus back to the
    // slider.
    if (code == juce::KeyPress::returnKey)
    {
        binding.endKeyRun();
        chip->beginTextEntry();
        return true;
    }

    // The knob starts from the parameter's value of now, as under the mouse.
    if (! binding.isInKeyRun())
        binding.refresh();

    // Steps work in normalised units, so a fine step is 1% of travel whatever the range. From
    // 0.995, Up gives 1.005, which is clamped to 1.0 below.
    const auto now = parameter->getValue();
    float target = -1.0f;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)          target = now + fineKeyStep;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)    target = now - fineKeyStep;
    else if (code == juce::KeyPress::pageUpKey)                                     target = now + coarseKeyStep;
    else if (code == juce::KeyPress::pageDownKey)                                   target = now - coarseKeyStep;
    else if (code == juce::KeyPress::homeKey)                                       target = 0.0f;
    else if (code == juce::KeyPress::endKey)                                        target = 1.0f;
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        target = parameter->getDefaultValue();
    else
        return false;

    // The normalised target is clamped and converted to parameter units before it goes to the
    // binding.
    binding.setValueFromKey (parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, target)));
    return true;
}

float Knob::largestDiameter (Size capSize) noexcept
{
    switch (capSize)
    {
        case Size::Large:  return 78.0f;
        case Size::Medium: return 60.0f;
        case Size::Small:  break;
    }
    return 46.0f;
}

float Knob::valueAngle (float proportion) noexcept
{
    // Linear across the sweep. A proportion of 0.5 gives 3.927 + 0.5 × 4.712 = 6.283, which is
    // twelveOClock.
    return sweepStart + proportion * (sweepEnd - sweepStart);
}

juce::Range<float> Knob::valueArc (float proportion, bool isBipolar) noexcept
{
    // Taking the min and max makes the arc always run clockwise from its smaller angle. For a
    // bipolar knob at 0.25, the arc runs from 5.105 to 6.283, to the left of the top.
    const auto start = isBipolar ? twelveOClock : sweepStart;
    const auto angle = valueAngle (proportion);
    return { std::min (start, angle), std::max (start, angle) };
}

juce::Rectangle<float> Knob::capSquare() const noexcept
{
    const auto area = knobArea.toFloat();
    // The side is the knob area's smaller side less 14 px, capped by the size. A 90×80 area with a
    // Medium cap gives min(66, 60) = 60.
    const auto side = std::min (std::min (area.getWidth(), area.getHeight()) - 14.0f, largestDiameter (size));
    return { area.getCentreX() - side / 2.0f, area.getCentreY() - side / 2.0f, side, side };
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void Knob::resized()
{
    const auto width = getWidth();
    // The caption gets up to 15 px at the top, the chip row up to 20 px at the bottom, and the gap
    // up to 5 px. The knob gets the rest. A 120 px height gives a knob area of 105 − 20 − 5 = 80
    // px.
    const auto labelHeight = std::min (getHeight(), 15);
    labelArea = { 0, 0, width, labelHeight };

    const auto rest = getHeight() - labelHeight;
    const auto chipRowHeight = std::min (rest, 20);
    const auto chipRowTop = labelHeight + rest - chipRowHeight;
    const auto gap = std::min (rest - chipRowHeight, 5);

    knobArea = { 0, labelHeight, width, rest - chipRowHeight - gap };
    slider.setBounds (knobArea);

    if (chip != nullptr)
        chip->setBounds (juce::Rectangle<int> (0, chipRowTop, width, chipRowHeight)
                             .withSizeKeepingCentre (std::min (width, 64), 20));

    // Zero is below the lowest clamped scale of 0.25, so the next paint always rebuilds the cap
    // image.
    capScale = 0.0f;
}

void Knob::paint (juce::Graphics& g)
{
    g.setColour (theme.textSecondary);
    g.setFont (displayFont (13.0f));
    g.drawText (label, labelArea, juce::Justification::centred, true);

    // The cap image is rebuilt only when the physical scale moves by more than 0.01, for example
    // when the window moves to another display.
    const auto scale = juce::jlimit (0.25f, 8.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    if (std::abs (scale - capScale) > 0.01f)
    {
        capScale = scale;
        rebuildCapImage (scale);
    }

    paintCap (g);

    if (parameter != nullptr)
        paintArcs (g);
}

void Knob::paintCap (juce::Graphics& g) const
{
    if (! capImage.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The image holds scale × logical pixels plus a 20 px shadow margin on each side. It is shrunk
    // by 1/capScale and shifted up and left by the margin, so the shadow falls outside the knob
    // area.
    g.drawImageTransformed (capImage, juce::AffineTransform::scale (1.0f / capScale)
                                          .translated ((float) (knobArea.getX() - shadowMargin),
                                                       (float) (knobArea.getY() - shadowMargin)));
}

void Knob::paintArcs (juce::Graphics& g)
{
    const auto cap = capSquare();
    const auto s = cap.getWidth();
    const auto centre = cap.getCentre();
    // The arcs run 5 px outside the cap's rim.
    const auto radius = s / 2.0f + 5.0f;
    const auto proportion = (float) slider.valueToProportionOfLength (slider.getValue());
    const auto angle = valueAngle (proportion);
    const auto thickness = theme.arcThickness;
    // While the knob is hovered or dragged, a glow 2.4 times the arc's thickness is drawn under
    // the value arc, and the arc takes the accent colour.
    const bool lit = hovered || dragging;

    g.setColour (theme.controlTrack);
    g.strokePath (centredArc (centre, radius, { sweepStart, sweepEnd }), roundStroke (thickness));

    const auto valuePath = centredArc (centre, radius, valueArc (proportion, bipolar));
    if (lit)
    {
        g.setColour (theme.accentGlow);
        g.strokePath (valuePath, roundStroke (thickness * 2.4f));
    }
    g.setColour (lit ? theme.accent : theme.valueArc);
    g.strokePath (valuePath, roundStroke (thickness));

    // The dot is inset from the rim by 10% of the side, but at least 5 px. Its position uses sin
    // for x and −cos for y because angles run clockwise from 12. For s = 60, the dot sits 24 px
    // from the centre and is 5.1 px across.
    const auto distance = s / 2.0f - std::max (s * 0.1f, 5.0f);
    const auto diameter = std::max (s * 0.085f, 4.5f);
    const juce::Point<float> dot (centre.x + distance * std::sin (angle), centre.y - distance * std::cos (angle));
    g.setColour (theme.pointer);
    g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (dot));
}

void Knob::rebuildCapImage (float scale)
{
    const auto square = capSquare();
    const auto s = square.getWidth();
    // A cap under 8 px, or an empty knob area, leaves the image invalid, and paintCap then draws
    // nothing.
    if (s < 8.0f || knobArea.getWidth() < 1 || knobArea.getHeight() < 1)
    {
        capImage = {};
        return;
    }

    const auto margin = (float) shadowMargin;
    capImage = juce::Image (juce::Image::ARGB,
                            std::max (1, juce::roundToInt (((float) knobArea.getWidth() + 2.0f * margin) * scale)),
                            std::max (1, juce::roundToInt (((float) knobArea.getHeight() + 2.0f * margin) * scale)),
                            true);
    juce::Graphics g (capImage);
    // Translating before scaling lets drawing use logical pixels measured from the knob area's
    // corner, while the margin stays clear for the shadows.
    g.addTransform (juce::AffineTransform::translation (margin, margin).scaled (scale));

    // The cap in knob-area coordinates, matching the transform above.
    const auto cap = square.translated ((float) -knobArea.getX(), (float) -knobArea.getY());
    juce::Path capPath;
    capPath.addEllipse (cap);

    // Layers are drawn from the bottom up: the shadows, the gradient body, the rim, the inner
    // highlight, then a faint inner ring.
    keyShadow.render (g, capPath);
    contactShadow.render (g, capPath);

    g.setGradientFill (juce::ColourGradient (theme.knobTop, cap.getCentreX(), cap.getY(),
                                             theme.knobBottom, cap.getCentreX(), cap.getBottom(), false));
    g.fillPath (capPath);

    g.setColour (theme.knobRim);
    // The rim is inset by half its 1.5 px width, so the stroke stays inside the cap's edge.
    g.drawEllipse (cap.getX() + 0.75f, cap.getY() + 0.75f, std::max (s - 1.5f, 0.0f), std::max (s - 1.5f, 0.0f), 1.5f);

    innerHighlight.render (g, capPath);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1A));
    g.drawEllipse (cap.getX() + 2.0f, cap.getY() + 2.0f, std::max (s - 4.0f, 0.0f), std::max (s - 4.0f, 0.0f), 1.0f);
}
} // namespace dara::gui

/*
 * A value pill bound to one parameter; the binding's callback only repaints, and paint reads the
 * text from the parameter. The mouse handlers form a small sequence. mouseDown records the start
 * value, and mouseDrag turns into a host gesture past the threshold. mouseUp then either ends that
 * gesture or, after a plain click inside, opens a child TextEditor. commitEditor closes that
 * editor with a deferred delete and applies the typed value through readTypedValue. `active`
 * drives the accent outline while dragging.
 */
#include "dara_ValueChip.h"

#include <algorithm>

namespace dara::gui
{
ValueChip::ValueChip (core::StateManager& stateManager, const juce::String& parameterID, const Theme& t,
                      const juce::String& tooltip)
    : theme (t), shadow (makeDropShadow (theme.shadowControl)), state (stateManager)
{
    // Without the parameter, every mouse handler returns early and the chip shows an empty pill.
    if (state.getValueTreeState().getParameter (parameterID) == nullptr)
    {
        setEnabled (false);
    }
    else
    {
        parameter = state.getParameter (parameterID);
        attachment = std::make_unique<ParameterBinding> (state, *parameter, [this] (float) { repaint(); });
        attachment->sendInitialUpdate();
    }

    if (tooltip.isNotEmpty())
    {
        getProperties().set (tooltipProperty, tooltip);
        setHelpText (tooltip);
    }

    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
}

ValueChip::~ValueChip()
{
    // An editor still open at destruction must stop calling back into this chip.
    if (editor != nullptr)
        editor->removeListener (this);
}

void ValueChip::mouseDown (const juce::MouseEvent&)
{
    if (parameter == nullptr)
        return;

    // The start value is normalised; resetting `dragging` lets a fresh press end as a click.
    dragStartValue = parameter->getValue();
    dragging = false;
}

void ValueChip::mouseDrag (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return;

    // The rounded distance must exceed 3, so a drag starts at 4 px. The gesture begins once per
    // press.
    if (! dragging && juce::roundToInt (e.getDistanceFromDragStart()) > dragThresholdPixels)
    {
        dragging = active = true;
        attachment->beginGesture();
        repaint();
    }

    if (dragging)
    {
        // dy is measured from the press point, including the threshold pixels. Example: a start of
        // 0.5 dragged up 22 px gives 0.5 + 22/220 = 0.6; with shift held it moves only 22/900.
        const auto dy = juce::roundToInt (e.position.y - e.mouseDownPosition.y);
        const auto divisor = (float) (e.mods.isShiftDown() ? fineDragRangePixels : dragRangePixels);
        const auto normalised = juce::jlimit (0.0f, 1.0f, dragStartValue - (float) dy / divisor);
        // The result is clamped to 0–1 and converted back to a plain value before it is written.
        attachment->setValueAsPartOfGesture (parameter->convertFrom0to1 (normalised));
    }
}

void ValueChip::mouseUp (const juce::MouseEvent& e)
{
    if (parameter == nullptr)
        return;

    if (dragging)
    {
        // Returning here keeps a drag's release from opening the text entry.
        attachment->endGesture();
        active = false;
        repaint();
        return;
    }

    const auto p = e.position;
    const bool inside = p.x >= 0.0f && p.x < (float) getWidth() && p.y >= 0.0f && p.y < (float) getHeight();
    if (inside)
        showEditor();
}

void ValueChip::mouseDoubleClick (const juce::MouseEvent&)
{
    // The default is stored normalised, so it is converted to a plain value like the drag values.
    if (parameter != nullptr)
        attachment->setValueAsCompleteGesture (parameter->convertFrom0to1 (parameter->getDefaultValue()));
}

void ValueChip::paint (juce::Graphics& g)
{
    const auto w = std::max ((float) getWidth() - 2.0f, 0.0f);
    const auto h = std::max ((float) getHeight() - 2.0f, 0.0f);
    const juce::Rectangle<float> pillArea (1.0f, 1.0f, w, h);

    juce::Path pill;
    // A radius of half the height makes the ends semicircles.
    pill.addRoundedRectangle (pillArea, h / 2.0f);
    shadow.render (g, pill);
    g.setColour (theme.surface);
    g.fillPath (pill);

    const juce::Rectangle<float> outlineArea (1.5f, 1.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f));
    g.setColour (active ? theme.accent : theme.outline);
    g.drawRoundedRectangle (outlineArea, h / 2.0f, active ? 1.4f : 1.0f);

    // While the editor is open, the value text is left to the editor so it is not drawn twice.
    if (editor == nullptr && parameter != nullptr)
    {
        g.setColour (theme.textPrimary);
        // Text at 68 % of the pill's height, capped at 13.5: an 18 px pill gives 12.24.
        g.setFont (bodyFont (std::min (h * 0.68f, 13.5f)));
        g.drawText (parameter->getCurrentValueAsText(), pillArea, juce::Justification::centred, true);
    }
}

juce::Rectangle<int> ValueChip::editorBounds() const
{
    return { 2, 2, std::max (getWidth() - 4, 0), std::max (getHeight() - 4, 0) };
}

void ValueChip::resized()
{
    if (editor != nullptr)
        editor->setBounds (editorBounds());
}

void ValueChip::beginTextEntry()
{
    // Guards against opening a second editor over the first; showEditor itself assumes a
    // parameter.
    if (parameter != nullptr && editor == nullptr)
        showEditor();
}

std::unique_ptr<juce::AccessibilityHandler> ValueChip::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

void ValueChip::showEditor()
{
    editor = std::make_unique<juce::TextEditor>();

    // A child first, so the text takes its colours from the editor's look and feel.
    addAndMakeVisible (*editor);
    editor->setJustification (juce::Justification::centred);
    editor->setFont (bodyFont (12.0f));
    // false: setting the starting text sends no change message.
    editor->setText (parameter->getCurrentValueAsText(), false);
    editor->setSelectAllWhenFocused (true);
    editor->setTitle (parameter->getName (64));
    editor->setHelpText (getHelpText());
    // The listener is added before the focus grab, so the chip hears a later loss of focus.
    editor->addListener (this);
    editor->setBounds (editorBounds());
    editor->grabKeyboardFocus();
    repaint();
}

void ValueChip::textEditorReturnKeyPressed (juce::TextEditor&)
{
    commitEditor (true);
    if (onTextEntryClosed)
        onTextEntryClosed();
}

void ValueChip::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    commitEditor (false);
    if (onTextEntryClosed)
        onTextEntryClosed();
}

// Losing the focus applies the text but does not call onTextEntryClosed.
void ValueChip::textEditorFocusLost (juce::TextEditor&) { commitEditor (true); }

void ValueChip::commitEditor (bool apply)
{
    if (editor == nullptr)
        return;

    const auto text = editor->getText();
    // The listener is removed first, so no focus loss during teardown commits a second time.
    editor->removeListener (this);

    // The editor is still inside its own key or focus callback, so it may only go once the
    // message loop comes round again.
    auto* closing = editor.release();
    // After release, `editor` is null, so isEditing() is false and paint shows the value again at
    // once.
    juce::MessageManager::callAsync ([closing] { delete closing; });

    if (apply && parameter != nullptr)
        if (const auto value = readTypedValue (*parameter, text))
            attachment->setValueAsCompleteGesture (*value);

    repaint();
}
} // namespace dara::gui

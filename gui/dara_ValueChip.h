#pragma once

// A small pill showing a parameter's value as text. Drag it vertically to change the value,
// double-click it to reset, or click it to type a value. Every change goes through the
// parameter's own range and text functions as a proper host gesture.

#include "dara_ParameterBinding.h"
#include "dara_Shadows.h"
#include "dara_TooltipLayer.h"
#include "dara_Theme.h"
#include "dara_Typography.h"

#include <dara_StateManager.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace dara::gui
{
class ValueChip : public juce::Component,
                  public juce::TextEditor::Listener
{
public:
    ValueChip (core::StateManager& state, const juce::String& parameterID, const Theme& theme,
               const juce::String& tooltip);
    ~ValueChip() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    /** Pixels of vertical drag that cover the whole range, normally and with shift held. */
    static constexpr int dragRangePixels = 220;
    static constexpr int fineDragRangePixels = 900;
    /** A press must move further than this before it counts as a drag rather than a click. */
    static constexpr int dragThresholdPixels = 3;

    /** Opens the text entry, as a click does; Return takes the typed value, Escape keeps the
        old one. */
    void beginTextEntry();
    /** Called when Return or Escape closed the text entry (not when it lost the focus). */
    std::function<void()> onTextEntryClosed;

    /** A screen reader meets the knob's slider, which has the same value and text entry:
        the chip itself stays out of the accessibility tree (its text field, while open, in it). */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool isEditing() const noexcept { return editor != nullptr; }
    bool isDragActive() const noexcept { return active; }
    juce::TextEditor* getTextEditor() const noexcept { return editor.get(); }

private:
    void showEditor();
    void commitEditor (bool apply);
    juce::Rectangle<int> editorBounds() const;

    Theme theme;
    shadows::DropShadow shadow;
    core::StateManager& state;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<ParameterBinding> attachment;
    std::unique_ptr<juce::TextEditor> editor;
    float dragStartValue = 0.0f;
    bool dragging = false;
    bool active = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueChip)
};
} // namespace dara::gui

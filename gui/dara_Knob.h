#pragma once

// The rotary control for one continuous parameter: a caption, a dark cap with a value arc and a
// pointer dot, and a value chip underneath. An invisible slider takes the mouse and talks to the
// parameter; the knob draws everything, the cap from an image rendered once per display scale.

#include "dara_FocusRing.h"
#include "dara_ParameterBinding.h"
#include "dara_Shadows.h"
#include "dara_Theme.h"
#include "dara_Typography.h"
#include "dara_ValueChip.h"

#include <dara_StateManager.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace dara::gui
{
class Knob : public juce::Component
{
public:
    /** Caps the diameter of the cap: 78, 60 and 46 px. */
    enum class Size { Large = 0, Medium = 1, Small = 2 };

    /** Takes the mouse, wheel, keys and host gestures for the knob, and is what a screen
        reader meets: a slider named after the parameter whose value is the chip's text. The
        knob paints on its behalf. Before each touch it catches up with the parameter, which
        the host may have moved since the knob last looked. */
    class SilentSlider : public juce::Slider,
                         public FocusRing::Outline
    {
    public:
        SilentSlider();

        void paint (juce::Graphics&) override {}
        void mouseDown (const juce::MouseEvent& e) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusLost (FocusChangeType) override;
        FocusRing::Shape getFocusShape() const override;
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        void mouseDoubleClick (const juce::MouseEvent& e) override { catchUp(); juce::Slider::mouseDoubleClick (e); }
        void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override
        {
            catchUp();
            juce::Slider::mouseWheelMove (e, wheel);
        }

        std::function<void()> beforeTouch;
        Knob* knob = nullptr;

    private:
        void catchUp() { if (beforeTouch) beforeTouch(); }
    };

    /** Keys on a focused knob move it by these parts of its travel: the arrows a fine step,
        Page Up and Page Down a coarse one. */
    static constexpr float fineKeyStep = 0.01f;
    static constexpr float coarseKeyStep = 0.1f;

    static constexpr float sweepStart = 3.926991f; // 7:30 o'clock, radians clockwise from 12
    static constexpr float sweepEnd = 8.639380f;   // 4:30 o'clock
    static constexpr float twelveOClock = 6.283185f;
    static constexpr int dragPixelsForFullRange = 170;
    static constexpr int shadowMargin = 20;

    Knob (core::StateManager& state, const juce::String& parameterID, const juce::String& label,
          const Theme& theme, bool bipolar, const juce::String& tooltip, Size size);
    ~Knob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    static float largestDiameter (Size size) noexcept;

    /** The pointer's angle for a value at `proportion` of the slider's length. */
    static float valueAngle (float proportion) noexcept;

    /** Where the value arc runs, from its smaller to its larger angle: from the start of the
        sweep, or from 12 o'clock for a bipolar knob. */
    static juce::Range<float> valueArc (float proportion, bool bipolar) noexcept;

    juce::Rectangle<int> getLabelArea() const noexcept { return labelArea; }
    juce::Rectangle<int> getKnobArea() const noexcept { return knobArea; }

    /** The cap's square, centred in the knob area; its side may be below zero when the area is tiny. */
    juce::Rectangle<float> capSquare() const noexcept;

    const juce::Image& getCapImage() const noexcept { return capImage; }
    float getCapScale() const noexcept { return capScale; }

    /** What a key does on the focused knob; false for keys that mean nothing to it, which go
        on to the host. */
    bool handleKey (const juce::KeyPress&);

    ValueChip* getChip() const noexcept { return chip.get(); }
    juce::RangedAudioParameter* getParameter() const noexcept { return parameter; }

private:
    class SliderAccessibility;

    void setUpSlider();
    void setValueAsCompleteGesture (float value);
    void rebuildCapImage (float scale);
    void paintCap (juce::Graphics&) const;
    void paintArcs (juce::Graphics&);

    SilentSlider slider;
    Theme theme;
    juce::String label;
    bool bipolar;
    bool hovered = false;
    bool dragging = false;
    Size size;
    shadows::DropShadow keyShadow;
    shadows::DropShadow contactShadow;
    shadows::InnerShadow innerHighlight;
    core::StateManager& state;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<SliderBinding> attachment;
    std::unique_ptr<ValueChip> chip;
    juce::Rectangle<int> labelArea, knobArea;
    juce::Image capImage;
    float capScale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace dara::gui

#pragma once

// How a control follows its parameter and changes it. The control never listens to the
// parameter: hosts automate from their audio thread, and a listener would answer there,
// posting a message for every automated value. Instead the editor's one refresh timer looks
// at every bound parameter's value and shows what moved. The control's own changes go to the
// host as gestures and become steps of the user's undo history.

#include "dara_RefreshTimer.h"

#include <dara_StateManager.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

namespace dara::gui
{
/** What a value typed by the user (into a chip, or through a screen reader) sets the
    parameter to, in its own units, clamped to its range; nothing for text that holds no
    number and is none of the parameter's own words (such as a frequency's "off"). */
std::optional<float> readTypedValue (const juce::RangedAudioParameter& parameter, const juce::String& text);

class ParameterBinding : private RefreshTimer::Client
{
public:
    /** `showValue` receives the parameter's value in its own units whenever it moved. */
    ParameterBinding (core::StateManager& state, juce::RangedAudioParameter& parameter,
                      std::function<void (float)> showValue);
    ~ParameterBinding() override;

    /** Shows the current value now, moved or not. */
    void sendInitialUpdate();

    /** A press that drags: one host gesture and one undo step from begin to end. */
    void beginGesture();
    void setValueAsPartOfGesture (float value);
    void endGesture();

    /** A click or a typed value: a gesture and an undo step of its own, when the value moves. */
    void setValueAsCompleteGesture (float value);

    /** A key press: the first of a run opens a gesture, as a press that drags does, and the
        run closes it (one undo step) once no key came for `keyRunPauseMs`, or at endKeyRun.
        Held keys repeat far faster than that, so holding one is a single edit. */
    void setValueFromKey (float value);
    void endKeyRun();
    bool isInKeyRun() const noexcept { return keyRun.isTimerRunning(); }
    static constexpr int keyRunPauseMs = 800;

    /** Shows the parameter's value if it moved since it was last shown. */
    void refresh();
    /** Every binding (and meter) of the process looks at its source now, instead of at the
        next tick. */
    static void refreshAll();

    juce::RangedAudioParameter& getParameter() const noexcept { return parameter; }

private:
    bool poll() override;
    void show (float normalisedValue);
    void setNormalisedValue (float normalisedValue);

    core::StateManager& state;
    juce::RangedAudioParameter& parameter;
    std::function<void (float)> showValue;
    float shownValue = -1.0f;
    bool inGesture = false;
    juce::SharedResourcePointer<RefreshTimer> refreshTimer;

    /** Runs only while a run of key presses is open. */
    struct KeyRunTimer : juce::Timer
    {
        void timerCallback() override { stopTimer(); if (onPause) onPause(); }
        std::function<void()> onPause;
    };
    KeyRunTimer keyRun;

    JUCE_DECLARE_NON_COPYABLE (ParameterBinding)
};

/** A slider bound to a parameter: its range, texts and double-click value come from the
    parameter, a drag is one gesture. */
class SliderBinding : private juce::Slider::Listener
{
public:
    SliderBinding (core::StateManager& state, juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~SliderBinding() override;

    /** Before the user touches the slider: it starts from the parameter's value of now. */
    void refresh() { binding.refresh(); }

    ParameterBinding& getBinding() noexcept { return binding; }

private:
    void setSliderValue (float value);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { binding.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { binding.endGesture(); }

    juce::Slider& slider;
    ParameterBinding binding;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (SliderBinding)
};

/** A toggle button bound to a switch parameter: a click is one gesture. */
class ButtonBinding : private juce::Button::Listener
{
public:
    ButtonBinding (core::StateManager& state, juce::RangedAudioParameter& parameter, juce::Button& button);
    ~ButtonBinding() override;

    /** Before the user presses the button: it toggles from the parameter's value of now. */
    void refresh() { binding.refresh(); }

private:
    void setButtonState (float value);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    ParameterBinding binding;
    bool ignoreCallbacks = false;

    JUCE_DECLARE_NON_COPYABLE (ButtonBinding)
};
} // namespace dara::gui

/*
 * Connects controls to parameters without parameter listeners. Each ParameterBinding is polled by
 * the shared refresh timer, and whenever the normalised value differs from the last one shown it
 * passes the value in the parameter's units to a callback. Edits travel the other way as host
 * change gestures bracketed by the state manager's user-edit calls, and key runs close their
 * gesture after a pause. SliderBinding and ButtonBinding adapt the JUCE listeners, and an
 * ignoreCallbacks flag keeps the binding's own updates from coming back as edits.
 */
#include "dara_ParameterBinding.h"

namespace dara::gui
{
std::optional<float> readTypedValue (const juce::RangedAudioParameter& parameter, const juce::String& text)
{
    // Signs and spaces are stripped only to test whether a number starts here: "-3.5 dB" and ".5"
    // count as numbers, while "." and "off" do not.
    const auto typed = text.trim();
    const auto magnitude = typed.trimCharactersAtStart ("+-").trimStart();
    const auto digitAt = [&magnitude] (int i) { return juce::CharacterFunctions::isDigit (magnitude[i]); };
    const bool number = digitAt (0) || (magnitude[0] == '.' && digitAt (1));

    const auto normalised = juce::jlimit (0.0f, 1.0f, parameter.getValueForText (typed));
    // Text that is not a number is accepted only when the parameter prints exactly that text,
    // ignoring case, for the value it parses to; empty text is always refused.
    if (! number && (typed.isEmpty() || ! parameter.getText (normalised, 0).equalsIgnoreCase (typed)))
        return std::nullopt;

    return parameter.convertFrom0to1 (normalised);
}

ParameterBinding::ParameterBinding (core::StateManager& stateManager, juce::RangedAudioParameter& p,
                                    std::function<void (float)> callback)
    : state (stateManager), parameter (p), showValue (std::move (callback))
{
    // When the key-run timer expires, the open gesture is closed.
    keyRun.onPause = [this] { endGesture(); };
    refreshTimer->add (*this);
}

ParameterBinding::~ParameterBinding()
{
    // Closes any open gesture, so every beginChangeGesture and beginUserEdit is matched by its
    // end.
    keyRun.stopTimer();
    if (inGesture)
        endGesture();
    refreshTimer->remove (*this);
}

void ParameterBinding::refreshAll()
{
    // SharedResourcePointer hands back the same timer instance every binding registered with, so
    // this polls all of them.
    juce::SharedResourcePointer<RefreshTimer>()->pollAll();
}

void ParameterBinding::sendInitialUpdate()
{
    // shownValue starts at -1, outside 0..1, so the first poll would also show the value; this
    // call does it at once.
    show (parameter.getValue());
}

void ParameterBinding::refresh()
{
    poll();
}

bool ParameterBinding::poll()
{
    const auto value = parameter.getValue();
    // An exact comparison, so any change at all is shown.
    if (value == shownValue)
        return false;
    show (value);
    return true;
}

void ParameterBinding::show (float normalisedValue)
{
    shownValue = normalisedValue;
    if (showValue != nullptr)
        showValue (parameter.convertFrom0to1 (normalisedValue));
}

void ParameterBinding::beginGesture()
{
    // A second begin is ignored, giving one gesture per press. The state manager is told first,
    // and endGesture undoes the two calls in reverse order.
    if (inGesture)
        return;

    inGesture = true;
    state.beginUserEdit (parameter);
    parameter.beginChangeGesture();
}

void ParameterBinding::endGesture()
{
    if (! inGesture)
        return;

    inGesture = false;
    parameter.endChangeGesture();
    state.endUserEdit();
}

void ParameterBinding::setValueAsPartOfGesture (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);
    // Opens no gesture of its own; the caller must already have begun one.
    if (parameter.getValue() != normalised)
        setNormalisedValue (normalised);
}

void ParameterBinding::setValueAsCompleteGesture (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);
    if (parameter.getValue() == normalised)
        return;

    beginGesture();
    setNormalisedValue (normalised);
    endGesture();
}

void ParameterBinding::setValueFromKey (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);
    // A running timer is what marks an open key run.
    if (! keyRun.isTimerRunning())
    {
        // A press that moves nothing (already at the end) opens no gesture.
        if (parameter.getValue() == normalised)
            return;
        beginGesture();
    }

    // Each press restarts the 800 ms pause, so the run stays open while presses keep coming.
    keyRun.startTimer (keyRunPauseMs);
    setValueAsPartOfGesture (value);
}

void ParameterBinding::endKeyRun()
{
    if (! keyRun.isTimerRunning())
        return;

    keyRun.stopTimer();
    endGesture();
}

void ParameterBinding::setNormalisedValue (float normalisedValue)
{
    parameter.setValueNotifyingHost (normalisedValue);
    // The control shows the value the parameter took (snapped to its steps) at once.
    show (parameter.getValue());
}

//==============================================================================
namespace
{
// The slider works on the parameter's own range, skew and steps.
juce::NormalisableRange<double> sliderRangeFor (const juce::RangedAudioParameter& parameter)
{
    // Each lambda patches a copy of the parameter's range with the start and end the slider
    // passes, so the slider maps values through the parameter's own conversion and snapping, even
    // for custom mappings.
    auto range = parameter.getNormalisableRange();

    auto from0to1 = [range] (double start, double end, double normalised) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertFrom0to1 ((float) normalised);
    };
    auto to0to1 = [range] (double start, double end, double mapped) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.convertTo0to1 ((float) mapped);
    };
    auto snap = [range] (double start, double end, double mapped) mutable
    {
        range.start = (float) start;
        range.end = (float) end;
        return (double) range.snapToLegalValue ((float) mapped);
    };

    juce::NormalisableRange<double> sliderRange { (double) range.start, (double) range.end,
                                                  std::move (from0to1), std::move (to0to1), std::move (snap) };
    // Copied so that the slider's own interval and skew settings match the parameter.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    return sliderRange;
}
} // namespace

SliderBinding::SliderBinding (core::StateManager& state, juce::RangedAudioParameter& parameter, juce::Slider& s)
    : slider (s), binding (state, parameter, [this] (float value) { setSliderValue (value); })
{
    auto* p = &parameter;
    // The slider's text conversions go through the parameter, which must outlive the slider's use
    // of these functions.
    slider.valueFromTextFunction = [p] (const juce::String& text) { return (double) p->convertFrom0to1 (p->getValueForText (text)); };
    slider.textFromValueFunction = [p] (double value) { return p->getText (p->convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));
    slider.setNormalisableRange (sliderRangeFor (parameter));

    // Sets the slider with ignoreCallbacks on, before the listener is attached, so nothing is sent
    // back.
    binding.sendInitialUpdate();
    slider.valueChanged();
    slider.addListener (this);
}

SliderBinding::~SliderBinding()
{
    slider.removeListener (this);
}

void SliderBinding::setSliderValue (float value)
{
    // ignoreCallbacks stays true only until this function returns, which covers the synchronous
    // notification from setValue.
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    slider.setValue (value, juce::sendNotificationSync);
}

void SliderBinding::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        binding.setValueAsPartOfGesture ((float) slider.getValue());
}

//==============================================================================
ButtonBinding::ButtonBinding (core::StateManager& state, juce::RangedAudioParameter& parameter, juce::Button& b)
    : button (b), binding (state, parameter, [this] (float value) { setButtonState (value); })
{
    binding.sendInitialUpdate();
    button.addListener (this);
}

ButtonBinding::~ButtonBinding()
{
    button.removeListener (this);
}

void ButtonBinding::setButtonState (float value)
{
    const juce::ScopedValueSetter<bool> ignoring (ignoreCallbacks, true);
    // A value of 0.5 or more turns the toggle on.
    button.setToggleState (value >= 0.5f, juce::sendNotificationSync);
}

void ButtonBinding::buttonClicked (juce::Button*)
{
    // A click sends 1 or 0 as a gesture of its own, and nothing when the parameter already holds
    // that value.
    if (! ignoreCallbacks)
        binding.setValueAsCompleteGesture (button.getToggleState() ? 1.0f : 0.0f);
}
} // namespace dara::gui

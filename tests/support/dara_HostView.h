#pragma once

// What a host sees of one parameter while a widget works it: gesture begins and ends, and
// value changes, as JUCE's plug-in wrappers pass them on.

#include <juce_audio_processors/juce_audio_processors.h>

namespace dara::test
{
struct HostView : juce::AudioProcessorParameter::Listener
{
    explicit HostView (juce::RangedAudioParameter& p) : parameter (p) { parameter.addListener (this); }
    ~HostView() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends)++; }

    juce::RangedAudioParameter& parameter;
    int begins = 0, ends = 0, changes = 0;
};
} // namespace dara::test

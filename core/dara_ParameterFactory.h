#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace dara::core
{

/** Makers for the framework's parameters, so that every frequency and every level control
    of every product has the same range shape, step and display text. A frequency's unit (Hz)
    and a level's (dB) are the parameters' labels only in an LV2 plug-in, whose hosts show a
    control's number beside the unit of its port. */
struct ParameterFactory
{
    /** A frequency in Hz, skewed so that the geometric mean of the range sits at mid-travel.
        minText, when not empty, is shown instead of a number at the bottom of the range. */
    static std::unique_ptr<juce::AudioParameterFloat> makeHz (const juce::String& id, int versionHint,
                                                              const juce::String& name,
                                                              float min, float max, float defaultValue,
                                                              const juce::String& minText);

    /** A level in dB on a linear scale, shown with one decimal place. */
    static std::unique_ptr<juce::AudioParameterFloat> makeDb (const juce::String& id, int versionHint,
                                                              const juce::String& name,
                                                              float min, float max, float defaultValue);

    /** An off / on switch, shown and read as JUCE's switches are ("On", "Off", "yes", "1"). */
    static std::unique_ptr<juce::AudioParameterBool> makeSwitch (const juce::String& id, int versionHint,
                                                                 const juce::String& name, bool defaultValue);

    /** The bypass switch every processor appends as its last parameter, and its ID. */
    static std::unique_ptr<juce::AudioParameterBool> makeBypass();
    static constexpr const char* bypassId = "bypass";

    /** The skew that puts sqrt (min * max) at the middle of the travel. */
    static float skewForGeometricCentre (float min, float max);

    static juce::String frequencyText (float value, float min, const juce::String& minText);
    static juce::String levelText (float value);

    /** Reads what frequencyText shows, and what users type: "6.0 kHz", "6k", "6000 Hz",
        "6000", or minText. Text that is not a number reads as 0, which the range clamps. */
    static float frequencyValue (const juce::String& text, float min, const juce::String& minText);
    /** Reads what levelText shows, and plain numbers. Text that is not a number reads as 0. */
    static float levelValue (const juce::String& text);
    /** "on", "yes", "true" and whole numbers other than 0 read as on, anything else as off. */
    static bool switchValue (const juce::String& text);
};

} // namespace dara::core

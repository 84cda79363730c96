#include "dara_ParameterFactory.h"

#include "dara_NumberText.h"

#include <cmath>

namespace dara::core
{

float ParameterFactory::skewForGeometricCentre (float min, float max)
{
    const float centre = std::sqrt (min * max);
    return std::log (0.5f) / std::log ((centre - min) / (max - min));
}

juce::String ParameterFactory::frequencyText (float value, float min, const juce::String& minText)
{
    if (minText.isNotEmpty() && value <= min + 0.05f)
        return minText;

    if (value < 1000.0f)
        return juce::String (static_cast<long long> (std::lround (value))) + " Hz";

    return juce::String (value / 1000.0f, 1) + " kHz";
}

juce::String ParameterFactory::levelText (float value)
{
    // A level just below zero would show as "-0.0 dB", which reads back as 0 dB and then
    // shows differently: whatever rounds to zero shows as "0.0 dB".
    const auto tenths = std::round (value * 10.0f) / 10.0f;
    return juce::String (tenths == 0.0f ? 0.0f : tenths, 1) + " dB";
}

namespace
{
    // An LV2 host shows a control's number beside the unit the plug-in's description names,
    // taken from the parameter's label; a VST3 host shows the parameter's text, which names
    // its unit already ("6.0 kHz"), and would show a label after it.
    juce::String unitLabelForFormat (const char* unit)
    {
        return juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_LV2 ? juce::String (unit)
                                                                                                 : juce::String();
    }

    // JUCE's own reading of a number, except that "nan" reads as 0 like any other text that
    // is no number: a NaN would pass the range's clamping and reach the signal path.
    float numberIn (const juce::String& text)
    {
        const auto number = NumberText::toFloat (NumberText::read (text));
        return std::isnan (number) ? 0.0f : number;
    }
} // namespace

float ParameterFactory::frequencyValue (const juce::String& text, float min, const juce::String& minText)
{
    const auto trimmed = text.trim();
    if (minText.isNotEmpty() && trimmed.equalsIgnoreCase (minText))
        return min;

    const bool kilohertz = trimmed.endsWithIgnoreCase ("khz") || trimmed.endsWithIgnoreCase ("k");
    return numberIn (trimmed) * (kilohertz ? 1000.0f : 1.0f);
}

float ParameterFactory::levelValue (const juce::String& text)
{
    return numberIn (text);
}

bool ParameterFactory::switchValue (const juce::String& text)
{
    const auto word = text.trim().toLowerCase();
    if (word == "on" || word == "yes" || word == "true")
        return true;

    // JUCE's own reading negates the number as an int, which overflows on -2147483648; only
    // whether the whole number is 0 matters here.
    const auto magnitude = word.startsWithChar ('-') ? word.substring (1) : word;
    const auto number = magnitude.initialSectionContainingOnly ("0123456789");
    return number.containsAnyOf ("123456789");
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeHz (const juce::String& id, int versionHint,
                                                                     const juce::String& name,
                                                                     float min, float max, float defaultValue,
                                                                     const juce::String& minText)
{
    const juce::NormalisableRange<float> range (min, max, 0.1f, skewForGeometricCentre (min, max));

    auto toText = [min, minText] (float value, int) { return frequencyText (value, min, minText); };
    auto fromText = [min, minText] (const juce::String& text) { return frequencyValue (text, min, minText); };

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name, range,
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes()
                                                            .withLabel (unitLabelForFormat ("Hz"))
                                                            .withStringFromValueFunction (toText)
                                                            .withValueFromStringFunction (fromText));
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeDb (const juce::String& id, int versionHint,
                                                                     const juce::String& name,
                                                                     float min, float max, float defaultValue)
{
    const juce::NormalisableRange<float> range (min, max, 0.01f);

    auto toText = [] (float value, int) { return levelText (value); };

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name, range,
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes()
                                                            .withLabel (unitLabelForFormat ("dB"))
                                                            .withStringFromValueFunction (toText)
                                                            .withValueFromStringFunction (levelValue));
}

std::unique_ptr<juce::AudioParameterBool> ParameterFactory::makeSwitch (const juce::String& id, int versionHint,
                                                                        const juce::String& name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, versionHint }, name, defaultValue,
                                                       juce::AudioParameterBoolAttributes()
                                                           .withValueFromStringFunction (switchValue));
}

std::unique_ptr<juce::AudioParameterBool> ParameterFactory::makeBypass()
{
    return makeSwitch (bypassId, 1, "Bypass", false);
}

} // namespace dara::core

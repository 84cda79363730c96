#include "dara_ParameterFactory.h"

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
    return juce::String (value, 1) + " dB";
}

std::unique_ptr<juce::AudioParameterFloat> ParameterFactory::makeHz (const juce::String& id, int versionHint,
                                                                     const juce::String& name,
                                                                     float min, float max, float defaultValue,
                                                                     const juce::String& minText)
{
    const juce::NormalisableRange<float> range (min, max, 0.1f, skewForGeometricCentre (min, max));

    auto toText = [min, minText] (float value, int) { return frequencyText (value, min, minText); };

    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, versionHint }, name, range,
                                                        defaultValue,
                                                        juce::AudioParameterFloatAttributes()
                                                            .withStringFromValueFunction (toText));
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
                                                            .withStringFromValueFunction (toText));
}

std::unique_ptr<juce::AudioParameterBool> ParameterFactory::makeBypass()
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "bypass", 1 }, "Bypass", false);
}

} // namespace dara::core

#include "zodaziz_Processor.h"

#include "zodaziz_Parameters.h"

#include <core/dara_ParameterFactory.h>

namespace dara::plugins::zodaziz
{

namespace
{
    core::PluginDescriptor descriptor()
    {
        return { "Zodaziz", "1.0.0", 2, false };
    }

    // Read through when the tree lacks a parameter, so the signal path never checks for null.
    std::atomic<float> missingValue { 0.0f };
}

Processor::Processor()
    : ProcessorBase (descriptor(), makeParameters(), makeFactoryPresets()),
      freqValue (rawValue (ids::freq)),
      thresholdValue (rawValue (ids::threshold)),
      rangeValue (rawValue (ids::range)),
      listenValue (rawValue (ids::listen))
{
}

Processor::~Processor() = default;

core::ParameterList Processor::makeParameters()
{
    using core::ParameterFactory;

    core::ParameterList parameters;
    parameters.push_back (ParameterFactory::makeHz (ids::freq, 1, "Frequency", 2000.0f, 12000.0f, 6000.0f, {}));
    parameters.push_back (ParameterFactory::makeDb (ids::threshold, 1, "Threshold", -60.0f, 0.0f, -30.0f));
    parameters.push_back (ParameterFactory::makeDb (ids::range, 1, "Range", 0.0f, 24.0f, 12.0f));
    parameters.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::listen, 1 }, "Listen", false));
    return parameters;
}

core::FactoryPresetList Processor::makeFactoryPresets()
{
    return {};
}

std::atomic<float>* Processor::rawValue (const char* id)
{
    if (auto* value = getStateManager().getValueTreeState().getRawParameterValue (id))
        return value;
    return &missingValue;
}

void Processor::prepareDsp (double, int)
{
}

void Processor::processDsp (juce::AudioBuffer<float>&)
{
    // The signal path is not in place yet: audio passes through untouched.
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

} // namespace dara::plugins::zodaziz

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new dara::plugins::zodaziz::Processor();
}

/*
 * Builds the de-esser processor. The constructor hands the parameters and presets to
 * ProcessorBase, then caches atomic pointers to the four parameter values. This lets prepareDsp
 * and processDsp copy them into Engine::Settings before every chunk without a lookup by id. Listen
 * counts as on above 0.5. Bypass counts as on only when the framework's parameter exists and is at
 * least 0.5.
 */
#include "zodaziz_Processor.h"

#include "zodaziz_Editor.h"
#include "zodaziz_Parameters.h"

#include <dara_Identity.h>

namespace dara::plugins::zodaziz
{

namespace
{
    core::PluginDescriptor descriptor()
    {
        return { identity::productName, identity::version, 2, false };
    }

    // Read through when the tree lacks a parameter, so the signal path never checks for null.
    std::atomic<float> missingValue { 0.0f };
}

// Member initialisers run after ProcessorBase's constructor, so the state tree holding the
// parameters already exists when rawValue looks each id up.
Processor::Processor()
    : ProcessorBase (descriptor(), makeParameters(), makeFactoryPresets()),
      freqValue (rawValue (ids::freq)),
      thresholdValue (rawValue (ids::threshold)),
      rangeValue (rawValue (ids::range)),
      listenValue (rawValue (ids::listen))
{
}

Processor::~Processor() = default;

std::atomic<float>* Processor::rawValue (const char* id)
{
    if (auto* value = getStateManager().getValueTreeState().getRawParameterValue (id))
        return value;
    return &missingValue;
}

Engine::Settings Processor::currentSettings() const noexcept
{
    const auto* bypass = getBypassParameter();
    return { freqValue->load(), thresholdValue->load(), rangeValue->load(),
             listenValue->load() > 0.5f,
             bypass != nullptr && bypass->getValue() >= 0.5f };
}

void Processor::prepareDsp (double sampleRate, int maxBlockSize)
{
    // Settings go in before prepare, so the engine is prepared with the current parameter values
    // rather than stale ones.
    engine.setSettings (currentSettings());
    engine.prepare (sampleRate, maxBlockSize);

    // Latency is held at zero; the check avoids calling the setter when it already is.
    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

void Processor::processDsp (juce::AudioBuffer<float>& chunk)
{
    engine.setSettings (currentSettings());
    engine.process (chunk);
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor (*this);
}

} // namespace dara::plugins::zodaziz

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new dara::plugins::zodaziz::Processor();
}

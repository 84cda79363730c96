#pragma once

#include <core/dara_ProcessorBase.h>

#include <atomic>

namespace dara::plugins::zodaziz
{

/** The de-esser: turns the band above Frequency down whenever its level exceeds Threshold,
    by at most Range, while the band below passes untouched. */
class Processor : public core::ProcessorBase
{
public:
    Processor();
    ~Processor() override;

    juce::AudioProcessorEditor* createEditor() override;

private:
    static core::ParameterList makeParameters();
    static core::FactoryPresetList makeFactoryPresets();

    void prepareDsp (double sampleRate, int maxBlockSize) override;
    void processDsp (juce::AudioBuffer<float>& chunk) override;

    std::atomic<float>* rawValue (const char* id);

    std::atomic<float>* freqValue = nullptr;
    std::atomic<float>* thresholdValue = nullptr;
    std::atomic<float>* rangeValue = nullptr;
    std::atomic<float>* listenValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace dara::plugins::zodaziz

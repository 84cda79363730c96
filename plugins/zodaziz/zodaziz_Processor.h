#pragma once

#include "zodaziz_Engine.h"

#include <dara_ProcessorBase.h>

#include <atomic>

namespace dara::plugins::zodaziz
{
using core::GainReductionFeed;
using core::MeterLevels;

/** The de-esser as the host sees it: its parameters, presets and state, its editor, and the
    engine that does the work, handed the parameters' values before every chunk. */
class Processor : public core::ProcessorBase
{
public:
    Processor();
    ~Processor() override;

    juce::AudioProcessorEditor* createEditor() override;

    /** Levels of each chunk before processing. */
    MeterLevels& getInputLevels() noexcept { return engine.getInputLevels(); }
    /** Levels of each processed chunk, before the bypass crossfade. */
    MeterLevels& getOutputLevels() noexcept { return engine.getOutputLevels(); }
    /** The deepest smoothed gain change in dB (<= 0) since the meter last took / reset it. */
    GainReductionFeed& getGainReductionDb() noexcept { return engine.getGainReductionDb(); }

private:
    void prepareDsp (double sampleRate, int maxBlockSize) override;
    void processDsp (juce::AudioBuffer<float>& chunk) override;

    std::atomic<float>* rawValue (const char* id);
    Engine::Settings currentSettings() const noexcept;

    std::atomic<float>* freqValue = nullptr;
    std::atomic<float>* thresholdValue = nullptr;
    std::atomic<float>* rangeValue = nullptr;
    std::atomic<float>* listenValue = nullptr;

    Engine engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace dara::plugins::zodaziz

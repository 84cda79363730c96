#pragma once

#include "zodaziz_BallisticsSmoother.h"
#include "zodaziz_BypassMixer.h"
#include "zodaziz_Crossover.h"
#include "zodaziz_GainComputer.h"
#include "zodaziz_GainReductionFeed.h"
#include "zodaziz_MeterLevels.h"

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

    /** Levels of each chunk before processing. */
    MeterLevels& getInputLevels() noexcept { return inputLevels; }
    /** Levels of each processed chunk, before the bypass crossfade. */
    MeterLevels& getOutputLevels() noexcept { return outputLevels; }
    /** The deepest smoothed gain change in dB (<= 0) since the meter last took / reset it. */
    GainReductionFeed& getGainReductionDb() noexcept { return gainReduction; }

private:
    struct ChunkSettings
    {
        float range;
        bool stereo;
    };

    static core::ParameterList makeParameters();
    static core::FactoryPresetList makeFactoryPresets();

    void prepareDsp (double sampleRate, int maxBlockSize) override;
    void processDsp (juce::AudioBuffer<float>& chunk) override;

    std::atomic<float>* rawValue (const char* id);
    float listenTarget() const noexcept;
    bool isBypassed() const noexcept;
    ChunkSettings readChunkSettings (const juce::AudioBuffer<float>& chunk) noexcept;
    float processSamples (juce::AudioBuffer<float>& chunk, ChunkSettings settings) noexcept;
    float smoothedGainDb (float highLeft, float highRight, float range) noexcept;
    /** True when the states had to be reset. */
    bool recoverFromNonFiniteStates() noexcept;

    MeterLevels inputLevels;
    MeterLevels outputLevels;
    GainReductionFeed gainReduction;

    std::atomic<float>* freqValue = nullptr;
    std::atomic<float>* thresholdValue = nullptr;
    std::atomic<float>* rangeValue = nullptr;
    std::atomic<float>* listenValue = nullptr;

    Crossover crossover;
    BallisticsSmoother detector;
    GainComputer gainComputer;
    BallisticsSmoother gainSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> listenFade; // 0 = normal, 1 = listen
    BypassMixer bypassMixer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace dara::plugins::zodaziz

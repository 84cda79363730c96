#pragma once

#include "zodaziz_BallisticsSmoother.h"
#include "zodaziz_BypassMixer.h"
#include "zodaziz_Crossover.h"
#include "zodaziz_CrossoverLanes.h"
#include "zodaziz_GainComputer.h"

#include <core/dara_GainReductionFeed.h>
#include <core/dara_MeterLevels.h>
#include <core/dara_ProcessorBase.h>

#include <atomic>
#include <vector>

namespace dara::plugins::zodaziz
{
using core::GainReductionFeed;
using core::MeterLevels;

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

    /** Mean-square levels between which the gain change is known without computing it:
        below the knee it is no change at all, above clamp it is -range. Both sit a margin
        inside the exact edges, far wider than any rounding of the full computation. */
    struct ShortCuts
    {
        float kneeMeanSquare = 0.0f;
        float clampMeanSquare = 0.0f;
        float thresholdDb = 0.0f;
        float range = 0.0f;
    };

    static core::ParameterList makeParameters();
    static core::FactoryPresetList makeFactoryPresets();

    void prepareDsp (double sampleRate, int maxBlockSize) override;
    void processDsp (juce::AudioBuffer<float>& chunk) override;

    std::atomic<float>* rawValue (const char* id);
    float listenTarget() const noexcept;
    bool isBypassed() const noexcept;
    ChunkSettings readChunkSettings (const juce::AudioBuffer<float>& chunk) noexcept;
    void followFrequency (float frequency);
    void updateShortCuts (float thresholdDb, float range);
    float processSamples (juce::AudioBuffer<float>& chunk, ChunkSettings settings) noexcept;
    bool staysSilent (const juce::AudioBuffer<float>& chunk, ChunkSettings settings) const noexcept;
    template <bool stereo>
    void splitAndDetect (const float* left, const float* right, int n) noexcept;
    /** True when the detector stayed below the knee all through the chunk's n frames. */
    bool staysBelowKnee (int n) const noexcept;
    /** Linear gains for the chunk's n frames from the detector's levels; returns the
        lowest smoothed gain in dB. */
    float computeGains (int n) noexcept;
    /** 20 log10 of the detector's levels, not below the floor, where the exact value matters. */
    void levelsInDb (float* levelsDb, int n) const noexcept;
    /** Steps the gain smoother through up to four changes; returns the smoothed gains in dB. */
    static __m128 smoothFour (BallisticsSmoother& smoother, __m128 changes, int framesLeft) noexcept;
    static float lowestLane (__m128 values) noexcept;
    void fillLowWeights (int n) noexcept;
    /** Output = gain x high + low weight x low; the low weights from fillLowWeights while
        the listen fade moves, else steadyLowWeight throughout. right is null for mono. */
    template <bool fading>
    void mixBands (float* left, float* right, int n, float steadyLowWeight) const noexcept;
    template <bool fading>
    void mixStereo (float* left, float* right, int n, float steadyLowWeight) const noexcept;
    template <bool fading>
    void mixMono (float* samples, int n, float steadyLowWeight) const noexcept;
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

    // The fast path's own state: the crossover's recurrences side by side, the settings its
    // cached work was done for, and per-chunk scratch sized in prepare.
    CrossoverLanes crossoverLanes;
    float laneFrequency = 0.0f;
    ShortCuts shortCuts;
    std::vector<float> bands;        // per frame: low left, low right, high left, high right (mono: low, high)
    std::vector<float> meanSquares;  // the detector's state after each frame
    std::vector<float> gains;        // smoothed gain in dB, then linear
    std::vector<float> lowWeights;   // 1 - listen fade, while it moves

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

} // namespace dara::plugins::zodaziz

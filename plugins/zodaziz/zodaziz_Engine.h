#pragma once

#include "zodaziz_BallisticsSmoother.h"
#include "zodaziz_BypassMixer.h"
#include "zodaziz_Crossover.h"
#include "zodaziz_CrossoverLanes.h"
#include "zodaziz_GainComputer.h"

#include <dara_GainReductionFeed.h>
#include <dara_MeterLevels.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace dara::plugins::zodaziz
{

/** The de-esser's signal path: turns the band above the frequency down whenever its level
    exceeds the threshold, by at most the range, while the band below passes untouched;
    listen fades to the band alone and bypass crossfades to the input. It knows nothing of
    hosts or parameters: the caller hands it the settings, and it takes them at the start of
    each chunk it processes. Real-time safe after prepare. */
class Engine
{
public:
    struct Settings
    {
        float frequency = 6000.0f; // Hz
        float thresholdDb = -30.0f;
        float rangeDb = 12.0f;
        bool listen = false;
        bool bypassed = false;
    };

    /** Sizes everything for chunks of up to maxBlock frames and starts from rest, settled
        on the settings last set (no fade into them). */
    void prepare (double sampleRate, int maxBlock);
    void setSettings (const Settings& newSettings) noexcept { settings = newSettings; }

    /** Processes the first two channels in place (the first alone when there is one);
        further channels pass untouched. Longer runs than maxBlock are taken in chunks of
        maxBlock frames. */
    void process (float* const* channels, int numChannels, int numFrames) noexcept;
    /** The same for a JUCE buffer, processed where it lies. */
    void process (juce::AudioBuffer<float>& block) noexcept;

    /** Levels of each chunk before processing. */
    core::MeterLevels& getInputLevels() noexcept { return inputLevels; }
    /** Levels of each processed chunk, before the bypass crossfade. */
    core::MeterLevels& getOutputLevels() noexcept { return outputLevels; }
    /** The deepest smoothed gain change in dB (<= 0) since the meter last took / reset it. */
    core::GainReductionFeed& getGainReductionDb() noexcept { return gainReduction; }

private:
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

    void processChunk (juce::AudioBuffer<float>& chunk) noexcept;
    void takeSettings() noexcept;
    float listenTarget() const noexcept { return settings.listen ? 1.0f : 0.0f; }
    void followFrequency (float frequency) noexcept;
    void updateShortCuts (float thresholdDb, float range) noexcept;
    float processSamples (juce::AudioBuffer<float>& chunk, bool stereo) noexcept;
    bool staysSilent (const juce::AudioBuffer<float>& chunk, bool stereo) const noexcept;
    template <bool stereo>
    void splitAndDetect (const float* left, const float* right, int n) noexcept;
    /** True when the detector stayed below the knee all through the chunk's n frames. */
    bool staysBelowKnee (int n) const noexcept;
    /** Linear gains for the chunk's n frames from the detector's levels; returns the
        lowest smoothed gain in dB. */
    float computeGains (int n) noexcept;
    /** 20 log10 of the detector's levels, not below the floor, where the exact value matters. */
    void levelsInDb (float* levelsDb, int n) const noexcept;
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

    Settings settings;
    int maxChunk = 0;

    core::MeterLevels inputLevels;
    core::MeterLevels outputLevels;
    core::GainReductionFeed gainReduction;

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
};

} // namespace dara::plugins::zodaziz

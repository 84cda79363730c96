#pragma once

#include <dara_GainReductionFeed.h>
#include <dara_MeterLevels.h>
#include <zodaziz_BallisticsSmoother.h>
#include <zodaziz_BypassMixer.h>
#include <zodaziz_Crossover.h>
#include <zodaziz_GainComputer.h>

#include <juce_audio_basics/juce_audio_basics.h>

namespace dara::test
{

/** The de-esser's signal path written the plain way: one sample at a time, every stage in
    full, every coefficient recomputed at every chunk. It is the oracle the processor's fast
    path is held to, and the baseline the benchmarks compare it with. Driven like the
    processor: prepare, then blocks of any size, split into chunks of the prepared size. */
class ReferenceSignalPath
{
public:
    /** The values the processor reads once per chunk (listen as its raw value). */
    struct Parameters
    {
        float freq = 6000.0f, threshold = -30.0f, range = 12.0f, listen = 0.0f;
        bool bypassed = false;
    };

    void prepare (double sampleRate, int maxBlockSize, const Parameters& parameters);
    void process (juce::AudioBuffer<float>& block, const Parameters& parameters);

    core::MeterLevels inputLevels;
    core::MeterLevels outputLevels;
    core::GainReductionFeed gainReduction;

private:
    void processChunk (juce::AudioBuffer<float>& chunk, const Parameters& parameters);
    float processSamples (juce::AudioBuffer<float>& chunk, float range);
    float smoothedGainDb (float highLeft, float highRight, float range);
    bool recoverFromNonFiniteStates();

    int maxBlock = 0;
    plugins::zodaziz::Crossover crossover;
    plugins::zodaziz::BallisticsSmoother detector;
    plugins::zodaziz::GainComputer gainComputer;
    plugins::zodaziz::BallisticsSmoother gainSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> listenFade;
    plugins::zodaziz::BypassMixer bypassMixer;
};

} // namespace dara::test

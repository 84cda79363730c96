#include "zodaziz_Engine.h"

#include "zodaziz_Ramp.h"
#include "zodaziz_StageLanes.h"

#include <simd/dara_Float4.h>
#include <simd/dara_Pow10.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dara::plugins::zodaziz
{

using simd::Float4;

namespace
{
    // A fixed steep ratio with a narrow knee: sibilance is caught, not compressed gently.
    constexpr float ratio = 10.0f;
    constexpr float kneeDb = 2.0f;
    // Fast enough to catch the onset of an s, slow enough not to pump between them.
    constexpr float attackMs = 0.5f;
    constexpr float releaseMs = 60.0f;
    constexpr float floorDb = -120.0f;

    std::size_t roundUpToFour (int frames) noexcept
    {
        return (std::size_t) ((juce::jmax (frames, 0) + 3) & ~3);
    }
}

void Engine::prepare (double sampleRate, int maxBlock)
{
    maxChunk = juce::jmax (maxBlock, 1);
    crossover.prepare (sampleRate);
    crossover.resetStates();
    laneFrequency = settings.frequency;
    crossover.setFrequency (laneFrequency);
    crossoverLanes.copyCoefficients (crossover);
    crossoverLanes.resetStates();
    shortCuts.thresholdDb = std::numeric_limits<float>::quiet_NaN(); // worked out at the first chunk

    // Whole groups of four, so the four-lane loops need no tail.
    const auto frames = roundUpToFour (maxChunk);
    bands.assign (4 * frames, 0.0f);
    meanSquares.assign (frames, 0.0f);
    gains.assign (frames, 0.0f);
    lowWeights.assign (frames, 0.0f);

    detector.setSampleRate (sampleRate);
    detector.setInverted (false);
    detector.setState (0.0f);
    detector.setAttackMs (attackMs);
    detector.setReleaseMs (releaseMs);

    gainSmoother.setSampleRate (sampleRate);
    gainSmoother.setInverted (true);
    gainSmoother.setAttackMs (attackMs);
    gainSmoother.setReleaseMs (releaseMs);
    gainSmoother.setState (0.0f);

    listenFade.reset (rampLengthInSamples (sampleRate));
    listenFade.setCurrentAndTargetValue (listenTarget());

    bypassMixer.prepare (sampleRate, maxChunk);
    // A session reopened with the plug-in bypassed starts bypassed, without a fade in from
    // processed audio.
    bypassMixer.settle (settings.bypassed);
}

void Engine::process (float* const* channels, int numChannels, int numFrames) noexcept
{
    if (maxChunk == 0 || numChannels <= 0)
        return;
    for (int start = 0; start < numFrames; start += maxChunk)
    {
        // A view of the caller's channels: no copy, and no allocation for up to 32 channels.
        juce::AudioBuffer<float> chunk (channels, numChannels, start, juce::jmin (maxChunk, numFrames - start));
        processChunk (chunk);
    }
}

void Engine::process (juce::AudioBuffer<float>& block) noexcept
{
    if (maxChunk > 0 && block.getNumChannels() > 0 && block.getNumSamples() <= maxChunk)
        processChunk (block);
    else
        process (block.getArrayOfWritePointers(), block.getNumChannels(), block.getNumSamples());
}

void Engine::processChunk (juce::AudioBuffer<float>& chunk) noexcept
{
    inputLevels.measure (chunk);
    bypassMixer.storeDry (chunk);

    takeSettings();
    const float chunkMinimum = processSamples (chunk, chunk.getNumChannels() >= 2);
    if (recoverFromNonFiniteStates())
    {
        // A chunk that broke the states holds no sound worth passing on: the host gets
        // silence rather than NaN, bypassed or not.
        chunk.clear();
        bypassMixer.clearDry();
    }

    gainReduction.lowerTo (chunkMinimum);
    outputLevels.measure (chunk);
    bypassMixer.crossfade (chunk, settings.bypassed);
}

void Engine::takeSettings() noexcept
{
    // Coefficients follow the frequency once per chunk, without interpolation.
    followFrequency (settings.frequency);
    gainComputer.setThreshold (settings.thresholdDb);
    gainComputer.setRatio (ratio);
    gainComputer.setKneeWidth (kneeDb);
    if (settings.thresholdDb != shortCuts.thresholdDb || settings.rangeDb != shortCuts.range)
        updateShortCuts (settings.thresholdDb, settings.rangeDb);
    listenFade.setTargetValue (listenTarget());
}

void Engine::followFrequency (float frequency) noexcept
{
    // The same frequency gives the same coefficients: tan and the divisions are only worth
    // doing when Frequency moved.
    if (frequency == laneFrequency)
        return;
    crossover.setFrequency (frequency);
    crossoverLanes.copyCoefficients (crossover);
    laneFrequency = frequency;
}

void Engine::updateShortCuts (float thresholdDb, float range) noexcept
{
    // A margin of 0.1 % in mean square is about 0.004 dB, thousands of times the rounding of
    // sqrt, log10 and the gain curve in float, so a level inside either edge gets exactly
    // the change the full computation would give.
    constexpr double margin = 1.0e-3;
    const double kneeStartDb = (double) thresholdDb - 0.5 * kneeDb;
    const double clampDb = (double) thresholdDb + juce::jmax (0.5 * kneeDb, (double) range / (1.0 - 1.0 / ratio));

    // Below the level floor every level reads as the floor, which may already be in the knee.
    shortCuts.kneeMeanSquare = kneeStartDb > (double) floorDb + 1.0 ? (float) (std::pow (10.0, kneeStartDb / 10.0) * (1.0 - margin)) : -1.0f;
    shortCuts.clampMeanSquare = range >= 0.0f ? (float) (std::pow (10.0, clampDb / 10.0) * (1.0 + margin))
                                              : std::numeric_limits<float>::infinity();
    shortCuts.thresholdDb = thresholdDb;
    shortCuts.range = range;
}

float Engine::processSamples (juce::AudioBuffer<float>& chunk, bool stereo) noexcept
{
    const int n = chunk.getNumSamples();
    if (staysSilent (chunk, stereo))
    {
        // The chunk already holds the silence it turns into; only the listen fade moves on.
        for (int i = 0; i < n && listenFade.isSmoothing(); ++i)
            listenFade.getNextValue();
        return 0.0f;
    }

    auto* left = chunk.getWritePointer (0);
    auto* right = stereo ? chunk.getWritePointer (1) : nullptr;

    if (stereo)
        splitAndDetect<true> (left, right, n);
    else
        splitAndDetect<false> (left, nullptr, n);
    float chunkMinimum = 0.0f;
    // Below the knee the change is 0, and a smoother resting at exactly 0 that is fed 0 stays
    // at exactly 0: the gain is exactly 1 all through the chunk.
    if (gainSmoother.getState() == 0.0f && settings.rangeDb >= 0.0f && staysBelowKnee (n))
        std::fill (gains.begin(), gains.begin() + n, 1.0f);
    else
        chunkMinimum = computeGains (n);

    // 1 - listen fade: one value for the whole chunk unless the fade is moving.
    if (listenFade.isSmoothing())
    {
        fillLowWeights (n);
        mixBands<true> (left, right, n, 0.0f);
    }
    else
        mixBands<false> (left, right, n, 1.0f - listenFade.getTargetValue());
    return chunkMinimum;
}

bool Engine::staysSilent (const juce::AudioBuffer<float>& chunk, bool stereo) const noexcept
{
    // With every state at 0, zeros in give zero bands, a detector at 0 reads the level floor,
    // which is below the knee whenever the knee mean square is positive, so the gain stays at
    // exactly 0 dB and zeros come out.
    if (! (shortCuts.kneeMeanSquare > 0.0f && settings.rangeDb >= 0.0f && detector.getState() == 0.0f
           && gainSmoother.getState() == 0.0f && crossoverLanes.isAtRest()))
        return false;

    const int channels = stereo ? 2 : 1;
    for (int c = 0; c < channels; ++c)
    {
        const float* samples = chunk.getReadPointer (c);
        for (int i = 0; i < chunk.getNumSamples(); ++i)
            if (samples[i] != 0.0f)
                return false;
    }
    return true;
}

namespace
{
    // 20 log10 of a level above 0, not below the floor.
    float positiveLevelInDb (float level) noexcept
    {
        return juce::jmax (20.0f * std::log10 (level), floorDb);
    }

    /** Steps the gain smoother through up to four changes; returns the smoothed gains in dB. */
    forcedinline Float4 smoothFour (BallisticsSmoother& smoother, Float4 changes, int framesLeft) noexcept
    {
        // One change after the other. The changes follow the smoothed level and move in runs,
        // so the smoother's choice between attack and release is a well predicted branch,
        // cheaper than working out both. The results are gathered in registers: a load of
        // four floats just stored one by one would wait for the stores.
        if (framesLeft >= 4)
        {
            const float first = smoother.process (changes.firstLane());
            const float second = smoother.process (simd::spread<1> (changes).firstLane());
            const float third = smoother.process (simd::highPair (changes).firstLane());
            const float fourth = smoother.process (simd::spread<3> (changes).firstLane());
            return Float4::of (first, second, third, fourth);
        }

        // Past the chunk's end the smoother stands still and the lane reads 0 dB, which
        // lowers nothing.
        float lanes[4];
        changes.store (lanes);
        for (int k = 0; k < 4; ++k)
            lanes[k] = k < framesLeft ? smoother.process (lanes[k]) : 0.0f;
        return Float4::load (lanes);
    }

    float lowestLane (Float4 values) noexcept
    {
        float lanes[4];
        values.store (lanes);
        float lowest = 0.0f;
        for (float value : lanes)
            lowest = value < lowest ? value : lowest;
        return lowest;
    }
}

template <bool stereo>
void Engine::splitAndDetect (const float* left, const float* right, int n) noexcept
{
    // The detector's state stays in a register across the loop, and so do its coefficients.
    const BallisticsLaneStep<false> step (detector);
    const Float4 half = Float4::first (0.5f);
    Float4 level = Float4::first (detector.getState());
    float* frameBands = bands.data();
    float* levels = meanSquares.data();

    // The detector's input is the mean square of the two high bands, 0.5 (left^2 + right^2).
    const auto detect = [&] (int i, Float4 sumOfSquares) {
        level = step (simd::multiplyFirst (sumOfSquares, half), level);
        level.storeFirst (levels + i);
    };

    if constexpr (stereo)
        crossoverLanes.splitStereo (left, right, n, [&] (int i, Float4 split) {
            split.store (frameBands + 4 * i);
            const Float4 squares = split * split;
            const Float4 highs = simd::highPair (squares);
            detect (i, simd::addFirst (highs, simd::spread<1> (highs)));
        });
    else
        crossoverLanes.splitMono (left, n, [&] (int i, Float4 split) {
            // A mono frame keeps only its [low, high] pair, and its high band stands in for both.
            split.storeHighPair (frameBands + 2 * i);
            const Float4 squares = split * split;
            const Float4 high = simd::spread<3> (squares);
            detect (i, simd::addFirst (high, high));
        });

    detector.setState (level.firstLane());
}

bool Engine::staysBelowKnee (int n) const noexcept
{
    // False for a NaN level, which then takes the full path.
    const float* levels = meanSquares.data();
    const float knee = shortCuts.kneeMeanSquare;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        if (! simd::lessThan (Float4::load (levels + i), Float4::fill (knee)).allSet())
            return false;
    for (; i < n; ++i)
        if (! (levels[i] < knee))
            return false;
    return true;
}

float Engine::computeGains (int n) noexcept
{
    // The levels in dB first: the logarithm is a library call, which would make everything
    // kept in registers across it spill. Then four frames at a time: the gain changes, the
    // smoothed gains in dB one frame after the other, their lowest, the linear gains.
    float* values = gains.data();
    levelsInDb (values, n);

    const GainCurveLanes curve (gainComputer);
    const Float4 limit = Float4::fill (-shortCuts.range);
    auto smoother = gainSmoother;
    Float4 lowest = Float4::zero();
    for (int i = 0; i < n; i += 4)
    {
        const Float4 changes = simd::max (limit, curve.computeGainDb (Float4::load (values + i)));
        const Float4 gainsDb = smoothFour (smoother, changes, n - i);
        lowest = simd::min (gainsDb, lowest); // a NaN never lowers it
        // 10^(0.05 g) with 0.05 g rounded to float first, as std::pow (10.0f, 0.05f * g) sees it.
        simd::pow10 (Float4::fill (0.05f) * gainsDb).store (values + i);
    }

    gainSmoother = smoother;
    return lowestLane (lowest);
}

void Engine::levelsInDb (float* levelsDb, int n) const noexcept
{
    // The library's log10 and nothing else: a gain of 16 dB or more in float has steps of
    // 1.9e-6 dB, so a level in dB one step away from the library's would move the smoothed
    // gain, and with it the meter's reading, by more than the 1e-6 the path is held to.
    // A level below the knee or above the clamp gets its change whatever its exact value:
    // it skips the logarithm and reads as the floor or as a level far above any threshold.
    constexpr float farAboveDb = 1000.0f;
    const float* levels = meanSquares.data();
    for (int i = 0; i < n; i += 4)
    {
        const Float4 meanSquare = Float4::load (levels + i);
        const Float4 level = simd::sqrt (simd::max (Float4::zero(), meanSquare));
        const Float4 atFloor = simd::lessThan (meanSquare, Float4::fill (shortCuts.kneeMeanSquare))
                             | simd::notGreaterThan (level, Float4::zero());
        const Float4 aboveClamp = simd::greaterThan (meanSquare, Float4::fill (shortCuts.clampMeanSquare));
        const int known = (atFloor | aboveClamp).signBits();
        float* group = levelsDb + i;
        if (known == 0)
        {
            level.store (group);
            group[0] = positiveLevelInDb (group[0]);
            group[1] = positiveLevelInDb (group[1]);
            group[2] = positiveLevelInDb (group[2]);
            group[3] = positiveLevelInDb (group[3]);
            continue;
        }
        simd::select (atFloor, Float4::fill (floorDb), simd::select (aboveClamp, Float4::fill (farAboveDb), level)).store (group);
        for (int k = 0; k < 4; ++k)
            if ((known & (1 << k)) == 0)
                group[k] = positiveLevelInDb (group[k]);
    }
}

template <bool fading>
void Engine::mixBands (float* left, float* right, int n, float steadyLowWeight) const noexcept
{
    if (right != nullptr)
        mixStereo<fading> (left, right, n, steadyLowWeight);
    else
        mixMono<fading> (left, n, steadyLowWeight);
}

void Engine::fillLowWeights (int n) noexcept
{
    for (int i = 0; i < n; ++i)
        lowWeights[(std::size_t) i] = 1.0f - listenFade.getNextValue();
}

template <bool fading>
void Engine::mixStereo (float* left, float* right, int n, float steadyLowWeight) const noexcept
{
    const float* frameBands = bands.data();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // Four frames of [low L, low R, high L, high R] turned into four runs of one band each.
        Float4 lowLeft = Float4::load (frameBands + 4 * i);
        Float4 lowRight = Float4::load (frameBands + 4 * i + 4);
        Float4 highLeft = Float4::load (frameBands + 4 * i + 8);
        Float4 highRight = Float4::load (frameBands + 4 * i + 12);
        simd::transpose (lowLeft, lowRight, highLeft, highRight);

        const Float4 gain = Float4::load (gains.data() + i);
        const Float4 lowWeight = fading ? Float4::load (lowWeights.data() + i) : Float4::fill (steadyLowWeight);
        (gain * highLeft + lowWeight * lowLeft).store (left + i);
        (gain * highRight + lowWeight * lowRight).store (right + i);
    }
    for (; i < n; ++i)
    {
        const float* frame = frameBands + 4 * i;
        const float lowWeight = fading ? lowWeights[(std::size_t) i] : steadyLowWeight;
        left[i] = gains[(std::size_t) i] * frame[2] + lowWeight * frame[0];
        right[i] = gains[(std::size_t) i] * frame[3] + lowWeight * frame[1];
    }
}

template <bool fading>
void Engine::mixMono (float* samples, int n, float steadyLowWeight) const noexcept
{
    const float* frameBands = bands.data();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // Four frames of [low, high] turned into a run of lows and a run of highs.
        const Float4 first = Float4::load (frameBands + 2 * i);
        const Float4 second = Float4::load (frameBands + 2 * i + 4);
        const Float4 low = simd::evenLanes (first, second);
        const Float4 high = simd::oddLanes (first, second);

        const Float4 gain = Float4::load (gains.data() + i);
        const Float4 lowWeight = fading ? Float4::load (lowWeights.data() + i) : Float4::fill (steadyLowWeight);
        (gain * high + lowWeight * low).store (samples + i);
    }
    for (; i < n; ++i)
    {
        const float* frame = frameBands + 2 * i;
        const float lowWeight = fading ? lowWeights[(std::size_t) i] : steadyLowWeight;
        samples[i] = gains[(std::size_t) i] * frame[1] + lowWeight * frame[0];
    }
}

bool Engine::recoverFromNonFiniteStates() noexcept
{
    // One NaN or infinity from upstream would otherwise stay in the recursive states and
    // silence the plug-in with NaN until the next prepare. Starting afresh costs one chunk.
    if (crossoverLanes.hasFiniteStates() && std::isfinite (detector.getState()) && std::isfinite (gainSmoother.getState()))
        return false;

    crossoverLanes.resetStates();
    detector.setState (0.0f);
    gainSmoother.setState (0.0f);
    return true;
}

} // namespace dara::plugins::zodaziz

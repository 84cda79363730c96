/*
 * Runs the reference de-esser: prepare readies every stage for the rate and the starting
 * parameters, and process cuts a block into chunks no longer than the prepared size. Each chunk is
 * metered, kept dry for the bypass crossfade, split by the crossover into low and high bands, and
 * its high band is scaled by a gain computed from the smoothed power of both channels' high bands
 * and limited by the range. The public meters and the gain-reduction feed are updated once per
 * chunk; if a filter or smoother state stops being finite, the states are reset and that chunk is
 * silenced.
 */
#include "zodaziz_ReferenceSignalPath.h"

#include <dara_OneWayAtomic.h>
#include <zodaziz_Ramp.h>

#include <cmath>

namespace dara::test
{

namespace
{
    // Fixed compression settings; only frequency, threshold, range, listen and bypass come from
    // the parameters.
    constexpr float ratio = 10.0f;
    constexpr float kneeDb = 2.0f;
    constexpr float attackMs = 0.5f;
    constexpr float releaseMs = 60.0f;
    constexpr float floorDb = -120.0f;

    float levelInDb (float level)
    {
        // Zero, negative and very small levels all read as the floor, so log10 never sees zero; a
        // level of 1e-7 would give -140 dB and is raised to -120.
        return level > 0.0f ? juce::jmax (20.0f * std::log10 (level), floorDb) : floorDb;
    }

    void measure (core::MeterLevels& levels, const juce::AudioBuffer<float>& chunk)
    {
        // Only the first two channels are metered, whatever the buffer holds.
        const int channels = juce::jmin (chunk.getNumChannels(), 2);
        const int samples = chunk.getNumSamples();
        for (int c = 0; c < channels; ++c)
        {
            const float chunkPeak = chunk.getMagnitude (c, 0, samples);
            core::raiseTo (levels.peak[(std::size_t) c], chunkPeak);
            core::raiseTo (levels.rms[(std::size_t) c], chunk.getRMSLevel (c, 0, samples));
            // A chunk peak above full scale, 1.0, sets the clip flag; nothing here clears it.
            if (chunkPeak > 1.0f)
                levels.clipped.store (true);
        }
    }

    float listenTarget (const ReferenceSignalPath::Parameters& parameters)
    {
        // The raw listen value counts as on above 0.5, and the fade then heads for 1, which
        // removes the low band entirely.
        return parameters.listen > 0.5f ? 1.0f : 0.0f;
    }
}

void ReferenceSignalPath::prepare (double sampleRate, int maxBlockSize, const Parameters& parameters)
{
    maxBlock = maxBlockSize;

    crossover.prepare (sampleRate);
    // States are cleared so a second prepare starts from silence rather than from the last signal.
    crossover.resetStates();
    crossover.setFrequency (parameters.freq);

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

    listenFade.reset (plugins::zodaziz::rampLengthInSamples (sampleRate));
    // The fade starts at its target, so there is no ramp at the first block.
    listenFade.setCurrentAndTargetValue (listenTarget (parameters));

    bypassMixer.prepare (sampleRate, maxBlockSize);
    bypassMixer.settle (parameters.bypassed);
}

void ReferenceSignalPath::process (juce::AudioBuffer<float>& block, const Parameters& parameters)
{
    juce::ScopedNoDenormals noDenormals;
    const int numSamples = block.getNumSamples();
    // An unprepared path (maxBlock 0) or an empty block is left untouched; without this the chunk
    // loop below would never advance when maxBlock is 0.
    if (maxBlock <= 0 || block.getNumChannels() == 0 || numSamples == 0)
        return;

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        // Each chunk points into the block's own memory, so processing it writes the output in
        // place; 1000 samples with maxBlock 256 give chunks of 256, 256, 256 and 232.
        juce::AudioBuffer<float> chunk (block.getArrayOfWritePointers(), block.getNumChannels(),
                                        start, juce::jmin (maxBlock, numSamples - start));
        processChunk (chunk, parameters);
    }
}

void ReferenceSignalPath::processChunk (juce::AudioBuffer<float>& chunk, const Parameters& parameters)
{
    measure (inputLevels, chunk);
    // The dry copy is taken before any processing, so the bypass crossfade blends with the
    // unprocessed input.
    bypassMixer.storeDry (chunk);

    // Settings are applied once per chunk, so a parameter change takes effect at the next chunk
    // boundary, never inside one.
    crossover.setFrequency (parameters.freq);
    gainComputer.setThreshold (parameters.threshold);
    gainComputer.setRatio (ratio);
    gainComputer.setKneeWidth (kneeDb);
    listenFade.setTargetValue (listenTarget (parameters));

    const float chunkMinimum = processSamples (chunk, parameters.range);
    // On a non-finite state both the processed chunk and the dry copy are cleared, so neither the
    // wet path nor the bypass path passes the bad values on.
    if (recoverFromNonFiniteStates())
    {
        chunk.clear();
        bypassMixer.clearDry();
    }

    // The feed receives the deepest gain of the chunk, a negative dB value or 0 when nothing was
    // reduced.
    gainReduction.lowerTo (chunkMinimum);
    measure (outputLevels, chunk);
    bypassMixer.crossfade (chunk, parameters.bypassed);
}

float ReferenceSignalPath::processSamples (juce::AudioBuffer<float>& chunk, float range)
{
    // For mono input the right bands repeat the left ones, so the detector's mean of two squares
    // equals the left band's own power.
    const bool stereo = chunk.getNumChannels() >= 2;
    auto* left = chunk.getWritePointer (0);
    auto* right = stereo ? chunk.getWritePointer (1) : nullptr;
    float chunkMinimum = 0.0f;

    for (int i = 0; i < chunk.getNumSamples(); ++i)
    {
        const auto bandsLeft = crossover.process (0, left[i]);
        const auto bandsRight = stereo ? crossover.process (1, right[i]) : bandsLeft;

        const float gainDb = smoothedGainDb (bandsLeft.high, bandsRight.high, range);
        if (gainDb < chunkMinimum)
            chunkMinimum = gainDb;

        // The dB gain turns into a linear factor; -6 dB gives about 0.501.
        const float gain = std::pow (10.0f, 0.05f * gainDb);
        // With listen off the fade is 0 and the low band passes at full weight; at 1 only the
        // gained high band remains.
        const float lowWeight = 1.0f - listenFade.getNextValue();
        left[i] = gain * bandsLeft.high + lowWeight * bandsLeft.low;
        if (stereo)
            right[i] = gain * bandsRight.high + lowWeight * bandsRight.low;
    }
    return chunkMinimum;
}

float ReferenceSignalPath::smoothedGainDb (float highLeft, float highRight, float range)
{
    // The detector smooths the mean square of the two high bands, and the square root below turns
    // that power back into a level; the jmax guards the root against a state below zero.
    detector.process (0.5f * (highLeft * highLeft + highRight * highRight));
    const float level = std::sqrt (juce::jmax (detector.getState(), 0.0f));
    // The gain is never deeper than minus the range; a computed -20 dB with a range of 12 becomes
    // -12 dB before the gain smoother.
    const float change = juce::jmax (gainComputer.computeGainDb (levelInDb (level)), -range);
    return gainSmoother.process (change);
}

bool ReferenceSignalPath::recoverFromNonFiniteStates()
{
    // All three states are checked after every chunk; any one that is not finite resets them all.
    if (crossover.hasFiniteStates() && std::isfinite (detector.getState()) && std::isfinite (gainSmoother.getState()))
        return false;

    crossover.resetStates();
    detector.setState (0.0f);
    gainSmoother.setState (0.0f);
    return true;
}

} // namespace dara::test

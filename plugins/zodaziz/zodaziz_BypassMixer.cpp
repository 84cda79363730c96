/*
 * Blends each processed chunk with a dry copy of the same chunk taken before processing. prepare
 * sizes the copy and sets the mix to fully processed. storeDry must run on a chunk before it is
 * processed, and crossfade after, moving linearly toward 0 (dry) or 1 (processed) over
 * rampLengthInSamples samples.
 */
#include "zodaziz_BypassMixer.h"

#include "zodaziz_Ramp.h"

namespace dara::plugins::zodaziz
{

void BypassMixer::prepare (double sampleRate, int blockSize)
{
    mix.reset (rampLengthInSamples (sampleRate));
    mix.setCurrentAndTargetValue (1.0f);
    // The copy is reallocated only when its shape changes.
    if (dry.getNumChannels() != 2 || dry.getNumSamples() != blockSize)
        dry.setSize (2, blockSize);
}

void BypassMixer::storeDry (const juce::AudioBuffer<float>& chunk) noexcept
{
    const int channels = juce::jmin (chunk.getNumChannels(), 2);
    const int samples = juce::jmin (dry.getNumSamples(), chunk.getNumSamples());
    for (int c = 0; c < channels; ++c)
        dry.copyFrom (c, 0, chunk, c, 0, samples);
}

void BypassMixer::crossfade (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept
{
    mix.setTargetValue (bypassed ? 0.0f : 1.0f);
    // At rest on 1 the chunk is already fully processed and is left untouched. At rest on 0 the
    // loop still runs and writes the dry copy out.
    if (! mix.isSmoothing() && mix.getTargetValue() == 1.0f)
        return;

    const int channels = juce::jmin (chunk.getNumChannels(), 2);
    // Samples past the dry copy's length stay processed.
    const int samples = juce::jmin (dry.getNumSamples(), chunk.getNumSamples());
    for (int i = 0; i < samples; ++i)
    {
        const float x = mix.getNextValue();
        for (int c = 0; c < channels; ++c)
        {
            auto* out = chunk.getWritePointer (c);
            out[i] = (1.0f - x) * dry.getSample (c, i) + x * out[i];
        }
    }
}

} // namespace dara::plugins::zodaziz

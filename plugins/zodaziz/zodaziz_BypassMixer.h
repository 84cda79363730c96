#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace dara::plugins::zodaziz
{

/** Crossfades between the unprocessed chunk and the processed one over 30 ms. The dry copy
    is not delayed: the signal path has no latency. Only the first two channels are mixed. */
class BypassMixer
{
public:
    /** Sizes the dry copy (2 channels of the block size) and settles on the processed signal. */
    void prepare (double sampleRate, int blockSize);
    void storeDry (const juce::AudioBuffer<float>& chunk) noexcept;
    void clearDry() noexcept { dry.clear(); }
    /** Stands on the dry or the processed signal at once, with no fade. */
    void settle (bool bypassed) noexcept { mix.setCurrentAndTargetValue (bypassed ? 0.0f : 1.0f); }
    void crossfade (juce::AudioBuffer<float>& chunk, bool bypassed) noexcept;

private:
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mix; // 1 = processed, 0 = dry
    juce::AudioBuffer<float> dry;
};

} // namespace dara::plugins::zodaziz

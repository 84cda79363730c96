#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace dara::core
{

/** Peak and RMS per channel (linear) and a clip flag, shared with a level meter. The audio
    thread only raises the levels and only sets the flag; the meter takes the levels with
    exchange (0) and clears the flag itself. */
struct MeterLevels
{
    std::array<std::atomic<float>, 2> peak {};
    std::array<std::atomic<float>, 2> rms {};
    std::atomic<bool> clipped { false };

    /** Raises the levels to those of the chunk's first two channels. */
    void measure (const juce::AudioBuffer<float>& chunk) noexcept;
};

} // namespace dara::core

#include "zodaziz_Processor.h"

#include "zodaziz_Editor.h"

#include "zodaziz_Parameters.h"
#include "zodaziz_Ramp.h"

#include <core/dara_ParameterFactory.h>

#include <cmath>

namespace dara::plugins::zodaziz
{

namespace
{
    core::PluginDescriptor descriptor()
    {
        return { "Zodaziz", "1.0.0", 2, false };
    }

    // Read through when the tree lacks a parameter, so the signal path never checks for null.
    std::atomic<float> missingValue { 0.0f };
}

Processor::Processor()
    : ProcessorBase (descriptor(), makeParameters(), makeFactoryPresets()),
      freqValue (rawValue (ids::freq)),
      thresholdValue (rawValue (ids::threshold)),
      rangeValue (rawValue (ids::range)),
      listenValue (rawValue (ids::listen))
{
}

Processor::~Processor() = default;

core::ParameterList Processor::makeParameters()
{
    using core::ParameterFactory;

    core::ParameterList parameters;
    parameters.push_back (ParameterFactory::makeHz (ids::freq, 1, "Frequency", 2000.0f, 12000.0f, 6000.0f, {}));
    parameters.push_back (ParameterFactory::makeDb (ids::threshold, 1, "Threshold", -60.0f, 0.0f, -30.0f));
    parameters.push_back (ParameterFactory::makeDb (ids::range, 1, "Range", 0.0f, 24.0f, 12.0f));
    parameters.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ids::listen, 1 }, "Listen", false));
    return parameters;
}

core::FactoryPresetList Processor::makeFactoryPresets()
{
    struct Row { const char* name; float freq, threshold, range; };

    // Frequency in Hz, Threshold and Range in dB; Listen is off in every preset.
    static const Row rows[] = {
        { "Default",                  6000.0f, -30.0f, 12.0f },
        { "Vocals - Female Soft",     7800.0f, -26.0f,  6.0f },
        { "Vocals - Female Strong",   7500.0f, -34.0f, 14.0f },
        { "Vocals - Male Soft",       5500.0f, -26.0f,  6.0f },
        { "Vocals - Male Strong",     5200.0f, -34.0f, 14.0f },
        { "Vocals - Broadcast",       6000.0f, -32.0f, 10.0f },
        { "Vocals - Airy Pop",        8500.0f, -30.0f,  8.0f },
        { "Vocals - Whisper Control", 7000.0f, -40.0f, 10.0f },
        { "Drums - Hi-Hat Tamer",     9000.0f, -28.0f, 16.0f },
        { "Drums - Cymbal Ess",      10500.0f, -30.0f, 12.0f },
        { "Drums - Overhead Polish",  8000.0f, -26.0f,  8.0f },
        { "Bus - Vocal Stack",        6800.0f, -28.0f,  8.0f },
        { "Bus - Backing Vocals",     7200.0f, -32.0f, 12.0f },
        { "Master - Mix Polish",      7500.0f, -22.0f,  3.0f },
        { "Creative - Dark Vocal",    4500.0f, -45.0f, 24.0f },
        { "Creative - Soft Focus",    3500.0f, -38.0f, 18.0f },
    };

    core::FactoryPresetList presets;
    for (const auto& row : rows)
        presets.push_back ({ row.name, { { ids::freq, row.freq },
                                         { ids::threshold, row.threshold },
                                         { ids::range, row.range },
                                         { ids::listen, 0.0f } } });
    return presets;
}

std::atomic<float>* Processor::rawValue (const char* id)
{
    if (auto* value = getStateManager().getValueTreeState().getRawParameterValue (id))
        return value;
    return &missingValue;
}

namespace
{
    // A fixed steep ratio with a narrow knee: sibilance is caught, not compressed gently.
    constexpr float ratio = 10.0f;
    constexpr float kneeDb = 2.0f;
    // Fast enough to catch the onset of an s, slow enough not to pump between them.
    constexpr float attackMs = 0.5f;
    constexpr float releaseMs = 60.0f;
    constexpr float floorDb = -120.0f;

    float levelInDb (float level) noexcept
    {
        return level > 0.0f ? juce::jmax (20.0f * std::log10 (level), floorDb) : floorDb;
    }
}

void Processor::prepareDsp (double sampleRate, int maxBlockSize)
{
    crossover.prepare (sampleRate);
    crossover.resetStates();
    crossover.setFrequency (freqValue->load());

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

    bypassMixer.prepare (sampleRate, maxBlockSize);
    // A session reopened with the plug-in bypassed starts bypassed, without a fade in from
    // processed audio.
    bypassMixer.settle (isBypassed());

    if (getLatencySamples() != 0)
        setLatencySamples (0);
}

void Processor::processDsp (juce::AudioBuffer<float>& chunk)
{
    inputLevels.measure (chunk);
    bypassMixer.storeDry (chunk);

    const auto settings = readChunkSettings (chunk);
    const float chunkMinimum = processSamples (chunk, settings);
    if (recoverFromNonFiniteStates())
    {
        // A chunk that broke the states holds no sound worth passing on: the host gets
        // silence rather than NaN, bypassed or not.
        chunk.clear();
        bypassMixer.clearDry();
    }

    gainReduction.lowerTo (chunkMinimum);
    outputLevels.measure (chunk);
    bypassMixer.crossfade (chunk, isBypassed());
}

float Processor::listenTarget() const noexcept
{
    return listenValue->load() > 0.5f ? 1.0f : 0.0f;
}

bool Processor::isBypassed() const noexcept
{
    const auto* bypass = getBypassParameter();
    return bypass != nullptr && bypass->getValue() >= 0.5f;
}

Processor::ChunkSettings Processor::readChunkSettings (const juce::AudioBuffer<float>& chunk) noexcept
{
    // Coefficients follow Frequency once per chunk, without interpolation.
    crossover.setFrequency (freqValue->load());
    gainComputer.setThreshold (thresholdValue->load());
    gainComputer.setRatio (ratio);
    gainComputer.setKneeWidth (kneeDb);
    listenFade.setTargetValue (listenTarget());
    return { rangeValue->load(), chunk.getNumChannels() >= 2 };
}

float Processor::processSamples (juce::AudioBuffer<float>& chunk, ChunkSettings settings) noexcept
{
    auto* left = chunk.getWritePointer (0);
    auto* right = settings.stereo ? chunk.getWritePointer (1) : nullptr;
    float chunkMinimum = 0.0f;

    for (int i = 0; i < chunk.getNumSamples(); ++i)
    {
        const auto bandsLeft = crossover.process (0, left[i]);
        const auto bandsRight = settings.stereo ? crossover.process (1, right[i]) : bandsLeft;

        const float gainDb = smoothedGainDb (bandsLeft.high, bandsRight.high, settings.range);
        if (gainDb < chunkMinimum)
            chunkMinimum = gainDb;

        const float gain = std::pow (10.0f, 0.05f * gainDb);
        const float lowWeight = 1.0f - listenFade.getNextValue();
        left[i] = gain * bandsLeft.high + lowWeight * bandsLeft.low;
        if (settings.stereo)
            right[i] = gain * bandsRight.high + lowWeight * bandsRight.low;
    }
    return chunkMinimum;
}

float Processor::smoothedGainDb (float highLeft, float highRight, float range) noexcept
{
    // The mean square of both channels' high bands, so a stereo image is reduced as one.
    detector.process (0.5f * (highLeft * highLeft + highRight * highRight));
    const float level = std::sqrt (juce::jmax (detector.getState(), 0.0f));
    const float change = juce::jmax (gainComputer.computeGainDb (levelInDb (level)), -range);
    return gainSmoother.process (change);
}

bool Processor::recoverFromNonFiniteStates() noexcept
{
    // One NaN or infinity from upstream would otherwise stay in the recursive states and
    // silence the plug-in with NaN until the next prepare. Starting afresh costs one chunk.
    if (crossover.hasFiniteStates() && std::isfinite (detector.getState()) && std::isfinite (gainSmoother.getState()))
        return false;

    crossover.resetStates();
    detector.setState (0.0f);
    gainSmoother.setState (0.0f);
    return true;
}

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor (*this);
}

} // namespace dara::plugins::zodaziz

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new dara::plugins::zodaziz::Processor();
}

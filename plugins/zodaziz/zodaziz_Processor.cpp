#include "zodaziz_Processor.h"

#include "zodaziz_Editor.h"

#include "zodaziz_Parameters.h"
#include "zodaziz_Ramp.h"

#include <core/dara_ParameterFactory.h>

#include <cmath>
#include <limits>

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
    parameters.push_back (ParameterFactory::makeSwitch (ids::listen, 1, "Listen", false));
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
    laneFrequency = freqValue->load();
    crossover.setFrequency (laneFrequency);
    crossoverLanes.copyCoefficients (crossover);
    crossoverLanes.resetStates();
    shortCuts.thresholdDb = std::numeric_limits<float>::quiet_NaN(); // worked out at the first chunk

    const auto frames = (std::size_t) juce::jmax (maxBlockSize, 0);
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
    followFrequency (freqValue->load());
    const float threshold = thresholdValue->load();
    const float range = rangeValue->load();
    gainComputer.setThreshold (threshold);
    gainComputer.setRatio (ratio);
    gainComputer.setKneeWidth (kneeDb);
    if (threshold != shortCuts.thresholdDb || range != shortCuts.range)
        updateShortCuts (threshold, range);
    listenFade.setTargetValue (listenTarget());
    return { range, chunk.getNumChannels() >= 2 };
}

void Processor::followFrequency (float frequency)
{
    // The same frequency gives the same coefficients: tan and the divisions are only worth
    // doing when Frequency moved.
    if (frequency == laneFrequency)
        return;
    crossover.setFrequency (frequency);
    crossoverLanes.copyCoefficients (crossover);
    laneFrequency = frequency;
}

void Processor::updateShortCuts (float thresholdDb, float range)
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

float Processor::processSamples (juce::AudioBuffer<float>& chunk, ChunkSettings settings) noexcept
{
    const int n = chunk.getNumSamples();
    if (staysSilent (chunk, settings))
    {
        // The chunk already holds the silence it turns into; only the listen fade moves on.
        for (int i = 0; i < n && listenFade.isSmoothing(); ++i)
            listenFade.getNextValue();
        return 0.0f;
    }

    auto* left = chunk.getWritePointer (0);
    auto* right = settings.stereo ? chunk.getWritePointer (1) : nullptr;

    const bool belowKnee = settings.stereo ? splitAndDetect<true> (left, right, n)
                                           : splitAndDetect<false> (left, nullptr, n);
    float chunkMinimum = 0.0f;
    // Below the knee the change is 0, and a smoother resting at exactly 0 that is fed 0 stays
    // at exactly 0: the gain is exactly 1 all through the chunk.
    if (belowKnee && gainSmoother.getState() == 0.0f && settings.range >= 0.0f)
        std::fill (gains.begin(), gains.begin() + n, 1.0f);
    else
    {
        chunkMinimum = smoothGains (n);
        toLinearGains (n);
    }

    fillLowWeights (n);
    mixBands (left, right, n);
    return chunkMinimum;
}

bool Processor::staysSilent (const juce::AudioBuffer<float>& chunk, ChunkSettings settings) const noexcept
{
    // With every state at 0, zeros in give zero bands, a detector at 0 reads the level floor,
    // which is below the knee whenever the knee mean square is positive, so the gain stays at
    // exactly 0 dB and zeros come out.
    if (! (shortCuts.kneeMeanSquare > 0.0f && settings.range >= 0.0f && detector.getState() == 0.0f
           && gainSmoother.getState() == 0.0f && crossoverLanes.isAtRest()))
        return false;

    const int channels = settings.stereo ? 2 : 1;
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
    /** The detector's input, the mean square of the high bands; a mono chunk's single high
        band stands in for both. */
    template <bool stereo>
    float highMeanSquare (__m128 frameBands) noexcept
    {
        const __m128 squares = _mm_mul_ps (frameBands, frameBands);
        const float left = _mm_cvtss_f32 (_mm_movehl_ps (squares, squares));
        const float right = stereo ? _mm_cvtss_f32 (_mm_shuffle_ps (squares, squares, _MM_SHUFFLE (3, 3, 3, 3))) : left;
        return 0.5f * (left + right);
    }
}

template <bool stereo>
bool Processor::splitAndDetect (const float* left, const float* right, int n) noexcept
{
    // A local copy keeps the detector's state in a register across the loop.
    auto localDetector = detector;
    float* frameBands = bands.data();
    float* levels = meanSquares.data();
    const float knee = shortCuts.kneeMeanSquare;
    bool belowKnee = true;

    crossoverLanes.split<stereo> (left, right, n, [&] (int i, __m128 split) {
        _mm_storeu_ps (frameBands + 4 * i, split);
        const float level = localDetector.process (highMeanSquare<stereo> (split));
        levels[i] = level;
        belowKnee &= level < knee; // false for NaN, which then takes the full path
    });

    detector = localDetector;
    return belowKnee;
}

float Processor::smoothGains (int n) noexcept
{
    auto smoother = gainSmoother;
    float minimum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float gainDb = smoother.process (gainChangeDb (meanSquares[(std::size_t) i]));
        gains[(std::size_t) i] = gainDb;
        if (gainDb < minimum)
            minimum = gainDb;
    }
    gainSmoother = smoother;
    return minimum;
}

float Processor::gainChangeDb (float meanSquare) const noexcept
{
    if (meanSquare < shortCuts.kneeMeanSquare)
        return juce::jmax (0.0f, -shortCuts.range);
    if (meanSquare > shortCuts.clampMeanSquare)
        return -shortCuts.range;

    const float level = std::sqrt (juce::jmax (meanSquare, 0.0f));
    return juce::jmax (gainComputer.computeGainDb (levelInDb (level)), -shortCuts.range);
}

void Processor::toLinearGains (int n) noexcept
{
    // 10^(0.05 g) as e^(0.05 ln10 g): the same value to within 1.5e-7 (the exponent's
    // rounding costs at most 1.2e-7 * |x| e^-|x|, and the gain is at most 1), for a cheaper
    // function. A held gain (resting at 0 dB, or pinned at -range) repeats its power exactly.
    constexpr float dbToExponent = 0.115129255f; // ln (10) / 20
    float lastDb = 0.0f, lastGain = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        auto& gain = gains[(std::size_t) i];
        if (gain != lastDb)
        {
            lastDb = gain;
            lastGain = std::exp (dbToExponent * gain);
        }
        gain = lastGain;
    }
}

void Processor::fillLowWeights (int n) noexcept
{
    if (! listenFade.isSmoothing())
    {
        std::fill (lowWeights.begin(), lowWeights.begin() + n, 1.0f - listenFade.getTargetValue());
        return;
    }
    for (int i = 0; i < n; ++i)
        lowWeights[(std::size_t) i] = 1.0f - listenFade.getNextValue();
}

void Processor::mixBands (float* left, float* right, int n) const noexcept
{
    const float* frameBands = bands.data();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // Four frames of [low L, low R, high L, high R] turned into four runs of one band each.
        __m128 lowLeft = _mm_loadu_ps (frameBands + 4 * i);
        __m128 lowRight = _mm_loadu_ps (frameBands + 4 * i + 4);
        __m128 highLeft = _mm_loadu_ps (frameBands + 4 * i + 8);
        __m128 highRight = _mm_loadu_ps (frameBands + 4 * i + 12);
        _MM_TRANSPOSE4_PS (lowLeft, lowRight, highLeft, highRight);

        const __m128 gain = _mm_loadu_ps (gains.data() + i);
        const __m128 lowWeight = _mm_loadu_ps (lowWeights.data() + i);
        _mm_storeu_ps (left + i, _mm_add_ps (_mm_mul_ps (gain, highLeft), _mm_mul_ps (lowWeight, lowLeft)));
        if (right != nullptr)
            _mm_storeu_ps (right + i, _mm_add_ps (_mm_mul_ps (gain, highRight), _mm_mul_ps (lowWeight, lowRight)));
    }
    for (; i < n; ++i)
    {
        const float* frame = frameBands + 4 * i;
        left[i] = gains[(std::size_t) i] * frame[2] + lowWeights[(std::size_t) i] * frame[0];
        if (right != nullptr)
            right[i] = gains[(std::size_t) i] * frame[3] + lowWeights[(std::size_t) i] * frame[1];
    }
}

bool Processor::recoverFromNonFiniteStates() noexcept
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

juce::AudioProcessorEditor* Processor::createEditor()
{
    return new Editor (*this);
}

} // namespace dara::plugins::zodaziz

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new dara::plugins::zodaziz::Processor();
}

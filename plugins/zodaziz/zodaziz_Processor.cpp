#include "zodaziz_Processor.h"

#include "zodaziz_Editor.h"

#include "zodaziz_DecibelLanes.h"
#include "zodaziz_Parameters.h"
#include "zodaziz_Ramp.h"

#include <core/dara_ParameterFactory.h>

#include <algorithm>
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

    std::size_t roundUpToFour (int frames) noexcept
    {
        return (std::size_t) ((juce::jmax (frames, 0) + 3) & ~3);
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

    // Whole groups of four, so the four-lane loops need no tail.
    const auto frames = roundUpToFour (maxBlockSize);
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

    if (settings.stereo)
        splitAndDetect<true> (left, right, n);
    else
        splitAndDetect<false> (left, nullptr, n);
    float chunkMinimum = 0.0f;
    // Below the knee the change is 0, and a smoother resting at exactly 0 that is fed 0 stays
    // at exactly 0: the gain is exactly 1 all through the chunk.
    if (gainSmoother.getState() == 0.0f && settings.range >= 0.0f && staysBelowKnee (n))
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
    // 20 log10 of a level above 0, not below the floor.
    float positiveLevelInDb (float level) noexcept
    {
        return juce::jmax (20.0f * std::log10 (level), floorDb);
    }

    __m128 select (__m128 mask, __m128 whereSet, __m128 elsewhere) noexcept
    {
        return _mm_or_ps (_mm_and_ps (mask, whereSet), _mm_andnot_ps (mask, elsewhere));
    }
}

template <bool stereo>
void Processor::splitAndDetect (const float* left, const float* right, int n) noexcept
{
    // The detector's state stays in a register across the loop, and so do its coefficients.
    const auto step = detector.laneStep<false>();
    const __m128 half = _mm_set_ss (0.5f);
    __m128 level = _mm_set_ss (detector.getState());
    float* frameBands = bands.data();
    float* levels = meanSquares.data();

    // The detector's input is the mean square of the two high bands, 0.5 (left^2 + right^2).
    const auto detect = [&] (int i, __m128 sumOfSquares) {
        level = step (_mm_mul_ss (sumOfSquares, half), level);
        _mm_store_ss (levels + i, level);
    };

    if constexpr (stereo)
        crossoverLanes.splitStereo (left, right, n, [&] (int i, __m128 split) {
            _mm_storeu_ps (frameBands + 4 * i, split);
            const __m128 squares = _mm_mul_ps (split, split);
            const __m128 highs = _mm_movehl_ps (squares, squares);
            detect (i, _mm_add_ss (highs, _mm_shuffle_ps (highs, highs, _MM_SHUFFLE (1, 1, 1, 1))));
        });
    else
        crossoverLanes.splitMono (left, n, [&] (int i, __m128 split) {
            // A mono frame keeps only its [low, high] pair, and its high band stands in for both.
            _mm_storeh_pi (reinterpret_cast<__m64*> (frameBands + 2 * i), split);
            const __m128 squares = _mm_mul_ps (split, split);
            const __m128 high = _mm_shuffle_ps (squares, squares, _MM_SHUFFLE (3, 3, 3, 3));
            detect (i, _mm_add_ss (high, high));
        });

    detector.setState (_mm_cvtss_f32 (level));
}

bool Processor::staysBelowKnee (int n) const noexcept
{
    // False for a NaN level, which then takes the full path.
    const float* levels = meanSquares.data();
    const float knee = shortCuts.kneeMeanSquare;
    int i = 0;
    for (; i + 4 <= n; i += 4)
        if (_mm_movemask_ps (_mm_cmplt_ps (_mm_loadu_ps (levels + i), _mm_set1_ps (knee))) != 0xf)
            return false;
    for (; i < n; ++i)
        if (! (levels[i] < knee))
            return false;
    return true;
}

float Processor::computeGains (int n) noexcept
{
    // The levels in dB first: the logarithm is a library call, which would make everything
    // kept in registers across it spill. Then four frames at a time: the gain changes, the
    // smoothed gains in dB one frame after the other, their lowest, the linear gains.
    float* values = gains.data();
    levelsInDb (values, n);

    const auto curve = gainComputer.lanes();
    const __m128 limit = _mm_set1_ps (-shortCuts.range);
    auto smoother = gainSmoother;
    __m128 lowest = _mm_setzero_ps();
    for (int i = 0; i < n; i += 4)
    {
        const __m128 changes = _mm_max_ps (limit, curve.computeGainDb (_mm_loadu_ps (values + i)));
        const __m128 gainsDb = smoothFour (smoother, changes, n - i);
        lowest = _mm_min_ps (gainsDb, lowest); // a NaN never lowers it
        // 10^(0.05 g) with 0.05 g rounded to float first, as std::pow (10.0f, 0.05f * g) sees it.
        _mm_storeu_ps (values + i, decibelLanes::pow10 (_mm_mul_ps (_mm_set1_ps (0.05f), gainsDb)));
    }

    gainSmoother = smoother;
    return lowestLane (lowest);
}

void Processor::levelsInDb (float* levelsDb, int n) const noexcept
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
        const __m128 meanSquare = _mm_loadu_ps (levels + i);
        const __m128 level = _mm_sqrt_ps (_mm_max_ps (_mm_setzero_ps(), meanSquare));
        const __m128 atFloor = _mm_or_ps (_mm_cmplt_ps (meanSquare, _mm_set1_ps (shortCuts.kneeMeanSquare)),
                                          _mm_cmpngt_ps (level, _mm_setzero_ps()));
        const __m128 aboveClamp = _mm_cmpgt_ps (meanSquare, _mm_set1_ps (shortCuts.clampMeanSquare));
        const int known = _mm_movemask_ps (_mm_or_ps (atFloor, aboveClamp));
        float* group = levelsDb + i;
        if (known == 0)
        {
            _mm_storeu_ps (group, level);
            group[0] = positiveLevelInDb (group[0]);
            group[1] = positiveLevelInDb (group[1]);
            group[2] = positiveLevelInDb (group[2]);
            group[3] = positiveLevelInDb (group[3]);
            continue;
        }
        _mm_storeu_ps (group, select (atFloor, _mm_set1_ps (floorDb), select (aboveClamp, _mm_set1_ps (farAboveDb), level)));
        for (int k = 0; k < 4; ++k)
            if ((known & (1 << k)) == 0)
                group[k] = positiveLevelInDb (group[k]);
    }
}

forcedinline __m128 Processor::smoothFour (BallisticsSmoother& smoother, __m128 changes, int framesLeft) noexcept
{
    // One change after the other. The changes follow the smoothed level and move in runs,
    // so the smoother's choice between attack and release is a well predicted branch,
    // cheaper than working out both. The results are gathered in registers: a load of four
    // floats just stored one by one would wait for the stores.
    if (framesLeft >= 4)
    {
        const float first = smoother.process (_mm_cvtss_f32 (changes));
        const float second = smoother.process (_mm_cvtss_f32 (_mm_shuffle_ps (changes, changes, _MM_SHUFFLE (1, 1, 1, 1))));
        const float third = smoother.process (_mm_cvtss_f32 (_mm_movehl_ps (changes, changes)));
        const float fourth = smoother.process (_mm_cvtss_f32 (_mm_shuffle_ps (changes, changes, _MM_SHUFFLE (3, 3, 3, 3))));
        return _mm_setr_ps (first, second, third, fourth);
    }

    // Past the chunk's end the smoother stands still and the lane reads 0 dB, which lowers
    // nothing.
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, changes);
    for (int k = 0; k < 4; ++k)
        lanes[k] = k < framesLeft ? smoother.process (lanes[k]) : 0.0f;
    return _mm_load_ps (lanes);
}

float Processor::lowestLane (__m128 values) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, values);
    float lowest = 0.0f;
    for (float value : lanes)
        lowest = value < lowest ? value : lowest;
    return lowest;
}

template <bool fading>
void Processor::mixBands (float* left, float* right, int n, float steadyLowWeight) const noexcept
{
    if (right != nullptr)
        mixStereo<fading> (left, right, n, steadyLowWeight);
    else
        mixMono<fading> (left, n, steadyLowWeight);
}

void Processor::fillLowWeights (int n) noexcept
{
    for (int i = 0; i < n; ++i)
        lowWeights[(std::size_t) i] = 1.0f - listenFade.getNextValue();
}

template <bool fading>
void Processor::mixStereo (float* left, float* right, int n, float steadyLowWeight) const noexcept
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
        const __m128 lowWeight = fading ? _mm_loadu_ps (lowWeights.data() + i) : _mm_set1_ps (steadyLowWeight);
        _mm_storeu_ps (left + i, _mm_add_ps (_mm_mul_ps (gain, highLeft), _mm_mul_ps (lowWeight, lowLeft)));
        _mm_storeu_ps (right + i, _mm_add_ps (_mm_mul_ps (gain, highRight), _mm_mul_ps (lowWeight, lowRight)));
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
void Processor::mixMono (float* samples, int n, float steadyLowWeight) const noexcept
{
    const float* frameBands = bands.data();
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        // Four frames of [low, high] turned into a run of lows and a run of highs.
        const __m128 first = _mm_loadu_ps (frameBands + 2 * i);
        const __m128 second = _mm_loadu_ps (frameBands + 2 * i + 4);
        const __m128 low = _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0));
        const __m128 high = _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1));

        const __m128 gain = _mm_loadu_ps (gains.data() + i);
        const __m128 lowWeight = fading ? _mm_loadu_ps (lowWeights.data() + i) : _mm_set1_ps (steadyLowWeight);
        _mm_storeu_ps (samples + i, _mm_add_ps (_mm_mul_ps (gain, high), _mm_mul_ps (lowWeight, low)));
    }
    for (; i < n; ++i)
    {
        const float* frame = frameBands + 2 * i;
        const float lowWeight = fading ? lowWeights[(std::size_t) i] : steadyLowWeight;
        samples[i] = gains[(std::size_t) i] * frame[1] + lowWeight * frame[0];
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

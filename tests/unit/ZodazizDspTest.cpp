// The de-esser's DSP stages, driven on their own without a host.

#include <dara_GainReductionFeed.h>
#include <dara_MeterLevels.h>
#include <zodaziz_BallisticsSmoother.h>
#include <zodaziz_BypassMixer.h>
#include <zodaziz_Crossover.h>
#include <zodaziz_GainComputer.h>
#include <zodaziz_StateVariableFilter.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace dara::plugins::zodaziz;
using dara::core::GainReductionFeed;
using dara::core::MeterLevels;

namespace
{
    constexpr double pi = 3.14159265358979323846;

    float toDb (double gain) { return (float) (20.0 * std::log10 (gain)); }

    /** Steady-state gain of a filter at one frequency: a sine on channel 0 and a cosine on
        channel 1 come out in quadrature, so hypot (left, right) is the exact amplitude. */
    double steadyGain (StateVariableFilter& filter, double frequency, double sampleRate)
    {
        // Clearing the states first makes every call start from rest, so one filter can be
        // measured at several frequencies in turn, as the unknown-type test does.
        filter.resetStates();
        const int settle = (int) sampleRate; // one second: every transient here has died
        double out0 = 0.0, out1 = 0.0;
        // The loop runs settle + 1 samples, and only the last output pair is kept; that single
        // pair is enough once the transient has gone.
        for (int i = 0; i <= settle; ++i)
        {
            const double phase = 2.0 * pi * frequency * i / sampleRate;
            out0 = filter.processSample (0, (float) std::sin (phase));
            out1 = filter.processSample (1, (float) std::cos (phase));
        }
        return std::hypot (out0, out1);
    }
}

TEST (StateVariableFilter, EveryResponseTypeHasItsShape)
{
    // Cutoff 1 kHz at 48 kHz, Q 1 (so the band-pass peaks at 0 dB), gain +6 dB where used.
    struct Case { int type; double frequency; float expectedDb; float toleranceDb; };
    // The far-off values follow the second-order slopes around 1 kHz. High-pass at 20 Hz is
    // 20·log10((20/1000)²) = -68 dB, and band-pass at 20 Hz is one power of that ratio, about -34
    // dB. The notch case accepts anything from -160 to -80 dB.
    const Case cases[] = {
        { StateVariableFilter::lowPass,   20.0,    0.0f,   0.01f },
        { StateVariableFilter::lowPass,   1000.0,  0.0f,   0.01f },   // Q 1: unity at the cutoff
        { StateVariableFilter::lowPass,   20000.0, -70.2f, 0.1f },   // ~ 1 / (prewarped ratio)^2
        { StateVariableFilter::highPass,  20.0,    -68.0f, 0.1f },
        { StateVariableFilter::highPass,  1000.0,  0.0f,   0.01f },
        { StateVariableFilter::highPass,  20000.0, 0.0f,   0.01f },
        { StateVariableFilter::bandPass,  1000.0,  0.0f,   0.01f },
        { StateVariableFilter::bandPass,  20.0,    -34.0f, 0.05f },
        { StateVariableFilter::notch,     1000.0,  -120.0f, 40.0f }, // a null at least 80 dB deep
        { StateVariableFilter::notch,     20.0,    0.0f,   0.01f },
        { StateVariableFilter::allPass,   20.0,    0.0f,   0.001f },
        { StateVariableFilter::allPass,   1000.0,  0.0f,   0.001f },
        { StateVariableFilter::allPass,   20000.0, 0.0f,   0.001f },
        { StateVariableFilter::bell,      1000.0,  6.0f,   0.01f },
        { StateVariableFilter::bell,      20.0,    0.0f,   0.02f },
        { StateVariableFilter::lowShelf,  20.0,    6.0f,   0.05f },
        { StateVariableFilter::lowShelf,  1000.0,  3.0f,   0.01f },   // half the gain at the cutoff
        { StateVariableFilter::lowShelf,  20000.0, 0.0f,   0.05f },
        { StateVariableFilter::highShelf, 20.0,    0.0f,   0.05f },
        { StateVariableFilter::highShelf, 1000.0,  3.0f,   0.01f },
        { StateVariableFilter::highShelf, 20000.0, 6.0f,   0.05f },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh filter, so no state or setting carries over from the previous
        // case. The settings are read as type, cutoff, Q and gain in dB.
        StateVariableFilter filter;
        filter.prepare (48000.0, 2);
        filter.setSettings ({ c.type, 1000.0f, 1.0f, 6.0f });
        EXPECT_NEAR (toDb (steadyGain (filter, c.frequency, 48000.0)), c.expectedDb, c.toleranceDb)
            << "type " << c.type << " at " << c.frequency << " Hz";
    }
}

TEST (StateVariableFilter, ChannelsKeepTheirOwnStatesAndUnknownChannelsPassThrough)
{
    StateVariableFilter filter;
    filter.prepare (44100.0, 2);
    filter.setSettings ({ StateVariableFilter::lowPass, 100.0f, 0.7071f, 0.0f });

    // A unit step through a 100 Hz low-pass moves the first output sample by well under 0.01.
    EXPECT_LT (std::abs (filter.processSample (0, 1.0f)), 0.01f);  // a low-pass barely moves at once
    // Both channel 2 and channel -1 are outside the two prepared channels, and each returns its
    // input unchanged.
    EXPECT_EQ (filter.processSample (2, 0.75f), 0.75f);
    EXPECT_EQ (filter.processSample (-1, 0.75f), 0.75f);

    StateVariableFilter fresh;
    fresh.prepare (44100.0, 2);
    fresh.setSettings ({ StateVariableFilter::lowPass, 100.0f, 0.7071f, 0.0f });
    // Channel 1 of the used filter matches channel 1 of an untouched one. So neither channel 0's
    // sample nor the calls on channels 2 and -1 changed channel 1's state.
    EXPECT_EQ (filter.processSample (1, 0.5f), fresh.processSample (1, 0.5f)); // channel 0 left 1 alone
}

TEST (StateVariableFilter, UnknownTypeKeepsThePreviousResponse)
{
    StateVariableFilter filter;
    filter.prepare (48000.0, 2);
    filter.setSettings ({ StateVariableFilter::highPass, 1000.0f, 1.0f, 0.0f });
    // Type 42 is not a response type, so the filter keeps the high-pass it already had: 0 dB at 20
    // kHz and about -68 dB at 20 Hz.
    filter.setSettings ({ 42, 1000.0f, 1.0f, 0.0f });
    EXPECT_NEAR (toDb (steadyGain (filter, 20000.0, 48000.0)), 0.0f, 0.01f);
    EXPECT_LT (toDb (steadyGain (filter, 20.0, 48000.0)), -60.0f);
}

TEST (Crossover, SplitFrequencyIsClampedToWhatTheSampleRateAllows)
{
    struct Case { double sampleRate; float requested; float expected; };
    // The upper clamp is 0.49 times the sample rate: 0.49 × 22050 = 10804.5 and 0.49 × 48000 =
    // 23520. The lower clamp is 5 Hz.
    const Case cases[] = {
        { 22050.0, 12000.0f, 10804.5f },
        { 44100.0, 1.0e6f, 21609.0f },
        { 48000.0, 1.0e6f, 23520.0f },
        { 44100.0, 6000.0f, 6000.0f },
        { 44100.0, 4.0f, 5.0f },
        { 44100.0, 0.0f, 5.0f },   // a missing Frequency parameter reads as 0
    };

    for (const auto& c : cases)
    {
        Crossover crossover;
        crossover.prepare (c.sampleRate);
        // Right after prepare, before any setFrequency call, every filter sits at 1000 Hz.
        EXPECT_FLOAT_EQ (crossover.getFilter (Crossover::lowPass1).getSettings().cutoff, 1000.0f);

        crossover.setFrequency (c.requested);
        // In every case the first two filters carry type 0 and the last two type 1, and all four
        // share one cutoff and a Q of 1/√2.
        const int expectedTypes[] = { 0, 0, 1, 1 };
        for (int i = 0; i < 4; ++i)
        {
            const auto& settings = crossover.getFilter ((Crossover::FilterIndex) i).getSettings();
            EXPECT_FLOAT_EQ (settings.cutoff, c.expected) << c.requested << " Hz at " << c.sampleRate;
            EXPECT_EQ (settings.type, expectedTypes[i]);
            EXPECT_FLOAT_EQ (settings.q, 0.70710677f);
        }
    }
}

TEST (Crossover, CoefficientsArePrewarpedInDoublePrecision)
{
    Crossover crossover;
    crossover.prepare (44100.0);
    crossover.setFrequency (6000.0f);
    const auto c = crossover.getFilter (Crossover::highPass2).getCoefficients();

    // Here g is the prewarped cutoff and k is 1/Q. At 6000 Hz and 44.1 kHz, g = tan(0.4274) ≈
    // 0.4556, so a1 = 1/(1 + 0.4556 × 1.8698) ≈ 0.540.
    const double g = std::tan (pi * 6000.0 / 44100.0), k = 1.0 / 0.70710677;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    EXPECT_FLOAT_EQ (c.a1, (float) a1);
    EXPECT_FLOAT_EQ (c.a2, (float) (a1 * g));
    EXPECT_FLOAT_EQ (c.a3, (float) (a1 * g * g));
    // The mix weights 1, -k and -1 pick out the high-pass response for this filter.
    EXPECT_FLOAT_EQ (c.m0, 1.0f);
    EXPECT_FLOAT_EQ (c.m1, (float) -k);
    EXPECT_FLOAT_EQ (c.m2, -1.0f);
}

TEST (SignalPathTiming, SampleRateTable)
{
    struct Case { double sampleRate; float attack, release; int rampSamples; };
    const Case cases[] = {
        { 44100.0, 0.9556615f, 0.9996222f, 1323 },
        { 48000.0, 0.9591895f, 0.9996529f, 1440 },
    };

    for (const auto& c : cases)
    {
        BallisticsSmoother smoother;
        smoother.setSampleRate (c.sampleRate);
        smoother.setAttackMs (0.5f);
        smoother.setReleaseMs (60.0f);
        EXPECT_NEAR (smoother.getAttackCoefficient(), c.attack, 1e-7f) << c.sampleRate;
        EXPECT_NEAR (smoother.getReleaseCoefficient(), c.release, 1e-7f) << c.sampleRate;

        // Dry = 1, processed = 0: the output is 1 - mix, exactly 1 once the ramp has ended.
        BypassMixer mixer;
        mixer.prepare (c.sampleRate, 4096);
        juce::AudioBuffer<float> chunk (2, 4096);
        chunk.clear();
        juce::AudioBuffer<float> ones (2, 4096);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, 4096);
        mixer.storeDry (ones);
        mixer.crossfade (chunk, true);
        int firstDry = -1;
        // The search stops at the first sample that is exactly 1, so firstDry + 1 counts the
        // ramp's samples including its last.
        for (int i = 0; i < 4096 && firstDry < 0; ++i)
            if (chunk.getSample (0, i) == 1.0f)
                firstDry = i;
        EXPECT_EQ (firstDry + 1, c.rampSamples) << c.sampleRate;
        // The last sample of the right channel is also fully dry, so the ramp ran on both
        // channels.
        EXPECT_EQ (chunk.getSample (1, 4095), 1.0f);
    }
}

TEST (BallisticsSmoother, AttacksTowardsItsDirectionAndReleasesOtherwise)
{
    struct Case { bool inverted; float state, input; bool attack; };
    const Case cases[] = {
        { false, 0.0f, 1.0f, true },   // a detector rises fast
        { false, 1.0f, 0.0f, false },  // and falls slowly
        { true, 0.0f, -10.0f, true },  // a gain in dB falls fast
        { true, -10.0f, 0.0f, false }, // and recovers slowly
        { false, 0.5f, 0.5f, false },  // equal values take the release
        { true, 0.5f, 0.5f, false },
    };

    for (const auto& c : cases)
    {
        BallisticsSmoother smoother;
        smoother.setSampleRate (44100.0);
        smoother.setAttackMs (0.5f);
        smoother.setReleaseMs (60.0f);
        smoother.setInverted (c.inverted);
        smoother.setState (c.state);
        const float coefficient = c.attack ? smoother.getAttackCoefficient() : smoother.getReleaseCoefficient();
        // Both cases use the one-pole step y = x + c·(state − x) and differ only in which
        // coefficient is picked. Without inversion, a rising input takes the attack coefficient;
        // with inversion, a falling input takes it.
        EXPECT_FLOAT_EQ (smoother.process (c.input), c.input + coefficient * (c.state - c.input));
    }

    BallisticsSmoother instant;
    instant.setSampleRate (44100.0);
    instant.setAttackMs (0.0f);
    // With an attack of 0 ms the coefficient is 0, so the output equals the input at once.
    EXPECT_EQ (instant.getAttackCoefficient(), 0.0f);
    EXPECT_EQ (instant.process (3.0f), 3.0f);
    // A sample rate of 0 also gives a release coefficient of 0 rather than a non-finite value.
    instant.setSampleRate (0.0);
    EXPECT_EQ (instant.getReleaseCoefficient(), 0.0f);
}

TEST (GainComputer, StaticCurveBelowInsideAndAboveTheKnee)
{
    // Threshold -30 dB, ratio 10 (slope -0.9), knee 2 dB as the de-esser runs it, and a hard knee.
    struct Case { float knee, level, expected; };
    const Case cases[] = {
        { 2.0f, -60.0f, 0.0f },
        { 2.0f, -31.0f, 0.0f },          // knee starts at threshold - 1 dB
        { 2.0f, -30.5f, -0.05625f },     // -0.9 * 0.5^2 / 4
        { 2.0f, -30.0f, -0.225f },       // -0.9 * 1^2 / 4
        { 2.0f, -29.5f, -0.50625f },
        { 2.0f, -29.0f, -0.9f },         // knee ends at threshold + 1 dB, on the straight line
        { 2.0f, -10.0f, -18.0f },
        { 0.0f, -30.0f, 0.0f },
        { 0.0f, -29.0f, -0.9f },
        { -1.0f, -10.0f, -18.0f },
    };

    // One computer is reused across the cases, and only the knee width changes between them.
    GainComputer computer;
    computer.setThreshold (-30.0f);
    computer.setRatio (10.0f);
    for (const auto& c : cases)
    {
        computer.setKneeWidth (c.knee);
        // Inside the knee the gain is slope·(x − T + W/2)² / (2W), with slope 1/ratio − 1 = -0.9.
        // Above the knee it is slope·(x − T); for example, -10 dB gives -0.9 × 20 = -18. A knee of
        // 0 or below acts as a hard knee, so -30 dB exactly gives 0.
        EXPECT_NEAR (computer.computeGainDb (c.level), c.expected, 1e-5f) << "knee " << c.knee << ", level " << c.level;
    }
}

TEST (MeterFeeds, MoveOneWayUntilTheReaderTakesThem)
{
    MeterLevels levels;
    juce::AudioBuffer<float> chunk (2, 4);
    chunk.clear();
    chunk.setSample (0, 1, -0.5f);
    chunk.setSample (1, 2, 1.25f);
    levels.measure (chunk);
    EXPECT_FLOAT_EQ (levels.peak[0].load(), 0.5f);
    // Channel 0 holds a single sample of -0.5 among four, so its RMS is √(0.25/4) = 0.25. The 1.25
    // sample on channel 1 sets clipped.
    EXPECT_FLOAT_EQ (levels.rms[0].load(), 0.25f);
    EXPECT_FLOAT_EQ (levels.peak[1].load(), 1.25f);
    EXPECT_TRUE (levels.clipped.load());

    chunk.applyGain (0.5f);
    levels.measure (chunk);
    // A peak is only replaced by a larger one until the reader exchanges it; after the exchange,
    // the quieter chunk's 0.25 shows.
    EXPECT_FLOAT_EQ (levels.peak[0].load(), 0.5f);  // a quieter chunk does not lower it
    EXPECT_FLOAT_EQ (levels.peak[0].exchange (0.0f), 0.5f);
    levels.measure (chunk);
    EXPECT_FLOAT_EQ (levels.peak[0].load(), 0.25f);

    GainReductionFeed feed;
    feed.lowerTo (-6.0f);
    feed.lowerTo (-3.0f);
    // lowerTo keeps the deeper of the stored and given values, so -3 after -6 changes nothing, and
    // NaN is ignored as well.
    feed.lowerTo (std::nanf (""));
    EXPECT_FLOAT_EQ (feed.grDb.exchange (0.0f), -6.0f);
    feed.lowerTo (-3.0f);
    EXPECT_FLOAT_EQ (feed.grDb.load(), -3.0f);
    // The hold in maxGrDb is not reset when the reader takes grDb, so it keeps -6 while grDb shows
    // the later -3.
    EXPECT_FLOAT_EQ (feed.maxGrDb.load(), -6.0f);
}

/*
 * Tests the Zodaziz processor's identity, parameter layout, signal path, factory presets, session
 * log and saved-state loading. Each test builds a processor, either through the plugin factory or
 * directly, and sets parameters through its value-tree state the same way the host does. Helpers
 * generate seeded noise, quadrature tones and sums of partials, and compute the closed-form
 * crossover band gains, so measured amplitudes can be checked against exact numbers. Meter atomics
 * are read after processing. Some tests reset them with exchange so that a later read reflects the
 * following block.
 */
#include "support/dara_AllocationCounter.h"
#include "support/dara_ReferenceAllpass.h"
#include "support/dara_GoldenPreset.h"

#include <zodaziz_Processor.h>

#include <dara_Diagnostics.h>

#include <dara_Identity.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

// Built through createPluginFilter so the host's entry point is checked as well. The expected rows
// must stay in the order getParameters returns them, because index 4 is also compared with the
// host bypass parameter.
TEST (ZodazizProcessor, IdentityAndParameters)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    EXPECT_EQ (p->getName(), dara::identity::productName);
    // A reference dynamic_cast throws std::bad_cast if the type does not match, so a wrong base
    // class fails the test instead of dereferencing null.
    EXPECT_EQ (dynamic_cast<dara::core::ProcessorBase&> (*p).getVersionString(), "1.0.0");
    EXPECT_EQ (dynamic_cast<dara::core::ProcessorBase&> (*p).getStateManager().getStateVersion(), 2);

    struct Expected { const char* id; const char* name; float value; const char* text; };
    const Expected expected[] = {
        { "freq", "Frequency", 6000.0f, "6.0 kHz" },
        { "threshold", "Threshold", -30.0f, "-30.0 dB" },
        { "range", "Range", 12.0f, "12.0 dB" },
        { "listen", "Listen", 0.0f, "Off" },
        { "bypass", "Bypass", 0.0f, "Off" },
    };

    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected[i].id);
        EXPECT_EQ (ranged->getName (100), expected[i].name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        // The default is stored normalised, so it is converted back to plain units before
        // comparing. For example, Frequency's default must map back to 6000 Hz.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected[i].value);
        EXPECT_EQ (ranged->getCurrentValueAsText(), expected[i].text);
    }
    EXPECT_EQ (p->getBypassParameter(), params[4]);

    auto* freq = dynamic_cast<juce::RangedAudioParameter*> (params[0]);
    EXPECT_FLOAT_EQ (freq->getNormalisableRange().start, 2000.0f);
    EXPECT_FLOAT_EQ (freq->getNormalisableRange().end, 12000.0f);
    auto* range = dynamic_cast<juce::RangedAudioParameter*> (params[2]);
    EXPECT_FLOAT_EQ (range->getNormalisableRange().end, 24.0f);
}

// getParameter returns nullptr for an ID that is not in the layout, so this only passes while no
// "delta" parameter is registered.
TEST (ZodazizProcessor, HasNoDeltaParameter)
{
    dara::plugins::zodaziz::Processor p;
    EXPECT_EQ (p.getStateManager().getValueTreeState().getParameter ("delta"), nullptr);
}

namespace
{
    using dara::plugins::zodaziz::Processor;

    constexpr double pi = 3.14159265358979323846;

    // The defaults match the parameter defaults checked above, so an empty Settings gives a
    // default processor. Tests fill the fields positionally in the order freq, threshold, range,
    // listen, bypass.
    struct Settings
    {
        float freq = 6000.0f, threshold = -30.0f, range = 12.0f;
        bool listen = false, bypass = false;
    };

    // Takes a value in plain units, such as Hz or dB, and converts it to the parameter's 0 to 1
    // range before notifying, as host automation would.
    void setParameter (Processor& p, const char* id, float value)
    {
        auto* parameter = p.getStateManager().getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // All five parameters are written every time, so a Settings value replaces the whole state
    // rather than only the fields a test changed.
    void apply (Processor& p, const Settings& s)
    {
        setParameter (p, "freq", s.freq);
        setParameter (p, "threshold", s.threshold);
        setParameter (p, "range", s.range);
        setParameter (p, "listen", s.listen ? 1.0f : 0.0f);
        setParameter (p, "bypass", s.bypass ? 1.0f : 0.0f);
    }

    /** A processor prepared with the given settings already in place (so no fades run). */
    std::unique_ptr<Processor> makeProcessor (const Settings& s = {}, double sampleRate = 44100.0, int block = 512)
    {
        auto p = std::make_unique<Processor>();
        apply (*p, s);
        p->prepareToPlay (sampleRate, block);
        return p;
    }

    void process (Processor& p, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    // juce::Random with a fixed seed gives the same buffer on every run. nextFloat lies in [0, 1),
    // so samples lie in [-amplitude, amplitude).
    juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
        return b;
    }

    /** A sine on the left and a cosine on the right. Through any linear path they stay in
        quadrature, so hypot (left, right) is the exact output amplitude at every sample, and
        the detector sees a perfectly steady mean square. */
    juce::AudioBuffer<float> quadrature (double frequency, double amplitude, int samples, double sampleRate = 44100.0)
    {
        juce::AudioBuffer<float> b (2, samples);
        for (int i = 0; i < samples; ++i)
        {
            const double phase = 2.0 * pi * frequency * i / sampleRate;
            b.setSample (0, i, (float) (amplitude * std::sin (phase)));
            b.setSample (1, i, (float) (amplitude * std::cos (phase)));
        }
        return b;
    }

    // Valid only for quadrature buffers, where sin² + cos² = 1 makes the hypotenuse the envelope.
    double amplitudeAt (const juce::AudioBuffer<float>& b, int i)
    {
        return std::hypot ((double) b.getSample (0, i), (double) b.getSample (1, i));
    }

    /** Magnitudes of the fourth-order Linkwitz-Riley bands of the bilinear (prewarped) design. */
    struct BandGains { double low, high; };
    // Prewarped frequency ratio r: low = 1/(1 + r⁴), high = r⁴/(1 + r⁴), and the two always sum to
    // 1. At the split frequency r = 1, so each band is 0.5 (-6 dB). At 15 kHz against 6 kHz at
    // 44.1 kHz, r is roughly 4, so high is about 0.996.
    BandGains crossoverGains (double frequency, double split, double sampleRate = 44100.0)
    {
        const double ratio = std::tan (pi * frequency / sampleRate) / std::tan (pi * split / sampleRate);
        const double r4 = std::pow (ratio, 4.0);
        return { 1.0 / (1.0 + r4), r4 / (1.0 + r4) };
    }

    // Rejects NaN, infinities and subnormals, any of which would slow or corrupt downstream
    // processing.
    bool isCleanSample (float x)
    {
        return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL;
    }
}

TEST (ZodazizSignalPath, SilenceInGivesSilenceOutAndQuietFeeds)
{
    for (int channels : { 2, 1 })
    {
        // Lowest threshold and largest range, so any signal leaking out of the detector on silence
        // would show as reduction.
        auto p = makeProcessor ({ 6000.0f, -60.0f, 24.0f });
        juce::AudioBuffer<float> buffer (channels, 4410);
        buffer.clear();
        for (int i = 0; i < 4410; ++i)
            buffer.setSample (0, i, 0.0f); // not marked as cleared: the samples really are read
        process (*p, buffer);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 4410; ++i)
                ASSERT_EQ (buffer.getSample (c, i), 0.0f) << channels << " channels";
        EXPECT_EQ (p->getGainReductionDb().grDb.load(), 0.0f);
        EXPECT_EQ (p->getGainReductionDb().maxGrDb.load(), 0.0f);
        for (auto* levels : { &p->getInputLevels(), &p->getOutputLevels() })
        {
            // Both meter slots are checked even for the one-channel buffer; the second slot must
            // stay at zero.
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_EQ (levels->peak[(size_t) c].load(), 0.0f);
                EXPECT_EQ (levels->rms[(size_t) c].load(), 0.0f);
            }
            EXPECT_FALSE (levels->clipped.load());
        }
    }
}

TEST (ZodazizSignalPath, BelowThresholdTheOutputIsTheCrossoverAllpass)
{
    // Quiet noise (-50 dBFS peak against a -30 dB threshold): nothing is reduced, and the
    // two bands sum to an allpass, the same phase shift in both channels.
    auto p = makeProcessor();
    auto buffer = noise (2, 8192, 0.003f, 11);
    const auto input = buffer;
    process (*p, buffer);

    EXPECT_EQ (p->getGainReductionDb().maxGrDb.load(), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        // A fresh reference per channel, so each starts from zero state just as the processor's
        // channels do.
        dara::test::ReferenceAllpass reference (6000.0, 44100.0);
        for (int i = 0; i < 8192; ++i)
            ASSERT_NEAR (buffer.getSample (c, i), reference.process (input.getSample (c, i)), 1e-7)
                << "channel " << c << ", sample " << i;
    }
}

// The amplitude 0.01 (-40 dBFS) stays below the -30 dB threshold. Only the second half of the
// buffer is measured, once the filters have settled, at every seventh sample, with a relative
// tolerance of 1e-4.
TEST (ZodazizSignalPath, BelowThresholdTheMagnitudeIsKeptAtEveryFrequency)
{
    for (double frequency : { 50.0, 2000.0, 6000.0, 12000.0, 20000.0 })
    {
        auto p = makeProcessor();
        auto buffer = quadrature (frequency, 0.01, 22050);
        process (*p, buffer);
        for (int i = 11025; i < 22050; i += 7)
            ASSERT_NEAR (amplitudeAt (buffer, i), 0.01, 0.01 * 1e-4) << frequency << " Hz, sample " << i;
    }
}

TEST (ZodazizSignalPath, SteadyHighBandSettlesOnTheStaticCurveWithinRange)
{
    // A 15 kHz tone whose high band sits a given number of dB above Threshold (-50 dB).
    struct Case { float overThresholdDb, range, expectedGrDb; };
    // The expected values follow a ratio of 10 with a knee 2 dB wide. Inside the knee the
    // reduction is 0.9·(x + 1)²/4 dB, so x = 0 gives 0.225. Above the knee it is 0.9·x, so 20 dB
    // over gives 18, capped by Range.
    const Case cases[] = {
        { -1.5f, 24.0f, 0.0f },      // below the knee
        { 0.0f, 24.0f, -0.225f },    // in the middle of the knee
        { 1.0f, 24.0f, -0.9f },      // where the knee meets the line
        { 20.0f, 24.0f, -18.0f },    // ratio 10
        { 20.0f, 12.0f, -12.0f },    // limited by Range
        { 40.0f, 0.0f, 0.0f },       // Range 0 never reduces
    };

    const double frequency = 15000.0, threshold = -50.0;
    const auto bands = crossoverGains (frequency, 6000.0);

    for (const auto& c : cases)
    {
        auto p = makeProcessor ({ 6000.0f, (float) threshold, c.range });
        // The detector sees the mean square of both channels: half the squared amplitude.
        const double highLevel = std::pow (10.0, (threshold + c.overThresholdDb) / 20.0);
        // sin² + cos² = 1 on the two channels, so the detector's mean square is amplitude²/2 and
        // the high band's RMS is amplitude·high/√2. Solving for amplitude puts that RMS at the
        // target level. For example, 0 dB over needs 10^(-50/20) ≈ 0.00316, so amplitude ≈
        // 0.00447/high.
        const double amplitude = std::sqrt (2.0) * highLevel / bands.high;

        auto settle = quadrature (frequency, amplitude, 22050);
        // Half a second lets the detector reach steady state. The exchange then clears the meter
        // value this pass left behind.
        process (*p, settle);
        p->getGainReductionDb().grDb.exchange (0.0f);

        auto buffer = quadrature (frequency, amplitude, 4410);
        process (*p, buffer);
        const float grDb = p->getGainReductionDb().grDb.exchange (0.0f);
        EXPECT_NEAR (grDb, c.expectedGrDb, 0.01f) << c.overThresholdDb << " dB over, range " << c.range;

        // Only the high band is turned down; the low band's share of the tone is untouched.
        const double expected = amplitude * (std::pow (10.0, c.expectedGrDb / 20.0) * bands.high + bands.low);
        // Sample 4000 lies near the end of the measured block, well after its start.
        EXPECT_NEAR (amplitudeAt (buffer, 4000), expected, expected * 2e-3) << c.overThresholdDb << " dB over, range " << c.range;
    }
}

TEST (ZodazizSignalPath, ListenPlaysTheHighBandAlone)
{
    for (double frequency : { 200.0, 6000.0, 15000.0 })
    {
        // Range 0 rules out any reduction, so the output is purely the high band. At 6 kHz that is
        // 0.5·0.5 = 0.25, at 200 Hz almost nothing, and at 15 kHz nearly all of it.
        auto p = makeProcessor ({ 6000.0f, -30.0f, 0.0f, true });
        auto buffer = quadrature (frequency, 0.5, 22050);
        process (*p, buffer);
        const double expected = 0.5 * crossoverGains (frequency, 6000.0).high;
        EXPECT_NEAR (amplitudeAt (buffer, 20000), expected, 1e-4) << frequency << " Hz";
    }
}

// At 44.1 kHz, 30 ms is 1323 samples. A 100 Hz tone lies almost entirely in the low band, so the
// output follows the low band's fade from 0.5 towards 0.
TEST (ZodazizSignalPath, ListenFadesTheLowBandOutOver30Milliseconds)
{
    auto p = makeProcessor ({ 6000.0f, -30.0f, 0.0f });
    auto settle = quadrature (100.0, 0.5, 22050);
    process (*p, settle);

    setParameter (*p, "listen", 1.0f);
    auto buffer = quadrature (100.0, 0.5, 2048);
    process (*p, buffer);
    EXPECT_NEAR (amplitudeAt (buffer, 0), 0.5, 0.01);
    EXPECT_NEAR (amplitudeAt (buffer, 660), 0.25, 0.01);  // halfway through the 1323 samples
    EXPECT_LT (amplitudeAt (buffer, 1322), 1e-4);          // 100 Hz is nearly absent from the high band
}

// The detector averages the mean square over both channels. Identical stereo channels therefore
// give it the same input as the lone mono channel, so the mono output must match stereo channel 0
// bit for bit.
TEST (ZodazizSignalPath, MonoUsesChannelZeroOnlyAndFurtherChannelsAreNotTouched)
{
    // Loud enough to be reduced, so the detector's input matters.
    const Settings loud { 6000.0f, -50.0f, 24.0f };
    const auto mono = noise (1, 4096, 0.5f, 3);

    juce::AudioBuffer<float> stereo (2, 4096);
    stereo.copyFrom (0, 0, mono, 0, 0, 4096);
    stereo.copyFrom (1, 0, mono, 0, 0, 4096);
    auto reference = makeProcessor (loud);
    process (*reference, stereo);

    auto monoBuffer = mono;
    auto p = makeProcessor (loud);
    process (*p, monoBuffer);
    EXPECT_LT (p->getGainReductionDb().maxGrDb.load(), -6.0f);
    // A one-channel input must leave the second meter slot at zero on both the input and the
    // output side.
    EXPECT_EQ (p->getInputLevels().peak[1].load(), 0.0f);
    EXPECT_EQ (p->getOutputLevels().peak[1].load(), 0.0f);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (monoBuffer.getSample (0, i), stereo.getSample (0, i)) << "sample " << i;

    // Same seed but three channels, so channels 0 and 1 are processed while channel 2 is expected
    // to come back unchanged.
    auto threeChannels = noise (3, 4096, 0.5f, 3);
    const auto untouched = threeChannels;
    auto q = makeProcessor (loud);
    process (*q, threeChannels);
    for (int i = 0; i < 4096; ++i)
        ASSERT_EQ (threeChannels.getSample (2, i), untouched.getSample (2, i)) << "sample " << i;
}

// Bypass is set before prepareToPlay, so no fade is pending and even the first sample must equal
// the input.
TEST (ZodazizSignalPath, BypassedBeforePrepareStartsWithTheExactInput)
{
    auto p = makeProcessor ({ 6000.0f, -50.0f, 24.0f, false, true });
    auto buffer = noise (2, 4096, 0.5f, 4);
    const auto input = buffer;
    process (*p, buffer);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << "channel " << c << ", sample " << i;
}

TEST (ZodazizSignalPath, BypassFadesToTheExactInputWhileTheDetectorKeepsRunning)
{
    auto p = makeProcessor ({ 6000.0f, -50.0f, 24.0f });
    auto before = noise (2, 4410, 0.5f, 5);
    // A tenth of a second of loud noise puts reduction in effect before bypass is switched on.
    process (*p, before);

    setParameter (*p, "bypass", 1.0f);
    auto buffer = noise (2, 4096, 0.5f, 6);
    const auto input = buffer;
    process (*p, buffer);
    EXPECT_GT (std::abs (buffer.getSample (0, 0) - input.getSample (0, 0)), 1e-3f); // the fade starts from the processed signal
    for (int c = 0; c < 2; ++c)
        for (int i = 1323; i < 4096; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << "channel " << c << ", sample " << i;

    // Still bypassed: silence lets the reduction recover, then a loud burst pulls it down.
    juce::AudioBuffer<float> silence (2, 88200);
    silence.clear();
    process (*p, silence);
    EXPECT_LT (p->getGainReductionDb().grDb.exchange (0.0f), -20.0f); // where the silence began
    // Shrinks the buffer to a further 4410 samples of silence, during which the reduction should
    // be back at 0 dB.
    silence.setSize (2, 4410, false, true);
    process (*p, silence);
    EXPECT_GT (p->getGainReductionDb().grDb.exchange (0.0f), -1e-3f);

    auto burst = noise (2, 4096, 0.5f, 7);
    const auto burstInput = burst;
    // The detector still reduces under bypass, yet the audio must pass bit for bit. Only the
    // meters reflect the reduction.
    process (*p, burst);
    EXPECT_LT (p->getGainReductionDb().grDb.exchange (0.0f), -6.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ (burst.getSample (c, i), burstInput.getSample (c, i));
    EXPECT_LT (p->getOutputLevels().peak[0].exchange (0.0f), p->getInputLevels().peak[0].exchange (0.0f)); // the feed shows the processed signal
}

TEST (ZodazizSignalPath, ClipFlagsFollowTheSamplesBeforeAndAfterProcessing)
{
    struct Case { double frequency, amplitude; int channel; bool inputClips, outputClips; };
    // Threshold -60 dB with Range 24. A 100 Hz tone sits in the low band and keeps its 1.5 peak,
    // while a 15 kHz tone is turned down below 1.0.
    const Case cases[] = {
        { 100.0, 1.5, 1, true, true },      // the low band passes untouched
        { 15000.0, 1.5, 0, true, false },   // the high band is reduced below full scale
        { 15000.0, 0.9, 1, false, false },
    };

    for (const auto& c : cases)
    {
        auto p = makeProcessor ({ 6000.0f, -60.0f, 24.0f });
        auto settle = quadrature (c.frequency, 0.5, 22050);
        process (*p, settle);
        // The settling pass may already have set the clip flags, so they are cleared to judge only
        // the measured block.
        p->getInputLevels().clipped = false;
        p->getOutputLevels().clipped = false;

        auto buffer = quadrature (c.frequency, 0.5, 4410);
        for (int i = 0; i < 4410; ++i)
            buffer.setSample (c.channel, i, buffer.getSample (c.channel, i) * (float) (c.amplitude / 0.5));
        process (*p, buffer);
        EXPECT_EQ (p->getInputLevels().clipped.load(), c.inputClips) << c.frequency << " Hz at " << c.amplitude;
        EXPECT_EQ (p->getOutputLevels().clipped.load(), c.outputClips) << c.frequency << " Hz at " << c.amplitude;
    }
}

TEST (ZodazizSignalPath, RecoversOnTheNextChunkAfterNonFiniteInput)
{
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() };

    for (int channels : { 2, 1 })
    {
        for (float poison : poisons)
        {
            // The block size matches the prepared 512 halved to 256, so each test buffer is
            // exactly one chunk.
            auto p = makeProcessor ({ 6000.0f, -50.0f, 24.0f }, 44100.0, 256);
            auto poisoned = noise (channels, 256, 0.5f, 8);
            poisoned.setSample (channels - 1, 100, poison);
            process (*p, poisoned);

            // the chunk that carried it reaches the host as silence, not as NaN
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ (poisoned.getMagnitude (c, 0, 256), 0.0f) << poison << ", channel " << c;

            // From the next chunk on the plug-in sounds like a freshly prepared one.
            auto after = noise (channels, 256, 0.5f, 9);
            auto fresh = after;
            process (*p, after);
            // A freshly made processor with the same settings gives the reference. Bit-equal
            // output shows that every filter and detector state was reset after the bad value.
            process (*makeProcessor ({ 6000.0f, -50.0f, 24.0f }, 44100.0, 256), fresh);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (after.getSample (c, i), fresh.getSample (c, i)) << poison << ", channel " << c << ", sample " << i;

            EXPECT_TRUE (std::isfinite (p->getGainReductionDb().grDb.load()));
            EXPECT_TRUE (std::isfinite (p->getGainReductionDb().maxGrDb.load()));
        }
    }
}

TEST (ZodazizSignalPath, FiniteInputGivesCleanOutputAtEveryExtremeAndSampleRate)
{
    // Every corner of the parameter space at the lowest and highest rates: loud noise, a
    // sweep down into the subnormal range, then silence while every state decays.
    for (double sampleRate : { 8000.0, 44100.0, 192000.0, 384000.0 })
    {
        for (int corner = 0; corner < 32; ++corner)
        {
            // The five bits of corner pick the extremes. For example, corner 5 (bits 0 and 2)
            // gives 12 kHz, -60 dB, Range 24, Listen off and Bypass off.
            const Settings s { (corner & 1) ? 12000.0f : 2000.0f, (corner & 2) ? 0.0f : -60.0f,
                               (corner & 4) ? 24.0f : 0.0f, (corner & 8) != 0, (corner & 16) != 0 };
            auto p = makeProcessor (s, sampleRate, 512);

            auto buffer = noise (2, 8192, 100.0f, corner); // 40 dB over full scale
            for (int i = 2048; i < 4096; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, buffer.getSample (c, i) * std::pow (10.0f, -0.025f * (float) (i - 2048)));
            for (int i = 4096; i < 8192; ++i)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, 0.0f);
            process (*p, buffer);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 8192; ++i)
                    ASSERT_TRUE (isCleanSample (buffer.getSample (c, i)))
                        << buffer.getSample (c, i) << " at " << sampleRate << " Hz, corner " << corner << ", sample " << i;
        }
    }
}

TEST (ZodazizSignalPath, ProcessesWithoutAllocating)
{
    for (int channels : { 2, 1 })
    {
        auto p = makeProcessor ({ 6000.0f, -50.0f, 24.0f });
        // A 2000-sample block, larger than the 512 the processor was prepared for, is processed in
        // one call.
        auto buffer = noise (channels, 2000, 0.8f, 7);
        juce::MidiBuffer midi;

        const Settings changes[] = { { 3000.0f, -40.0f, 6.0f, true, false }, { 9000.0f, -20.0f, 24.0f, false, true } };
        for (const auto& change : changes)
        {
            // Parameters change before counting starts, so any fades or coefficient updates they
            // trigger happen inside the counted processBlock.
            apply (*p, change);
            dara::test::AllocationCounter counter;
            p->processBlock (buffer, midi);
            EXPECT_EQ (counter.count(), 0u) << channels << " channels";
        }
        EXPECT_LT (p->getGainReductionDb().maxGrDb.load(), -1.0f); // the real signal path ran
    }
}

namespace
{
    double rmsDb (const juce::AudioBuffer<float>& b, int start, int length)
    {
        double sum = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = start; i < start + length; ++i)
                sum += (double) b.getSample (c, i) * b.getSample (c, i);
        // The mean over every channel and sample gives RMS in dB. The 1e-30 floor keeps silence
        // finite, at -300 dB.
        return 10.0 * std::log10 (sum / (b.getNumChannels() * length) + 1e-30);
    }

    /** A sum of sines from `low` to `high` Hz, 50 Hz apart, with random phases, scaled to the
        given RMS level in dB; the same signal on both channels. */
    void addPartials (juce::AudioBuffer<float>& b, int start, double low, double high, double rmsLevelDb,
                      double sampleRate, juce::Random& random, int harmonicOf = 0)
    {
        std::vector<std::pair<double, double>> partials; // frequency, amplitude
        // In harmonic mode low is ignored: the partials are k·harmonicOf up to high with amplitude
        // 1/k. For example, 150 Hz up to 3000 Hz gives 20 partials.
        if (harmonicOf > 0)
            for (int k = 1; k * harmonicOf <= high; ++k)
                partials.push_back ({ (double) k * harmonicOf, 1.0 / k });
        else
            for (double f = low; f <= high; f += 50.0)
                partials.push_back ({ f, 1.0 });

        double power = 0.0;
        for (const auto& partial : partials)
            power += 0.5 * partial.second * partial.second;
        // Each sine contributes amplitude²/2 to the power, so dividing by √power sets the sum's
        // RMS to the requested level.
        const double scale = std::pow (10.0, rmsLevelDb / 20.0) / std::sqrt (power);

        for (const auto& [frequency, amplitude] : partials)
        {
            // Phases are drawn in partial order from the shared Random, so the same seed
            // reproduces the same voice.
            const double phase = 2.0 * pi * random.nextDouble();
            for (int i = start; i < b.getNumSamples(); ++i)
            {
                const auto x = (float) (scale * amplitude * std::sin (2.0 * pi * frequency * i / sampleRate + phase));
                for (int c = 0; c < b.getNumChannels(); ++c)
                    b.addSample (c, i, x);
            }
        }
    }

    /** Half a second of a voice: a 150 Hz buzz up to 3 kHz at -18 dB RMS throughout, joined
        after a quarter of a second by an "s" from 4 to 16 kHz at -12 dB RMS. */
    juce::AudioBuffer<float> sibilantVoice (double sampleRate)
    {
        const int length = (int) (sampleRate / 2.0);
        juce::AudioBuffer<float> b (2, length);
        b.clear();
        juce::Random random (42);
        addPartials (b, 0, 150.0, 3000.0, -18.0, sampleRate, random, 150);
        // The "s" starts at length/2 and runs to the end, added on top of the buzz.
        addPartials (b, length / 2, 4000.0, 16000.0, -12.0, sampleRate, random);
        return b;
    }
}

TEST (ZodazizFactoryPresets, EveryPresetKeepsNoiseAndTheVoiceAndTamesTheEss)
{
    for (double sampleRate : { 44100.0, 96000.0 })
    {
        const auto voice = sibilantVoice (sampleRate);
        // tenth is a fifth of the half-second buffer, i.e. 0.1 s. At 44.1 kHz, length 22050 gives
        // tenth 4410: the voice is measured over [4410, 8820), before the "s" at 11025, and the
        // "s" over [17640, 22050).
        const int length = voice.getNumSamples(), tenth = length / 5;
        const auto whiteNoise = noise (2, length, 0.3f, 1); // about -15 dB RMS

        // This processor is used only to list the preset names. Each preset then gets its own
        // processor.
        Processor names;
        for (const auto& name : names.getPresetManager().getFactoryPresetNames())
        {
            const auto context = name + " at " + juce::String (sampleRate) + " Hz";
            Processor p;
            ASSERT_TRUE (p.getPresetManager().loadPreset (name)) << context;
            const float range = p.getStateManager().getValueTreeState().getRawParameterValue ("range")->load();

            auto noiseOut = whiteNoise, voiceOut = voice;
            for (auto* buffer : { &noiseOut, &voiceOut })
            {
                // Prepared again before each signal, so the voice is not measured on state left
                // over from the noise.
                p.prepareToPlay (sampleRate, 512);
                process (p, *buffer);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < length; ++i)
                        ASSERT_TRUE (isCleanSample (buffer->getSample (c, i))) << context;
            }

            // Whatever the preset reduces, it reduces by at most its range, and adds nothing.
            const double noiseChange = rmsDb (noiseOut, 0, length) - rmsDb (whiteNoise, 0, length);
            EXPECT_LE (noiseChange, 0.1) << context;
            EXPECT_GE (noiseChange, -range - 0.1) << context;

            // The voice alone keeps its level; with the "s" (its last tenth, once the
            // detector has settled) the level drops by a decibel or more.
            const double voiceChange = rmsDb (voiceOut, tenth, tenth) - rmsDb (voice, tenth, tenth);
            const double essChange = rmsDb (voiceOut, length - tenth, tenth) - rmsDb (voice, length - tenth, tenth);
            EXPECT_NEAR (voiceChange, 0.0, 0.1) << context;
            // A preset with Range 0 could never drop the level by 1 dB, so it stops here instead
            // of reporting the check below.
            ASSERT_GT (range, 0.0f) << context;
            EXPECT_LT (essChange, -1.0) << context;
            EXPECT_GE (essChange, -range - 0.1) << context;
        }
    }
}

TEST (ZodazizProcessor, LifecycleReachesTheSessionLog)
{
    {
        // The inner scope destroys the processor, so its destructor's log line is written before
        // the file is read.
        dara::plugins::zodaziz::Processor p;
        p.prepareToPlay (48000.0, 0);
    }

    const auto path = dara::Diagnostics::instance().getLogPath();
    ASSERT_FALSE (path.empty());
    const auto text = juce::File (juce::String (path)).loadFileAsString();
    // lastIndexOf finds the most recent entries, so lines from earlier processors in this run do
    // not satisfy the ordering.
    const auto ctor = text.lastIndexOf ("processor CTOR Zodaziz v1.0.0");
    const auto prepare = text.lastIndexOf ("prepareToPlay sr=48000 block=0");
    const auto dtor = text.lastIndexOf ("processor DTOR Zodaziz");
    EXPECT_GE (ctor, 0);
    EXPECT_GT (prepare, ctor);
    EXPECT_GT (dtor, prepare);
}

TEST (ZodazizProcessor, ReadsTheStateChunkItsFirstReleaseWrote)
{
    // Frequency 4.5 kHz, Threshold -22.5 dB, Range 7.5 dB, Listen on, Bypass off, editor
    // at 125 %: a project saved with 1.0.0 opens with exactly these settings.
    Processor p;
    // The bytes come from the support header. Every setting must load within the stated
    // tolerances.
    p.setStateInformation (dara::test::goldenStateChunk, (int) sizeof (dara::test::goldenStateChunk));

    auto& tree = p.getStateManager().getValueTreeState();
    EXPECT_NEAR (tree.getRawParameterValue ("freq")->load(), 4500.0f, 0.01f);
    EXPECT_NEAR (tree.getRawParameterValue ("threshold")->load(), -22.5f, 0.001f);
    EXPECT_NEAR (tree.getRawParameterValue ("range")->load(), 7.5f, 0.001f);
    EXPECT_EQ (tree.getRawParameterValue ("listen")->load(), 1.0f);
    EXPECT_EQ (tree.getRawParameterValue ("bypass")->load(), 0.0f);
    EXPECT_FLOAT_EQ (p.getStateManager().getEditorScale(), 1.25f);
}

TEST (ZodazizProcessor, AcceptsAChunkThatAnotherEncoderWroteDifferently)
{
    // The same tree with every count written in four bytes instead of the fewest: JUCE
    // reads it completely, though it would not write it so.
    Processor source;
    source.getStateManager().getValueTreeState().getParameter ("range")->setValueNotifyingHost (0.25f);
    juce::MemoryBlock chunk;
    source.getStateInformation (chunk);
    const auto tree = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());

    juce::MemoryOutputStream wide;
    // Rewrites the tree in ValueTree's binary layout: type name, property count, then each name
    // and value, child count, and the children recursively. Each count is written as a length byte
    // of 4 followed by a 32-bit int.
    const std::function<void (const juce::ValueTree&)> writeWide = [&] (const juce::ValueTree& t)
    {
        auto count = [&] (int n) { wide.writeByte (4); wide.writeInt (n); };
        wide.writeString (t.getType().toString());
        count (t.getNumProperties());
        for (int i = 0; i < t.getNumProperties(); ++i)
        {
            const auto name = t.getPropertyName (i);
            wide.writeString (name.toString());
            juce::MemoryOutputStream value;
            t[name].writeToStream (value);
            // The value's own size prefix, widened as well.
            juce::MemoryInputStream in (value.getData(), value.getDataSize(), false);
            // A var's stream form begins with its own compressed size. That size is read off and
            // written widened, and the remaining bytes are copied unchanged.
            count (in.readCompressedInt());
            wide.write (static_cast<const char*> (value.getData()) + in.getPosition(), value.getDataSize() - (size_t) in.getPosition());
        }
        count (t.getNumChildren());
        for (const auto& child : t)
            writeWide (child);
    };
    writeWide (tree);
    // Differing sizes prove the widened encoding was really produced, not the same bytes again.
    ASSERT_NE (wide.getDataSize(), chunk.getSize());

    Processor p;
    p.setStateInformation (wide.getData(), (int) wide.getDataSize());
    EXPECT_FLOAT_EQ (p.getStateManager().getValueTreeState().getParameter ("range")->getValue(), 0.25f);

    // Cut short by one byte, or with a byte more behind the tree, it is no complete chunk.
    for (const auto size : { wide.getDataSize() - 1, wide.getDataSize() + 1 })
    {
        Processor untouched;
        juce::MemoryBlock damaged (wide.getData(), wide.getDataSize());
        damaged.setSize (size, true);
        untouched.setStateInformation (damaged.getData(), (int) damaged.getSize());
        // A rejected chunk must leave Range at its default, not at the 0.25 the source held.
        EXPECT_FLOAT_EQ (untouched.getStateManager().getValueTreeState().getParameter ("range")->getValue(),
                         untouched.getStateManager().getValueTreeState().getParameter ("range")->getDefaultValue()) << size;
    }
}


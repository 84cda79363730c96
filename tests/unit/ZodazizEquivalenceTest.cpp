// The processor's signal path against the plain one-sample-at-a-time reference: whatever
// the fast path skips or reorders must not move the output or any feed by more than 1e-6.

#include "support/zodaziz_ReferenceSignalPath.h"

#include <zodaziz_Engine.h>
#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

namespace
{
    using dara::plugins::zodaziz::Engine;
    using dara::plugins::zodaziz::Processor;
    using dara::test::ReferenceSignalPath;

    constexpr double tolerance = 1e-6;

    struct Settings
    {
        float freq, threshold, range;
        bool listen, bypass;
    };

    // Visited in turn, one change every 0.1 s: every control moves, Listen and Bypass fade in
    // and out, Range 0 and the extremes of Frequency and Threshold come by.
    const Settings schedule[] = {
        { 6000.0f, -30.0f, 12.0f, false, false },
        { 3000.0f, -45.0f, 24.0f, false, false },
        { 9000.0f, -20.0f, 6.0f, true, false },
        { 12000.0f, -60.0f, 0.0f, false, false },
        { 2000.0f, -10.0f, 24.0f, false, true },
        { 7000.0f, -35.0f, 18.0f, false, false },
        { 5000.0f, -25.0f, 3.0f, true, true },
    };

    /** Sibilant bursts far above Threshold, release tails into quiet noise below it, exact
        silence, a tone hovering at the knee and a low tone the high band never sees. */
    float testSignal (int i, int channel, double sampleRate, juce::Random& random)
    {
        const int segment = (int) (i / (0.07 * sampleRate)) % 6;
        const double t = i / sampleRate;
        const float white = random.nextFloat() * 2.0f - 1.0f;
        switch (segment)
        {
            case 0:  return 0.6f * white;                                                   // loud hiss
            case 1:  return 0.0005f * white;                                                // quiet noise
            case 2:  return 0.0f;                                                           // silence
            case 3:  return (float) (0.03 * std::sin (2.0 * 3.14159265358979 * 7000.0 * t + channel)); // at the knee
            case 4:  return (float) (0.5 * std::sin (2.0 * 3.14159265358979 * 150.0 * t)); // low band only
            default: return (0.2f + 0.2f * (float) channel) * white;                        // uneven channels
        }
    }

    juce::AudioBuffer<float> makeSignal (int channels, int samples, double sampleRate)
    {
        juce::Random random (1234);
        juce::AudioBuffer<float> signal (channels, samples);
        for (int i = 0; i < samples; ++i)
            for (int c = 0; c < channels; ++c)
                signal.setSample (c, i, testSignal (i, c, sampleRate, random));
        return signal;
    }

    /** A processor and the reference fed the same blocks and the same parameter values. */
    class Pair
    {
    public:
        Pair (double sampleRate, int maxBlock)
        {
            apply (schedule[0]);
            reference.prepare (sampleRate, maxBlock, parameters());
            processor.prepareToPlay (sampleRate, maxBlock);
        }

        void apply (const Settings& s)
        {
            set ("freq", s.freq);
            set ("threshold", s.threshold);
            set ("range", s.range);
            set ("listen", s.listen ? 1.0f : 0.0f);
            set ("bypass", s.bypass ? 1.0f : 0.0f);
        }

        /** Runs one block through both and returns the processor's and the reference's outputs. */
        std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> run (const juce::AudioBuffer<float>& block)
        {
            auto fast = block;
            auto plain = block;
            juce::MidiBuffer midi;
            processor.processBlock (fast, midi);
            reference.process (plain, parameters());
            return { fast, plain };
        }

        Processor processor;
        ReferenceSignalPath reference;

    private:
        void set (const char* id, float value)
        {
            auto* parameter = processor.getStateManager().getValueTreeState().getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        float raw (const char* id)
        {
            return processor.getStateManager().getValueTreeState().getRawParameterValue (id)->load();
        }

        ReferenceSignalPath::Parameters parameters()
        {
            // The reference sees exactly what the processor reads, after the parameters' snapping.
            return { raw ("freq"), raw ("threshold"), raw ("range"), raw ("listen"),
                     processor.getBypassParameter()->getValue() >= 0.5f };
        }
    };

    /** The largest deviation from the reference seen so far, per kind of value: the margin
        the fast path keeps within the tolerance. */
    struct Deviations
    {
        double output = 0.0, gainReduction = 0.0, levels = 0.0;
    };
    Deviations deviations;

    /** Within the tolerance, or the same non-finite value (an infinite input shows on the
        input meter as it is). */
    ::testing::AssertionResult close (float fast, float plain, double& largest)
    {
        if (fast == plain || (std::isnan (fast) && std::isnan (plain)))
            return ::testing::AssertionSuccess();
        const double deviation = std::abs ((double) fast - (double) plain);
        largest = std::max (largest, deviation);
        if (deviation <= tolerance)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << fast << " against the reference's " << plain;
    }

    /** Takes the feeds as the meters do and compares them with the reference's. */
    template <typename SignalPath>
    void expectSameFeeds (SignalPath& fastPath, ReferenceSignalPath& reference, const std::string& where)
    {
        auto& fastGr = fastPath.getGainReductionDb();
        auto& plainGr = reference.gainReduction;
        ASSERT_TRUE (close (fastGr.grDb.exchange (0.0f), plainGr.grDb.exchange (0.0f), deviations.gainReduction)) << "grDb, " << where;
        ASSERT_TRUE (close (fastGr.maxGrDb.load(), plainGr.maxGrDb.load(), deviations.gainReduction)) << "maxGrDb, " << where;

        const std::pair<dara::core::MeterLevels*, dara::core::MeterLevels*> levels[] = {
            { &fastPath.getInputLevels(), &reference.inputLevels },
            { &fastPath.getOutputLevels(), &reference.outputLevels },
        };
        for (auto [fast, plain] : levels)
        {
            for (std::size_t c = 0; c < 2; ++c)
            {
                ASSERT_TRUE (close (fast->peak[c].exchange (0.0f), plain->peak[c].exchange (0.0f), deviations.levels)) << "peak, " << where;
                ASSERT_TRUE (close (fast->rms[c].exchange (0.0f), plain->rms[c].exchange (0.0f), deviations.levels)) << "rms, " << where;
            }
            ASSERT_EQ (fast->clipped.exchange (false), plain->clipped.exchange (false)) << where;
        }
    }

    void expectSameOutput (const juce::AudioBuffer<float>& fast, const juce::AudioBuffer<float>& plain, const std::string& where)
    {
        for (int c = 0; c < fast.getNumChannels(); ++c)
            for (int i = 0; i < fast.getNumSamples(); ++i)
                ASSERT_TRUE (close (fast.getSample (c, i), plain.getSample (c, i), deviations.output))
                    << where << ", channel " << c << ", sample " << i;
    }

    juce::AudioBuffer<float> slice (const juce::AudioBuffer<float>& signal, int start, int length)
    {
        juce::AudioBuffer<float> block (signal.getNumChannels(), length);
        for (int c = 0; c < signal.getNumChannels(); ++c)
            block.copyFrom (c, 0, signal, c, start, length);
        return block;
    }
}

TEST (ZodazizEquivalence, MatchesTheReferenceAtEveryRateChunkSizeAndChannelCount)
{
    constexpr int maxBlock = 512;
    // 1 and odd sizes break every vector loop's tail; 2000 is split into prepared-size chunks.
    const int blockSizes[] = { 1, 7, 64, 333, 512, 2000 };
    deviations = {};

    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const int length = (int) (1.5 * sampleRate);
        const int changeEvery = (int) (0.1 * sampleRate);
        for (int channels : { 2, 1 })
        {
            const auto signal = makeSignal (channels, length, sampleRate);
            for (int blockSize : blockSizes)
            {
                Pair pair (sampleRate, maxBlock);
                int nextChange = changeEvery, step = 0;
                for (int start = 0; start < length; start += blockSize)
                {
                    if (start >= nextChange)
                    {
                        pair.apply (schedule[(std::size_t) ++step % std::size (schedule)]);
                        nextChange += changeEvery;
                    }
                    const auto where = std::to_string (sampleRate) + " Hz, " + std::to_string (channels)
                                     + " channels, blocks of " + std::to_string (blockSize) + " at " + std::to_string (start);
                    const auto [fast, plain] = pair.run (slice (signal, start, juce::jmin (blockSize, length - start)));
                    expectSameOutput (fast, plain, where);
                    expectSameFeeds (pair.processor, pair.reference, where);
                }
            }
        }
    }

    std::cout << "largest deviation from the reference: output " << deviations.output
              << ", gain reduction " << deviations.gainReduction << " dB, meter levels " << deviations.levels << std::endl;
}

TEST (ZodazizEquivalence, NonFiniteChunksBecomeSilenceInBothAndBothRecoverAlike)
{
    const float poisons[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (int channels : { 2, 1 })
    {
        for (float poison : poisons)
        {
            Pair pair (48000.0, 256);
            pair.apply ({ 6000.0f, -50.0f, 24.0f, false, false });
            const auto signal = makeSignal (channels, 256 * 40, 48000.0);
            for (int block = 0; block < 40; ++block)
            {
                auto chunk = slice (signal, block * 256, 256);
                if (block % 9 == 4)
                    chunk.setSample (channels - 1, block * 5, poison);
                const auto where = "block " + std::to_string (block) + ", " + std::to_string (channels) + " channels";
                const auto [fast, plain] = pair.run (chunk);
                expectSameOutput (fast, plain, where);
                expectSameFeeds (pair.processor, pair.reference, where);
                if (block % 9 == 4)
                {
                    EXPECT_EQ (fast.getMagnitude (0, 0, 256), 0.0f) << where;
                }
            }
        }
    }
}

TEST (ZodazizEquivalence, MonoChunksBetweenStereoOnesLeaveTheRightChannelAsItWas)
{
    // A host may hand over one channel now and two later: the right channel's filter states
    // must carry on from the last stereo chunk, untouched by the mono ones in between.
    Pair pair (44100.0, 512);
    pair.apply ({ 5000.0f, -40.0f, 18.0f, false, false });
    const auto signal = makeSignal (2, 64 * 60, 44100.0);
    for (int block = 0; block < 60; ++block)
    {
        auto chunk = slice (signal, block * 64, 64);
        if (block % 3 == 1)
            chunk.setSize (1, 64, true);
        const auto where = "block " + std::to_string (block);
        const auto [fast, plain] = pair.run (chunk);
        expectSameOutput (fast, plain, where);
        expectSameFeeds (pair.processor, pair.reference, where);
    }
}

TEST (ZodazizEquivalence, TheEngineOnItsOwnMatchesTheReference)
{
    // No host, no parameters: the settings handed straight to the engine, blocks longer than
    // the prepared size split by the engine itself.
    constexpr double sampleRate = 48000.0;
    constexpr int maxBlock = 512;
    const int length = (int) (1.5 * sampleRate);
    const int changeEvery = (int) (0.1 * sampleRate);
    const auto engineSettings = [] (const Settings& s) { return Engine::Settings { s.freq, s.threshold, s.range, s.listen, s.bypass }; };
    const auto referenceSettings = [] (const Settings& s) {
        return ReferenceSignalPath::Parameters { s.freq, s.threshold, s.range, s.listen ? 1.0f : 0.0f, s.bypass };
    };

    for (int channels : { 2, 1 })
    {
        const auto signal = makeSignal (channels, length, sampleRate);
        for (int blockSize : { 7, 333, 2000 })
        {
            Engine engine;
            ReferenceSignalPath reference;
            const Settings* current = &schedule[0];
            engine.setSettings (engineSettings (*current));
            engine.prepare (sampleRate, maxBlock);
            reference.prepare (sampleRate, maxBlock, referenceSettings (*current));

            int nextChange = changeEvery, step = 0;
            for (int start = 0; start < length; start += blockSize)
            {
                if (start >= nextChange)
                {
                    current = &schedule[(std::size_t) ++step % std::size (schedule)];
                    engine.setSettings (engineSettings (*current));
                    nextChange += changeEvery;
                }
                const auto where = std::to_string (channels) + " channels, blocks of " + std::to_string (blockSize)
                                 + " at " + std::to_string (start);
                auto fast = slice (signal, start, juce::jmin (blockSize, length - start));
                auto plain = fast;
                engine.process (fast.getArrayOfWritePointers(), fast.getNumChannels(), fast.getNumSamples());
                reference.process (plain, referenceSettings (*current));
                expectSameOutput (fast, plain, where);
                expectSameFeeds (engine, reference, where);
            }
        }
    }
}

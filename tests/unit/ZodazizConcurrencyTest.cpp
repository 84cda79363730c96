// The de-esser driven as a host drives it, from three threads at once: the audio thread
// processes, the message thread moves every parameter, polls and steps the undo history and
// takes the meter feeds as the editor does, and a background thread saves and loads the state. Each thread does a
// fixed amount of work, so every run does the same; the ThreadSanitizer build runs it too.

#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
    using dara::plugins::zodaziz::Processor;

    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int audioBlocks = 8000;
    constexpr int messageRounds = 50000;
    constexpr int stateRounds = 4000;
    constexpr float deepestReductionDb = -24.0f; // the top of the Range parameter

    bool isNormalOrZero (float x) noexcept
    {
        const auto kind = std::fpclassify (x);
        return kind == FP_ZERO || kind == FP_NORMAL;
    }

    /** The threads start together, so their work overlaps from the first block. */
    class StartLine
    {
    public:
        explicit StartLine (int runnersToWaitFor) : waiting (runnersToWaitFor) {}

        void arriveAndWait() noexcept
        {
            waiting.fetch_sub (1);
            while (waiting.load() > 0)
                std::this_thread::yield();
        }

    private:
        std::atomic<int> waiting;
    };

    /** Bursts of bright noise over a low hum, as an "s" between voiced sounds. */
    class SibilantSignal
    {
    public:
        void fill (juce::AudioBuffer<float>& block)
        {
            for (int i = 0; i < block.getNumSamples(); ++i, ++frame)
            {
                const double t = frame / sampleRate;
                const bool hissing = std::fmod (t, 0.25) < 0.09;
                const float hum = 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t);
                for (int c = 0; c < block.getNumChannels(); ++c)
                {
                    // Differenced noise leans toward the top of the spectrum, where sibilance is.
                    const float noise = random.nextFloat() * 2.0f - 1.0f;
                    const float bright = noise - previous[c];
                    previous[c] = noise;
                    block.setSample (c, i, hum + (hissing ? 0.4f * bright : 0.01f * bright));
                }
            }
        }

    private:
        juce::Random random { 17 };
        float previous[2] {};
        long long frame = 0;
    };

    /** What the audio thread saw; read only after it has been joined. */
    struct AudioReport
    {
        int badSamples = 0;
        float firstBadSample = 0.0f;
    };

    void playAudio (Processor& p, StartLine& start, AudioReport& report)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        SibilantSignal signal;
        start.arriveAndWait();
        for (int b = 0; b < audioBlocks; ++b)
        {
            signal.fill (block);
            p.processBlock (block, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    if (const auto x = block.getSample (c, i); ! isNormalOrZero (x) && report.badSamples++ == 0)
                        report.firstBadSample = x;
        }
    }

    /** Chunks the background thread loads: real states of several settings, and one cut
        short, as a damaged file gives, which must change nothing. */
    std::vector<juce::MemoryBlock> makeChunks (Processor& p)
    {
        juce::Random random (3);
        std::vector<juce::MemoryBlock> chunks;
        for (int i = 0; i < 4; ++i)
        {
            for (auto* parameter : p.getParameters())
                parameter->setValueNotifyingHost (random.nextFloat());
            p.getStateInformation (chunks.emplace_back());
        }
        chunks.emplace_back (chunks.front().getData(), chunks.front().getSize() / 2);
        return chunks;
    }

    /** What the background thread saw; read only after it has been joined. */
    struct StateReport
    {
        int unreadableChunks = 0;
    };

    void saveAndLoad (Processor& p, const std::vector<juce::MemoryBlock>& chunks, StartLine& start, StateReport& report)
    {
        start.arriveAndWait();
        for (int i = 0; i < stateRounds; ++i)
        {
            juce::MemoryBlock saved;
            p.getStateInformation (saved);
            if (! juce::ValueTree::readFromData (saved.getData(), saved.getSize()).isValid())
                ++report.unreadableChunks;

            const auto& chunk = chunks[(size_t) i % chunks.size()];
            p.setStateInformation (chunk.getData(), (int) chunk.getSize());
        }
    }

    /** Checks on what the meters took; made on the message thread itself. */
    struct MeterReport
    {
        int badLevels = 0;
        int badReductions = 0;
    };

    void takeLevels (dara::core::MeterLevels& levels, MeterReport& report)
    {
        for (size_t c = 0; c < 2; ++c)
            for (auto* field : { &levels.peak[c], &levels.rms[c] })
            {
                const auto level = field->exchange (0.0f);
                if (! std::isfinite (level) || level < 0.0f)
                    ++report.badLevels;
            }
        if (levels.clipped.load())
            levels.clipped.store (false);
    }

    void takeReduction (dara::core::GainReductionFeed& feed, bool resetHold, MeterReport& report)
    {
        for (const auto db : { feed.grDb.exchange (0.0f), feed.maxGrDb.load() })
            if (! std::isfinite (db) || db > 0.0f || db < deepestReductionDb - 0.01f)
                ++report.badReductions;
        if (resetHold)
            feed.maxGrDb.store (0.0f);
    }

    /** The header's poll and its undo and redo buttons. */
    void useHeader (Processor& p, int round)
    {
        auto& state = p.getStateManager();
        if (state.canUndo() && round % 40 == 0)
            state.undo();
        if (state.canRedo() && round % 40 == 20)
            state.redo();
        p.getPresetManager().isModified();
    }

    void runMessageThread (Processor& p, StartLine& start, MeterReport& report)
    {
        juce::Random random (5);
        auto& tree = p.getStateManager().getValueTreeState();
        start.arriveAndWait();
        for (int i = 0; i < messageRounds; ++i)
        {
            // An edit in the editor: one undo step for what it moves.
            p.getStateManager().recordUserEdit ([&]
            {
                for (auto* parameter : p.getParameters())
                    parameter->setValueNotifyingHost (random.nextFloat());
            });
            useHeader (p, i);
            takeLevels (p.getInputLevels(), report);
            takeLevels (p.getOutputLevels(), report);
            takeReduction (p.getGainReductionDb(), i % 100 == 0, report);
            // The parameter tree writes moved parameters into its state on this thread.
            if (i % 16 == 0)
                tree.copyState();
        }
    }

    juce::MemoryBlock stateOf (Processor& p)
    {
        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    }
}

TEST (ZodazizConcurrency, AudioParametersMetersAndStateOnTheirOwnThreadsAtOnce)
{
    Processor p;
    p.prepareToPlay (sampleRate, blockSize);
    const auto chunks = makeChunks (p);

    StartLine start (3);
    AudioReport audio;
    StateReport state;
    MeterReport meters;
    std::thread audioThread ([&] { playAudio (p, start, audio); });
    std::thread stateThread ([&] { saveAndLoad (p, chunks, start, state); });
    runMessageThread (p, start, meters);
    audioThread.join();
    stateThread.join();

    EXPECT_EQ (audio.badSamples, 0) << "first: " << audio.firstBadSample;
    EXPECT_EQ (state.unreadableChunks, 0);
    EXPECT_EQ (meters.badLevels, 0);
    EXPECT_EQ (meters.badReductions, 0);

    // Once the threads are done, a saved state loads back to exactly itself.
    const auto saved = stateOf (p);
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (stateOf (p), saved);
    p.releaseResources();
}

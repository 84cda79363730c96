// A host that does everything a host may do, and a few things it should not: every sample
// rate and block size, automation between all blocks, re-preparing without releasing, state
// loaded from another thread while audio runs and the editor is open, parameters moved from
// the message thread during playback, two instances at once. Whatever it does, every output
// sample stays finite, normal (or zero) and bounded, and the state reads back byte for byte.

#include "HostSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

using dara::test::host;
using dara::test::HostedPlugin;
using dara::test::HostWindow;
using dara::test::identical;
using dara::test::layoutOf;
using dara::test::noise;

namespace
{
    constexpr double sampleRates[] = { 8000.0, 11025.0, 22050.0, 44100.0, 48000.0,
                                       88200.0, 96000.0, 176400.0, 192000.0, 384000.0 };

    // The input never exceeds 4 (12 dB over full scale); an output far beyond that has blown up.
    constexpr float blownUp = 100.0f;

    bool isClean (float x)
    {
        return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL && std::abs (x) < blownUp;
    }

    /** Where the first sample that is not clean sits; empty when every sample is clean. */
    juce::String firstUncleanSample (const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! isClean (b.getSample (c, i)))
                    return juce::String (b.getSample (c, i)) + " in channel " + juce::String (c) + " at sample " + juce::String (i);
        return {};
    }

    /** One block of what a host may send: noise at any level from 12 dB over full scale down
        to the subnormal range, a tone anywhere up to half the sample rate, silence, or
        full-scale clicks. The same random state gives the same block. */
    void fillWithHostileSignal (juce::AudioBuffer<float>& b, juce::Random& random)
    {
        const int kind = random.nextInt (4);
        const float level = 4.0f * std::pow (10.0f, -38.0f * random.nextFloat());
        const double step = juce::MathConstants<double>::pi * random.nextDouble();

        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
            {
                float x = 0.0f;
                if (kind == 0)      x = level * (2.0f * random.nextFloat() - 1.0f);
                else if (kind == 1) x = level * (float) std::sin (step * i);
                else if (kind == 3) x = (i % 37 == 0) ? 1.0f : 0.0f;
                b.setSample (c, i, x);
            }
    }

    /** Every parameter, bypass included, to a random position, as automation would. */
    void automateEveryParameter (juce::AudioPluginInstance& plugin, juce::Random& random)
    {
        for (auto* p : plugin.getParameters())
            p->setValue (random.nextFloat());
    }

    /** What the host shows for each parameter. A switch compares by its meaning: automation
        may have left it at any value on the same side of one half. */
    juce::StringArray texts (juce::AudioPluginInstance& plugin)
    {
        juce::StringArray result;
        for (auto* p : plugin.getParameters())
            result.add (p->getText (p->getValue(), 100));
        return result;
    }

    void process (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        plugin.processBlock (buffer, midi);
    }

    /** Get, set, get: the two chunks must be the same bytes. */
    void expectStateRoundTrip (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock first, second;
        plugin.getStateInformation (first);
        plugin.setStateInformation (first.getData(), (int) first.getSize());
        plugin.getStateInformation (second);
        EXPECT_GT (first.getSize(), 0u);
        EXPECT_TRUE (first == second) << first.getSize() << " bytes, then " << second.getSize();
    }

    /** Processes hostile blocks of random sizes with automation on a thread of its own until
        stopped, as a host's audio thread would, and keeps the first unclean sample it sees. */
    class AudioThread
    {
    public:
        AudioThread (juce::AudioPluginInstance& p, int channels, int seed)
            : plugin (p), buffer (channels, maxBlock), random (seed)
        {
            thread = std::thread ([this] { run(); });
        }

        ~AudioThread() { stop(); }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        /** Returns once the thread has processed this many blocks. */
        void waitForBlocks (int count) const
        {
            while (blocks.load() < count)
                std::this_thread::yield();
        }

        int blocksProcessed() const { return blocks.load(); }

        /** Read after stop(). */
        const juce::String& firstProblem() const { return problem; }

    private:
        static constexpr int maxBlock = 1024;

        void run()
        {
            while (running)
            {
                juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                                1 + random.nextInt (maxBlock));
                fillWithHostileSignal (block, random);
                if (random.nextInt (8) == 0)
                    automateEveryParameter (plugin, random);
                process (plugin, block);
                if (problem.isEmpty())
                    problem = firstUncleanSample (block);
                ++blocks;
            }
        }

        juce::AudioPluginInstance& plugin;
        juce::AudioBuffer<float> buffer;
        juce::Random random;
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        juce::String problem;
        std::thread thread;
    };

    void runMessageLoopUntil (const std::atomic<bool>& done)
    {
        while (! done.load())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
}

TEST_F (HostedPlugin, EveryRateAndBlockSizeGivesCleanOutputUnderAutomation)
{
    const int blockSizes[] = { 1, 2, 3, 31, 32, 33, 127, 441, 512, 1000, 2047, 4096, 8191, 8192 };
    const int preparedSizes[] = { 1, 37, 512, 4096, 8192 };
    juce::Random random (1);
    int session = 0;

    for (int channels : { 2, 1 })
        for (double rate : sampleRates)
        {
            const int prepared = preparedSizes[session++ % 5];
            plugin->releaseResources();
            ASSERT_TRUE (plugin->setBusesLayout (layoutOf (channels)));
            plugin->prepareToPlay (rate, prepared);

            for (int size : blockSizes)
            {
                juce::AudioBuffer<float> buffer (channels, size);
                fillWithHostileSignal (buffer, random);
                automateEveryParameter (*plugin, random);
                process (*plugin, buffer);
                const auto problem = firstUncleanSample (buffer);
                ASSERT_TRUE (problem.isEmpty()) << problem << "; " << rate << " Hz, " << channels
                                                << " channels, prepared for " << prepared << ", block of " << size;
            }
        }
    expectStateRoundTrip (*plugin);
}

TEST_F (HostedPlugin, AutomationEvery32SamplesAtEveryRateGivesCleanOutput)
{
    juce::Random random (2);
    juce::AudioBuffer<float> buffer (2, 32);

    for (double rate : sampleRates)
    {
        plugin->prepareToPlay (rate, 512);
        const int blocks = (int) (rate / 4.0) / buffer.getNumSamples(); // a quarter of a second
        for (int b = 0; b < blocks; ++b)
        {
            fillWithHostileSignal (buffer, random);
            automateEveryParameter (*plugin, random);
            process (*plugin, buffer);
            const auto problem = firstUncleanSample (buffer);
            ASSERT_TRUE (problem.isEmpty()) << problem << "; " << rate << " Hz, block " << b;
        }
        plugin->releaseResources();
    }
    expectStateRoundTrip (*plugin);
}

TEST_F (HostedPlugin, RePreparingAtAnotherRateWithoutReleaseStartsAfresh)
{
    // A session at 44.1 kHz with everything moving...
    juce::Random random (3);
    plugin->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 441);
    for (int b = 0; b < 50; ++b)
    {
        fillWithHostileSignal (buffer, random);
        automateEveryParameter (*plugin, random);
        process (*plugin, buffer);
    }
    for (auto* p : plugin->getParameters())
        p->setValue (p->getDefaultValue());
    process (*plugin, buffer); // hands the defaults to the module

    // ...then the host prepares again at another rate and a smaller block, without releasing.
    // Nothing of the old session may be heard: the output is a fresh instance's.
    auto fresh = host().create (96000.0, 64);
    ASSERT_NE (fresh, nullptr);
    plugin->prepareToPlay (96000.0, 64);
    fresh->prepareToPlay (96000.0, 64);
    for (int b = 0; b < 20; ++b)
    {
        auto reprepared = noise (2, 100, b);
        auto reference = reprepared;
        process (*plugin, reprepared);
        process (*fresh, reference);
        ASSERT_TRUE (identical (reprepared, reference)) << "block " << b;
    }

    // And once more, down to 8 kHz with larger blocks than before.
    plugin->prepareToPlay (8000.0, 4096);
    for (int size : { 4096, 5000, 1 })
    {
        juce::AudioBuffer<float> block (2, size);
        fillWithHostileSignal (block, random);
        process (*plugin, block);
        EXPECT_TRUE (firstUncleanSample (block).isEmpty()) << firstUncleanSample (block) << "; block of " << size;
    }
    fresh->releaseResources();
    expectStateRoundTrip (*plugin);
}

TEST_F (HostedPlugin, StateLoadedFromAnotherThreadWhileAudioRunsWithTheEditorOpen)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "the editor needs a display: run under xvfb-run (Windows: Wine with DARA_WINE_DISPLAY=1)";

    for (auto* p : plugin->getParameters())
        p->setValue (0.1f);
    const auto low = state();
    const auto lowTexts = texts (*plugin);
    for (auto* p : plugin->getParameters())
        p->setValue (0.9f);
    const auto high = state();

    plugin->prepareToPlay (48000.0, 256);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    {
        HostWindow window (*editor);
        AudioThread audio (*plugin, 2, 4);
        audio.waitForBlocks (1);

        // The host's state call waits for the message thread, which keeps the editor running.
        std::atomic<bool> loaded { false };
        std::thread loader ([&]
        {
            for (int i = 0; i < 40; ++i)
                restore (i % 2 == 0 ? high : low);
            loaded = true;
        });
        runMessageLoopUntil (loaded);
        loader.join();
        audio.stop();

        EXPECT_TRUE (audio.firstProblem().isEmpty()) << audio.firstProblem();
        EXPECT_GT (audio.blocksProcessed(), 1);
    }
    plugin->editorBeingDeleted (editor.get());
    editor.reset();

    // The chunk loaded last wins, whatever the audio thread's automation did meanwhile.
    restore (low);
    EXPECT_EQ (texts (*plugin), lowTexts);
    expectStateRoundTrip (*plugin);
    plugin->releaseResources();
}

TEST_F (HostedPlugin, ParametersMovedFromTheMessageThreadWhileAudioRuns)
{
    plugin->prepareToPlay (44100.0, 128);
    juce::Random random (5);
    {
        AudioThread audio (*plugin, 2, 6);
        audio.waitForBlocks (1);
        for (int i = 0; i < 200; ++i)
        {
            automateEveryParameter (*plugin, random);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
        audio.stop();
        EXPECT_TRUE (audio.firstProblem().isEmpty()) << audio.firstProblem();
        EXPECT_GT (audio.blocksProcessed(), 1);
    }
    expectStateRoundTrip (*plugin);
    plugin->releaseResources();
}

TEST (VST3Module, TwoInstancesProcessingAtOnceSoundAsTheyDoAlone)
{
    struct Session { double rate; int prepared, channels, seed; };
    const Session sessions[] = { { 44100.0, 512, 2, 7 }, { 96000.0, 256, 1, 8 } };

    // Each session's output, one block after another, with automation between the blocks.
    const auto play = [] (juce::AudioPluginInstance& plugin, const Session& s, std::vector<float>& output)
    {
        juce::Random random (s.seed);
        for (int b = 0; b < 200; ++b)
        {
            juce::AudioBuffer<float> buffer (s.channels, 1 + random.nextInt (2 * s.prepared));
            fillWithHostileSignal (buffer, random);
            automateEveryParameter (plugin, random);
            process (plugin, buffer);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                output.insert (output.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
        }
    };

    const auto prepared = [] (const Session& s)
    {
        auto plugin = host().create (s.rate, s.prepared);
        if (plugin != nullptr)
        {
            plugin->setBusesLayout (layoutOf (s.channels));
            plugin->prepareToPlay (s.rate, s.prepared);
        }
        return plugin;
    };

    std::vector<float> alone[2], together[2];
    for (int i = 0; i < 2; ++i)
    {
        auto plugin = prepared (sessions[i]);
        ASSERT_NE (plugin, nullptr);
        play (*plugin, sessions[i], alone[i]);
        plugin->releaseResources();
    }

    std::unique_ptr<juce::AudioPluginInstance> plugins[] = { prepared (sessions[0]), prepared (sessions[1]) };
    ASSERT_NE (plugins[0], nullptr);
    ASSERT_NE (plugins[1], nullptr);
    {
        std::thread first ([&] { play (*plugins[0], sessions[0], together[0]); });
        std::thread second ([&] { play (*plugins[1], sessions[1], together[1]); });
        first.join();
        second.join();
    }

    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE (alone[i] == together[i]) << "instance " << i;
        for (float x : together[i])
            ASSERT_TRUE (isClean (x)) << x << ", instance " << i;
        plugins[i]->releaseResources();
        expectStateRoundTrip (*plugins[i]);
    }
}


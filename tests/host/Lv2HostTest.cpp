// The LV2 bundle loaded through JUCE's own LV2 hosting, as a Linux DAW loads it: parameters
// travel as LV2 patch messages, the host's bypass is the enabled port. What it shows, how it
// sounds next to the VST3 module under the same settings, a hostile host's rates, blocks and
// automation, the state round trip, the audio thread's quiet, and the editor on the screen.

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostAllocationCounter.h"
#include "HostSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

using dara::test::host;
using dara::test::noise;

namespace
{
    const juce::String pluginUri = "https://zodavizad.com/plugins/zodaziz";

    struct Lv2Host
    {
        juce::LV2PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;

        Lv2Host()
        {
            const juce::File bundle (dara::test::lv2BundleArgument());
            format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
            format.findAllTypesForFile (types, pluginUri);
        }

        std::unique_ptr<juce::AudioPluginInstance> create (double rate = 44100.0, int block = 512)
        {
            if (types.isEmpty())
                return {};
            juce::String error;
            auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
            EXPECT_TRUE (error.isEmpty()) << error;
            return instance;
        }
    };

    Lv2Host& lv2Host()
    {
        static Lv2Host h;
        return h;
    }

    /** The plug-in's own parameter of that name, as the host lists it. Through LV2 the host's
        enabled port is a second parameter called Bypass, the instance's bypass parameter,
        which is returned only where it is the one of that name (the VST3 module's). */
    juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
    {
        juce::AudioProcessorParameter* found = nullptr;
        for (auto* p : plugin.getParameters())
            if (p->getName (64) == name && (found == nullptr || found == plugin.getBypassParameter()))
                found = p;
        return found;
    }

    /** Settings reach an LV2 plug-in as patch messages with the host's next block: one short
        block delivers them, then the host prepares again, as it would before playing. */
    void settle (juce::AudioPluginInstance& plugin, double rate = 44100.0, int block = 512)
    {
        plugin.prepareToPlay (rate, block);
        juce::AudioBuffer<float> silence (2, 1);
        silence.clear();
        juce::MidiBuffer midi;
        plugin.processBlock (silence, midi);
        plugin.releaseResources();
        plugin.prepareToPlay (rate, block);
    }

    /** Plain values (Hz, dB, 0 or 1) by name, each through the format's own text parsing. */
    void setPlainValues (juce::AudioPluginInstance& plugin, const std::map<juce::String, float>& values)
    {
        for (const auto& [name, value] : values)
        {
            auto* p = parameterNamed (plugin, name);
            ASSERT_NE (p, nullptr) << name;
            p->setValueNotifyingHost (p->isBoolean() ? value : p->getValueForText (juce::String (value)));
        }
    }

    bool isClean (float x) { return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL && std::abs (x) < 100.0f; }

    float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return largest;
    }

    /** Speech-like sibilance: a low tone, and loud noise in every other stretch of 4096 samples. */
    juce::AudioBuffer<float> sibilantBlock (int index)
    {
        auto block = noise (2, 512, 1000 + index);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto n = index * 512 + i;
                const bool burst = (n / 4096) % 2 == 1;
                block.setSample (c, i, 0.3f * (float) std::sin (0.03 * n) + (burst ? block.getSample (c, i) : 0.0f));
            }
        return block;
    }

    class LV2Hosted : public testing::Test
    {
    protected:
        void SetUp() override
        {
            ASSERT_FALSE (dara::test::lv2BundleArgument().isEmpty()) << "run with --lv2-bundle=<the built Zodaziz.lv2>";
            ASSERT_EQ (lv2Host().types.size(), 1) << "no " << pluginUri << " in " << dara::test::lv2BundleArgument();
            ASSERT_NE (plugin, nullptr);
        }

        std::unique_ptr<juce::AudioPluginInstance> plugin = lv2Host().create();
    };
} // namespace

TEST_F (LV2Hosted, ShowsTheFiveParametersWithTheirRangesAndDefaults)
{
    const auto& description = *lv2Host().types[0];
    EXPECT_EQ (description.name, "Zodaziz");
    EXPECT_EQ (description.manufacturerName, "Zoda Vizad");
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    // What a host has to show: the description's names, ranges and defaults; the plug-in's own
    // texts ("6.0 kHz") and units do not travel in an LV2 description.
    struct Shown { const char* name; const char* atMinimum; const char* atDefault; const char* atMaximum; };
    const Shown expected[] {
        { "Frequency", "2000", "6000", "12000" },
        { "Threshold", "-60", "-30", "0" },
        { "Range", "0", "12", "24" },
        { "Listen", "Off", "Off", "On" },
        { "Bypass", "Off", "Off", "On" },
    };

    for (const auto& e : expected)
    {
        auto* p = parameterNamed (*plugin, e.name);
        ASSERT_NE (p, nullptr) << e.name;
        std::printf ("%-10s %-6s .. %-6s default %-6s unit \"%s\"\n", e.name, p->getText (0.0f, 32).toRawUTF8(),
                     p->getText (1.0f, 32).toRawUTF8(), p->getText (p->getDefaultValue(), 32).toRawUTF8(),
                     p->getLabel().toRawUTF8());
        EXPECT_EQ (p->getText (0.0f, 32), e.atMinimum) << e.name;
        EXPECT_EQ (p->getText (p->getDefaultValue(), 32), e.atDefault) << e.name;
        EXPECT_EQ (p->getText (1.0f, 32), e.atMaximum) << e.name;
    }

    ASSERT_NE (plugin->getBypassParameter(), nullptr) << "the enabled port is the host's bypass";
    EXPECT_EQ (plugin->getLatencySamples(), 0);
}

// The same settings through both formats give the same samples: the LV2 wrapper neither
// changes a value on its way nor processes differently.
TEST_F (LV2Hosted, SoundsAsTheVst3ModuleForEachSetting)
{
    struct Case
    {
        const char* what;
        std::map<juce::String, float> values;
        bool hostBypass;
    };

    const Case cases[] {
        { "defaults", {}, false },
        { "factory preset Creative - Soft Focus", { { "Frequency", 3500.0f }, { "Threshold", -38.0f }, { "Range", 18.0f } }, false },
        { "Listen on", { { "Threshold", -45.0f }, { "Listen", 1.0f } }, false },
        { "the plug-in's own Bypass on", { { "Bypass", 1.0f } }, false },
        { "the host's bypass on", {}, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto lv2 = lv2Host().create();
        auto vst3 = host().create();
        ASSERT_NE (lv2, nullptr);
        ASSERT_NE (vst3, nullptr);

        // Set during playback, as automation would: both formats hand the values to the
        // processor before the next block, and fade Listen and Bypass in over 30 ms alike.
        for (auto* instance : { lv2.get(), vst3.get() })
        {
            instance->prepareToPlay (44100.0, 512);
            setPlainValues (*instance, c.values);
            if (c.hostBypass)
                instance->getBypassParameter()->setValueNotifyingHost (1.0f);
        }

        juce::MidiBuffer midi;
        float largest = 0.0f;
        double inputEnergy = 0.0, outputEnergy = 0.0;
        for (int block = 0; block < 40; ++block)
        {
            auto fromLv2 = sibilantBlock (block), fromVst3 = fromLv2;
            inputEnergy += fromLv2.getRMSLevel (0, 0, 512);
            lv2->processBlock (fromLv2, midi);
            vst3->processBlock (fromVst3, midi);
            largest = std::max (largest, largestDifference (fromLv2, fromVst3));
            outputEnergy += fromLv2.getRMSLevel (0, 0, 512);
        }
        std::printf ("%s: largest difference LV2 against VST3 %.3g\n", c.what, (double) largest);
        EXPECT_LE (largest, 1.0e-6f);
        // The setting is heard: processing takes the bursts down, bypassing leaves them alone
        // (after its 30 ms fade).
        if (c.values.count ("Bypass") > 0 || c.hostBypass)
            EXPECT_NEAR (outputEnergy, inputEnergy, 0.01 * inputEnergy);
        else
            EXPECT_LT (outputEnergy, 0.95 * inputEnergy);
    }
}

TEST_F (LV2Hosted, EveryRateAndOddBlockSizeGivesCleanOutputUnderAutomation)
{
    juce::Random random (7);
    for (const double rate : { 8000.0, 22050.0, 44100.0, 96000.0, 192000.0, 384000.0 })
    {
        auto instance = lv2Host().create (rate, 1024);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (rate, 1024);

        juce::MidiBuffer midi;
        for (const int size : { 1, 7, 64, 333, 1000, 1024, 0, 513 })
        {
            for (auto* p : instance->getParameters())
                p->setValueNotifyingHost (random.nextFloat());

            auto buffer = noise (2, size, size);
            buffer.applyGain (4.0f * random.nextFloat());
            instance->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < size; ++i)
                    ASSERT_TRUE (isClean (buffer.getSample (c, i)))
                        << buffer.getSample (c, i) << " at " << rate << " Hz, block of " << size;
        }
        instance->releaseResources();
    }
}

TEST_F (LV2Hosted, StateRoundTripRestoresEveryParameter)
{
    setPlainValues (*plugin, { { "Frequency", 2500.0f }, { "Threshold", -51.5f }, { "Range", 3.25f }, { "Listen", 1.0f } });
    settle (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    // The restored plug-in tells the host its values in patch messages of its next block.
    auto other = lv2Host().create();
    ASSERT_NE (other, nullptr);
    other->setStateInformation (state.getData(), (int) state.getSize());
    settle (*other);

    for (const auto* name : { "Frequency", "Threshold", "Range", "Listen", "Bypass" })
        EXPECT_EQ (parameterNamed (*other, name)->getText (parameterNamed (*other, name)->getValue(), 32),
                   parameterNamed (*plugin, name)->getText (parameterNamed (*plugin, name)->getValue(), 32)) << name;
    EXPECT_EQ (parameterNamed (*other, "Threshold")->getText (parameterNamed (*other, "Threshold")->getValue(), 32), "-51.5");
}

TEST_F (LV2Hosted, ProcessingAllocatesNothing)
{
    if (! dara::test::HostAllocationCounter::isAvailable())
        GTEST_SKIP() << "the module's allocator cannot be watched from this host";

    // Counted across the whole host call: JUCE's LV2 host, the module's LV2 wrapper and our
    // processor, with a parameter change travelling as a patch message before some blocks.
    plugin->prepareToPlay (44100.0, 512);
    setPlainValues (*plugin, { { "Threshold", -50.0f } });
    juce::MidiBuffer midi;
    auto warmUp = noise (2, 512, 1);
    plugin->processBlock (warmUp, midi);

    std::size_t calls = 0, allocations = 0;
    for (const bool automated : { false, true })
        for (const int size : { 1, 7, 64, 333, 512 })
        {
            if (automated)
                parameterNamed (*plugin, "Range")->setValueNotifyingHost (size / 512.0f);

            auto buffer = noise (2, size, size);
            dara::test::HostAllocationCounter counter;
            plugin->processBlock (buffer, midi);
            ++calls;
            allocations += counter.count();
            EXPECT_EQ (counter.count(), 0u) << "block of " << size << (automated ? ", automated" : "");
        }
    std::printf ("allocations through JUCE's LV2 host: %zu in %zu process calls\n", allocations, calls);
}

TEST_F (LV2Hosted, EditorOpensInAWindowAndDraws)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "the editor needs a display: run under xvfb-run";
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    {
        dara::test::HostWindow window (*editor);
        EXPECT_EQ (window.getWidth(), 560);
        EXPECT_EQ (window.getHeight(), 480);

        // The plug-in's own view, embedded by the host, draws once its window is mapped: its
        // header, bars and text are far more than a blank window. A busy machine may take a
        // while to get there.
        juce::Image shot;
        for (int attempt = 0; attempt < 30 && dara::test::countColours (shot) <= 40; ++attempt)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
            shot = dara::test::grabWindow (window);
        }
        ASSERT_TRUE (shot.isValid());
        dara::test::writeScreenshot (shot, "lv2-host-editor@100");
        EXPECT_GT (dara::test::countColours (shot), 40);
    }
    plugin->editorBeingDeleted (editor.get());
}

// The mono plug-in: its own URI in a bundle of its own beside the stereo one, one input and one
// output, the same processing, and the same quiet on the audio thread.
TEST (LV2HostedMono, TakesOneChannelInAndOutAndDeEssesItWithoutAllocating)
{
    const juce::String monoUri = pluginUri + "-mono";
    juce::LV2PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.searchPathsForPlugins (juce::FileSearchPath (juce::File (dara::test::lv2BundleArgument())
                                                            .getParentDirectory().getFullPathName()), false);
    format.findAllTypesForFile (types, monoUri);
    ASSERT_EQ (types.size(), 1) << "no " << monoUri << " beside " << dara::test::lv2BundleArgument();
    EXPECT_EQ (types[0]->name, "Zodaziz Mono");
    EXPECT_EQ (types[0]->numInputChannels, 1);
    EXPECT_EQ (types[0]->numOutputChannels, 1);

    juce::String error;
    auto mono = format.createInstanceFromDescription (*types[0], 44100.0, 512, error);
    ASSERT_NE (mono, nullptr) << error;
    ASSERT_EQ (mono->getTotalNumInputChannels(), 1);
    ASSERT_EQ (mono->getTotalNumOutputChannels(), 1);
    mono->prepareToPlay (44100.0, 512);

    juce::MidiBuffer midi;
    double inEnergy = 0.0, outEnergy = 0.0;
    std::size_t allocations = 0;
    for (int index = 0; index < 32; ++index)
    {
        const auto stereo = sibilantBlock (index);
        juce::AudioBuffer<float> block (1, stereo.getNumSamples());
        block.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
        const auto burst = ((index * 512) / 4096) % 2 == 1;
        if (burst && index >= 16)
            inEnergy += block.getRMSLevel (0, 0, block.getNumSamples());

        dara::test::HostAllocationCounter counter;
        mono->processBlock (block, midi);
        if (index > 0)
            allocations += counter.count();

        for (int i = 0; i < block.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (block.getSample (0, i))) << "block " << index;
        if (burst && index >= 16)
            outEnergy += block.getRMSLevel (0, 0, block.getNumSamples());
    }
    EXPECT_LT (outEnergy, 0.9 * inEnergy) << "the bursts pass untouched";
    if (dara::test::HostAllocationCounter::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
    }
}

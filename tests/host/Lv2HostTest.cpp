// The LV2 bundle loaded through JUCE's own LV2 hosting, as a Linux DAW loads it: parameters
// are control ports, the host's bypass is the enabled port. What it shows, how it sounds next
// to the VST3 module under the same settings and the same changes during playback, a hostile
// host's rates, blocks and automation, the state round trip, the factory presets through
// lilv's preset API, the audio thread's quiet, and the editor on the screen.

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostAllocationCounter.h"
#include "HostSupport.h"

#include <dara_Identity.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <vector>

using dara::test::host;
using dara::test::noise;

namespace
{
    const juce::String pluginUri = dara::identity::lv2Uri;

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

    /** Settings reach an LV2 plug-in as control port values with the host's next block (JUCE's
        host saves its ports only then): one short block of the prepared plug-in delivers them,
        then the host prepares again, as it would before playing. */
    void settle (juce::AudioPluginInstance& plugin, double rate = 44100.0, int block = 512)
    {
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

    const char* const parameterIds[] { "freq", "threshold", "range", "listen", "bypass" };

    /** What a JUCE host saves for the plug-in (a lilv state): the values of its control ports,
        and the parameter values in the plug-in's own chunk, both by parameter ID. */
    struct SavedState
    {
        std::map<juce::String, float> ports, chunk;
    };

    SavedState readSavedState (const juce::String& text)
    {
        SavedState saved;
        for (const auto* id : parameterIds)
        {
            const auto port = text.fromFirstOccurrenceOf ("lv2:symbol \"" + juce::String (id) + "\"", false, false);
            if (port.isNotEmpty())
                saved.ports[id] = port.fromFirstOccurrenceOf ("pset:value", false, false).trim().getFloatValue();
        }

        juce::MemoryBlock chunk;
        chunk.fromBase64Encoding (text.fromFirstOccurrenceOf (":StateString>", false, false)
                                      .fromFirstOccurrenceOf ("\"", false, false)
                                      .upToFirstOccurrenceOf ("\"", false, false));
        const auto tree = juce::ValueTree::readFromData (chunk.getData(), chunk.getSize());
        for (const auto* id : parameterIds)
            if (const auto parameter = tree.getChildWithProperty ("id", id); parameter.isValid())
                saved.chunk[id] = (float) (double) parameter["value"];
        return saved;
    }

    SavedState save (juce::AudioPluginInstance& plugin)
    {
        juce::MemoryBlock block;
        plugin.getStateInformation (block);
        return readSavedState (block.toString());
    }

    /** The ports and the processor agree on every parameter, to well within its step. */
    void expectPortsAgreeWithChunk (const SavedState& saved)
    {
        ASSERT_EQ (saved.ports.size(), std::size (parameterIds));
        ASSERT_EQ (saved.chunk.size(), std::size (parameterIds));
        for (const auto& [id, value] : saved.ports)
            EXPECT_NEAR (saved.chunk.at (id), value, 1.0e-3f) << id;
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
    EXPECT_EQ (description.name, dara::identity::productName);
    EXPECT_EQ (description.manufacturerName, dara::identity::vendorName);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    // What a host has to show: the control ports' names, ranges and defaults; the plug-in's own
    // texts ("6.0 kHz") do not travel in an LV2 description, and JUCE's host reads no units.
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

TEST_F (LV2Hosted, StateRoundTripRestoresEveryParameterAndThePortsAgreeWithTheChunk)
{
    plugin->prepareToPlay (44100.0, 512);
    setPlainValues (*plugin, { { "Frequency", 2500.0f }, { "Threshold", -51.5f }, { "Range", 3.25f }, { "Listen", 1.0f } });
    settle (*plugin);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    const auto saved = readSavedState (state.toString());
    expectPortsAgreeWithChunk (saved);
    EXPECT_NEAR (saved.ports.at ("threshold"), -51.5f, 1.0e-3f);

    auto other = lv2Host().create();
    ASSERT_NE (other, nullptr);
    other->prepareToPlay (44100.0, 512);
    other->setStateInformation (state.getData(), (int) state.getSize());
    settle (*other);

    for (const auto* name : { "Frequency", "Threshold", "Range", "Listen", "Bypass" })
        EXPECT_EQ (parameterNamed (*other, name)->getText (parameterNamed (*other, name)->getValue(), 32),
                   parameterNamed (*plugin, name)->getText (parameterNamed (*plugin, name)->getValue(), 32)) << name;
    EXPECT_EQ (parameterNamed (*other, "Threshold")->getText (parameterNamed (*other, "Threshold")->getValue(), 32), "-51.5");
    const auto restored = save (*other);
    expectPortsAgreeWithChunk (restored);
    for (const auto* id : parameterIds)
        EXPECT_NEAR (restored.ports.at (id), saved.ports.at (id), 1.0e-3f) << id;

    // A state whose ports say otherwise than its chunk (written by hand, or by a host that
    // keeps its controls apart), restored where the ports already hold its values: the host's
    // ports win, the processor never stays apart from them.
    auto edited = state.toString();
    const auto valueAt = edited.indexOf (edited.indexOf ("lv2:symbol \"threshold\""), "pset:value ") + 11;
    const auto valueEnd = edited.indexOfAnyOf ("\n ;]", valueAt);
    ASSERT_TRUE (valueAt > 11 && valueEnd > valueAt) << edited;
    edited = edited.replaceSection (valueAt, valueEnd - valueAt, "-20.0");
    auto third = lv2Host().create();
    ASSERT_NE (third, nullptr);
    third->prepareToPlay (44100.0, 512);
    setPlainValues (*third, { { "Frequency", 2500.0f }, { "Threshold", -20.0f }, { "Range", 3.25f }, { "Listen", 1.0f } });
    settle (*third);
    third->setStateInformation (edited.toRawUTF8(), (int) edited.getNumBytesAsUTF8());
    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    juce::MidiBuffer midi;
    third->processBlock (block, midi);
    const auto overridden = save (*third);
    expectPortsAgreeWithChunk (overridden);
    EXPECT_NEAR (overridden.ports.at ("threshold"), -20.0f, 1.0e-3f);
    EXPECT_NEAR (overridden.ports.at ("range"), 3.25f, 1.0e-3f);
}

// The sixteen factory presets, as a host finds and loads them with lilv's preset API: each
// sets the ports, and the processor takes exactly their values.
TEST_F (LV2Hosted, FactoryPresetsLoadThroughLilvIntoThePortsAndTheProcessor)
{
    ASSERT_EQ (plugin->getNumPrograms(), 16);
    plugin->prepareToPlay (44100.0, 512);
    std::set<juce::String> names;
    std::set<std::vector<float>> settings;
    for (int program = 0; program < plugin->getNumPrograms(); ++program)
    {
        const auto name = plugin->getProgramName (program);
        SCOPED_TRACE (name.toStdString());
        names.insert (name);
        plugin->setCurrentProgram (program);
        settle (*plugin);

        const auto saved = save (*plugin);
        expectPortsAgreeWithChunk (saved);
        EXPECT_EQ (saved.ports.at ("listen"), 0.0f);
        EXPECT_EQ (saved.ports.at ("bypass"), 0.0f);
        settings.insert ({ saved.ports.at ("freq"), saved.ports.at ("threshold"), saved.ports.at ("range") });

        if (name == "Creative - Soft Focus")
        {
            EXPECT_NEAR (saved.ports.at ("freq"), 3500.0f, 1.0e-3f);
            EXPECT_NEAR (saved.ports.at ("threshold"), -38.0f, 1.0e-3f);
            EXPECT_NEAR (saved.ports.at ("range"), 18.0f, 1.0e-3f);
        }
    }
    EXPECT_EQ (names.size(), 16u);
    EXPECT_EQ (settings.size(), 16u) << "every preset sets values of its own";
    EXPECT_EQ (names.count ("Default"), 1u);
}

// A port's change reaches the processor with the host's next block, as a VST3 host's parameter
// change does: the two formats give the same samples with changes in the middle of the run,
// and each change is heard from its block on, not before.
TEST_F (LV2Hosted, APortChangedDuringPlaybackTakesEffectAtTheNextBlockAsInTheVst3Module)
{
    struct Change { int block; const char* name; float value; };
    const Change changes[] {
        { 8, "Threshold", -50.0f }, { 12, "Frequency", 3000.0f }, { 18, "Range", 20.0f },
        { 24, "Listen", 1.0f }, { 28, "Listen", 0.0f }, { 32, "Bypass", 1.0f },
    };

    auto lv2 = lv2Host().create(), unchanged = lv2Host().create();
    auto vst3 = host().create();
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (unchanged, nullptr);
    ASSERT_NE (vst3, nullptr);
    for (auto* instance : { lv2.get(), unchanged.get(), vst3.get() })
        instance->prepareToPlay (44100.0, 512);

    juce::MidiBuffer midi;
    float largest = 0.0f;
    int firstChanged = -1;
    for (int block = 0; block < 40; ++block)
    {
        for (const auto& change : changes)
            if (change.block == block)
                for (auto* instance : { lv2.get(), vst3.get() })
                    setPlainValues (*instance, { { change.name, change.value } });

        auto fromLv2 = sibilantBlock (block), fromVst3 = fromLv2, reference = fromLv2;
        lv2->processBlock (fromLv2, midi);
        vst3->processBlock (fromVst3, midi);
        unchanged->processBlock (reference, midi);
        largest = std::max (largest, largestDifference (fromLv2, fromVst3));
        if (firstChanged < 0 && largestDifference (fromLv2, reference) > 0.0f)
            firstChanged = block;
    }
    std::printf ("changes during playback: largest difference LV2 against VST3 %.3g, first heard in block %d\n",
                 (double) largest, firstChanged);
    EXPECT_LE (largest, 1.0e-6f);
    EXPECT_EQ (firstChanged, changes[0].block);
}

TEST_F (LV2Hosted, ProcessingAllocatesNothing)
{
    if (! dara::test::HostAllocationCounter::isAvailable())
        GTEST_SKIP() << "the module's allocator cannot be watched from this host";

    // Counted across the whole host call: JUCE's LV2 host, the module's LV2 wrapper and our
    // processor, with a control port changed before every call (the host's bypass too).
    plugin->prepareToPlay (44100.0, 512);
    setPlainValues (*plugin, { { "Threshold", -50.0f } });
    juce::MidiBuffer midi;
    auto warmUp = noise (2, 512, 1);
    plugin->processBlock (warmUp, midi);

    std::size_t calls = 0, allocations = 0;
    const auto& parameters = plugin->getParameters();
    for (int round = 0; round < 4; ++round)
        for (const int size : { 1, 7, 64, 333, 512 })
        {
            auto* changed = parameters[(int) (calls % (std::size_t) parameters.size())];
            changed->setValueNotifyingHost (changed->getValue() < 0.5f ? 0.25f * (float) (round + 1) : 0.0f);

            auto buffer = noise (2, size, size);
            dara::test::HostAllocationCounter counter;
            plugin->processBlock (buffer, midi);
            ++calls;
            allocations += counter.count();
            EXPECT_EQ (counter.count(), 0u) << "block of " << size << ", " << changed->getName (32) << " changed";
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

// The editor's edits reach the host as the UI's writes to the parameters' ports: a turn of the
// Threshold knob moves the host's own Threshold, which is what a host records as automation,
// and nothing else; the processor then agrees with the ports.
TEST_F (LV2Hosted, AnEditInTheEditorReachesTheHostAsAPortWrite)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "the editor needs a display: run under xvfb-run";
    plugin->prepareToPlay (44100.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);

    auto* threshold = parameterNamed (*plugin, "Threshold");
    auto* frequency = parameterNamed (*plugin, "Frequency");
    auto* range = parameterNamed (*plugin, "Range");
    const auto before = threshold->getValue();
    {
        dara::test::HostWindow window (*editor);
        juce::Image shot;
        for (int attempt = 0; attempt < 30 && dara::test::countColours (shot) <= 40; ++attempt)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
            shot = dara::test::grabWindow (window);
        }

        // The host plays while the user turns the Threshold knob, the middle one of three below
        // the meters. Here the host's audio calls come on its UI thread, as in an offline render.
        const auto knob = window.getScreenPosition() + juce::Point<int> (280, 357);
        juce::MidiBuffer midi;
        auto playing = noise (2, 64, 1);
        plugin->processBlock (playing, midi);
        for (int attempt = 0; attempt < 20 && threshold->getValue() == before; ++attempt)
        {
            dara::test::turnMouseWheel (knob, 2);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            auto block = noise (2, 64, attempt);
            plugin->processBlock (block, midi);
        }
        auto block = noise (2, 64, 99);
        plugin->processBlock (block, midi);
    }
    plugin->editorBeingDeleted (editor.get());

    std::printf ("Threshold after the knob's turn: %s\n", threshold->getText (threshold->getValue(), 32).toRawUTF8());
    EXPECT_GT (threshold->getValue(), before) << "the host never heard of the edit";
    EXPECT_EQ (frequency->getValue(), frequency->getDefaultValue());
    EXPECT_EQ (range->getValue(), range->getDefaultValue());
    const auto saved = save (*plugin);
    expectPortsAgreeWithChunk (saved);
    EXPECT_GT (saved.chunk.at ("threshold"), -30.0f);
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

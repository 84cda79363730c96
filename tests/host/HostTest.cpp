// Loads the built VST3 module through JUCE's VST3 hosting and checks what a host sees.

#include "../support/dara_BareDisplay.h"
#include "../support/dara_ReferenceAllpass.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "HostAllocationCounter.h"
#include "HostEditorSupport.h"
#include "HostSupport.h"

#include <dara_Identity.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#if JUCE_LINUX
 #include <X11/Xlib.h>
 #include <X11/Xutil.h>
#elif JUCE_WINDOWS
 #include "HostWindowsApi.h"
#endif

using dara::test::countColours;
using dara::test::grabWindow;
using dara::test::host;
using dara::test::HostedPlugin;
using dara::test::HostWindow;
using dara::test::identical;
using dara::test::layoutOf;
using dara::test::modulePath;
using dara::test::noise;
using dara::test::writeScreenshot;
using dara::test::AudioDevice;
using dara::test::EditorTimes;
using dara::test::isClose;
using dara::test::letTheWindowSettle;
using dara::test::median;
using dara::test::openAndCloseEditor;
using dara::test::scaleFile;
using dara::test::SibilantSignal;

namespace
{
    // Values travel through the host quantised to each parameter's step (0.1 Hz, 0.01 dB).
    constexpr float quantisation = 1e-4f;

    void expectSameValues (const std::vector<float>& actual, const std::vector<float>& expected, const juce::String& context)
    {
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_NEAR (actual[i], expected[i], quantisation) << "parameter " << i << ", " << context;
    }

    /** Whether each channel is its input run through its channel's reference allpass; the
        references keep their state from block to block. */
    bool matchesAllpass (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                         std::vector<dara::test::ReferenceAllpass>& references)
    {
        bool matches = true;
        for (int c = 0; c < output.getNumChannels(); ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                if (std::abs (output.getSample (c, i) - references[(size_t) c].process (input.getSample (c, i))) > 1e-7)
                    matches = false;
        return matches;
    }

    // The plug-in's own chunk travels inside the host's state as the component state.
    juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& componentState)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (xml == nullptr)
            return {};
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            component->deleteAllTextElements();
            component->addTextElement (componentState.toBase64Encoding());
        }
        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock chunk;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* component = xml->getChildByName ("IComponent"))
                chunk.fromBase64Encoding (component->getAllSubText());
        return chunk;
    }
}

TEST (VST3Module, ReportsItsIdentity)
{
    ASSERT_EQ (host().types.size(), 1) << modulePath();
    const auto& d = *host().types[0];
    EXPECT_EQ (d.name, dara::identity::productName);
    EXPECT_EQ (d.manufacturerName, dara::identity::vendorName);
    EXPECT_EQ (d.version, "1.0.0");
    EXPECT_TRUE (d.category.contains ("Fx")) << d.category;
    EXPECT_TRUE (d.category.contains ("Dynamics")) << d.category;
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.pluginFormatName, "VST3");
}

// Hosts show these pictures in their plug-in browsers. The name must be the class ID the
// module's factory gives its audio processor: JUCE's host hashes that ID's four words into the
// description's unique ID, so the name is checked against what the module itself reports.
TEST (VST3Module, BundleCarriesSnapshotsOfTheEditorNamedAfterItsProcessorClass)
{
    ASSERT_EQ (host().types.size(), 1);
   #if JUCE_WINDOWS
    const auto bundle = juce::File (modulePath()).getParentDirectory().getParentDirectory().getParentDirectory();
   #else
    const juce::File bundle (modulePath());
   #endif
    const auto folder = bundle.getChildFile ("Contents").getChildFile ("Resources").getChildFile ("Snapshots");
    const auto pictures = folder.findChildFiles (juce::File::findFiles, false, "*.png");
    ASSERT_EQ (pictures.size(), 2) << folder.getFullPathName();

    const auto small = folder.getChildFile (pictures[0].getFileName().upToFirstOccurrenceOf ("_", false, false) + "_snapshot.png");
    const auto id = small.getFileName().upToFirstOccurrenceOf ("_", false, false);
    ASSERT_EQ (id.length(), 32) << pictures[0].getFileName();
    ASSERT_TRUE (id.containsOnly ("0123456789ABCDEF")) << id;

    juce::uint32 hash = 0;
    for (int word = 0; word < 4; ++word)
        hash = hash * 31 + (juce::uint32) id.substring (word * 8, word * 8 + 8).getHexValue32();
    EXPECT_EQ ((int) hash, host().types[0]->uniqueId) << id;

    const auto large = folder.getChildFile (id + "_snapshot_2.0x.png");
    const auto picture = juce::ImageFileFormat::loadFrom (small), pictureAt200 = juce::ImageFileFormat::loadFrom (large);
    ASSERT_TRUE (picture.isValid()) << small.getFullPathName();
    ASSERT_TRUE (pictureAt200.isValid()) << large.getFullPathName();
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (560, 480));
    EXPECT_EQ (pictureAt200.getBounds(), juce::Rectangle<int> (1120, 960));
    // The editor's header, knobs and meters, not a blank canvas.
    EXPECT_GT (countColours (picture), 40);
    EXPECT_GT (countColours (pictureAt200), 40);
}

TEST_F (HostedPlugin, ShowsFiveParametersWithDefaultsAndTexts)
{
    struct Expected { const char* name; const char* defaultText; };
    const Expected expected[] = {
        { "Frequency", "6.0 kHz" },
        { "Threshold", "-30.0 dB" },
        { "Range", "12.0 dB" },
        { "Listen", "Off" },
        { "Bypass", "Off" },
    };

    ASSERT_EQ (plugin->getParameters().size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        auto& p = param (i);
        EXPECT_EQ (p.getName (100), expected[i].name);
        EXPECT_EQ (p.getText (p.getDefaultValue(), 100), expected[i].defaultText) << expected[i].name;
        EXPECT_FLOAT_EQ (p.getValue(), p.getDefaultValue()) << expected[i].name;
    }
    EXPECT_EQ (plugin->getBypassParameter(), &param (4));
}

TEST_F (HostedPlugin, ParameterRangesSurviveNormalisedRoundTrips)
{
    struct Case { int index; float normalised; const char* text; };
    const Case cases[] = {
        { 0, 0.0f, "2.0 kHz" }, { 0, 0.5f, "4.9 kHz" }, { 0, 1.0f, "12.0 kHz" },
        { 1, 0.0f, "-60.0 dB" }, { 1, 0.25f, "-45.0 dB" }, { 1, 1.0f, "0.0 dB" },
        { 2, 0.0f, "0.0 dB" }, { 2, 0.5f, "12.0 dB" }, { 2, 1.0f, "24.0 dB" },
        { 3, 1.0f, "On" }, { 4, 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        auto& p = param (c.index);
        p.setValue (c.normalised);
        EXPECT_NEAR (p.getValue(), c.normalised, quantisation) << p.getName (100);
        EXPECT_EQ (p.getText (p.getValue(), 100), c.text) << p.getName (100);
    }
}

TEST_F (HostedPlugin, AcceptsMonoAndStereoOnly)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool supported; };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (plugin->checkBusesLayoutSupported (layout), c.supported)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F (HostedPlugin, StateRestoresEveryParameter)
{
    const float chosen[] = { 0.8f, 0.1f, 0.9f, 1.0f, 1.0f };
    for (int i = 0; i < 5; ++i)
        param (i).setValue (chosen[i]);
    const auto saved = state();
    const auto expected = values();

    for (int i = 0; i < 5; ++i)
        param (i).setValue (0.3f);
    ASSERT_NE (values(), expected);

    restore (saved);
    expectSameValues (values(), expected, "after restoring");
}

TEST_F (HostedPlugin, DamagedStateChangesNothing)
{
    // A chunk from a different setting, so that a partial read would show.
    param (0).setValue (0.9f);
    param (1).setValue (0.9f);
    const auto other = componentStateOf (state());
    ASSERT_GT (other.getSize(), 16u);

    param (0).setValue (0.2f);
    param (1).setValue (0.2f);
    const auto hostState = state();
    const auto before = values();

    juce::ValueTree foreign ("SOMETHING");
    foreign.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "freq", nullptr).setProperty ("value", 11000.0, nullptr), nullptr);
    juce::MemoryBlock foreignChunk;
    {
        juce::MemoryOutputStream out (foreignChunk, false);
        foreign.writeToStream (out);
    }

    const char garbage[] = "\x01\xfe garbage \x00\x7f\x80 more garbage";
    std::vector<juce::MemoryBlock> damaged {
        juce::MemoryBlock (garbage, sizeof (garbage)),
        juce::MemoryBlock(),
        foreignChunk,
        juce::MemoryBlock (other.getData(), other.getSize() / 2),
        juce::MemoryBlock (other.getData(), other.getSize() - 40),
    };

    for (const auto& chunk : damaged)
    {
        restore (withComponentState (hostState, chunk));
        expectSameValues (values(), before, "component chunk of " + juce::String (chunk.getSize()) + " bytes");
    }

    juce::MemoryBlock junk (garbage, sizeof (garbage));
    restore (junk);
    restore (juce::MemoryBlock());
    expectSameValues (values(), before, "host state of garbage");
}

namespace
{
    // JUCE's VST3 wrapper ends every component chunk with a private-data section: a zero
    // int64, the private data, its size as int64 and this identifier.
    const juce::String privateDataIdentifier ("JUCEPrivateData");
    constexpr size_t privateSectionOverhead = 15 + 2 * sizeof (juce::int64);

    juce::MemoryBlock withPrivateSection (const juce::MemoryBlock& body, juce::int64 claimedSize)
    {
        juce::MemoryOutputStream out;
        out << body;
        out.writeInt64 (0);
        out.writeInt64 (claimedSize);
        out << privateDataIdentifier;
        return out.getMemoryBlock();
    }

    /** A value tree whose one string property claims a gigabyte: a reader handed more bytes
        than the chunk holds walks far past its end. */
    juce::MemoryBlock treeClaimingAGigabyte()
    {
        juce::MemoryOutputStream out;
        out.writeString ("PARAMS");
        out.writeCompressedInt (1);
        out.writeString ("x");
        out.writeCompressedInt (1 << 30);
        out.writeByte (5); // a string follows
        out << "abc";
        return out.getMemoryBlock();
    }
}

TEST_F (HostedPlugin, ImpossiblePrivateDataSizeChangesNothing)
{
    param (0).setValue (0.9f);
    const auto other = componentStateOf (state());
    ASSERT_GT (other.getSize(), privateSectionOverhead);
    const juce::MemoryBlock body (other.getData(), other.getSize() - privateSectionOverhead);
    ASSERT_EQ (withPrivateSection (body, 0), other) << "the wrapper's chunk layout changed";

    param (0).setValue (0.2f);
    const auto hostState = state();
    const auto before = values();

    const auto size = (juce::int64) other.getSize();
    const auto gigabyte = juce::int64 (1) << 30;
    const auto bogus = treeClaimingAGigabyte();
    juce::MemoryBlock identifierAfterBody (body);
    identifierAfterBody.append (privateDataIdentifier.toRawUTF8(), 15);
    const auto emptySection = withPrivateSection ({}, 0);

    struct Case { const char* what; juce::MemoryBlock chunk; };
    const Case cases[] = {
        { "one byte more than the chunk", withPrivateSection (body, size + 1) },
        { "-1", withPrivateSection (body, -1) },
        { "the lowest int64", withPrivateSection (body, std::numeric_limits<juce::int64>::min()) },
        // Sizes for which the remaining length wraps round to a gigabyte.
        { "a wrap to a gigabyte", withPrivateSection (body, size - (juce::int64) privateSectionOverhead - gigabyte) },
        { "a wrap to a gigabyte after a tree claiming as much",
          withPrivateSection (bogus, (juce::int64) bogus.getSize() - gigabyte) },
        { "no size in front of the identifier", identifierAfterBody },
        { "the identifier alone", juce::MemoryBlock (privateDataIdentifier.toRawUTF8(), 15) },
        { "a size and the identifier only", juce::MemoryBlock (emptySection.begin() + 8, 23) },
    };

    for (const auto& c : cases)
    {
        restore (withComponentState (hostState, c.chunk));
        expectSameValues (values(), before, juce::String ("private data size of ") + c.what);
    }

    restore (withComponentState (hostState, other));
    EXPECT_NEAR (param (0).getValue(), 0.9f, quantisation) << "an intact chunk still loads";
}

TEST_F (HostedPlugin, BypassedAudioComesOutUnchangedForAnyBlockSize)
{
    param (4).setValue (1.0f);
    for (int channels : { 2, 1 })
    {
        ASSERT_TRUE (plugin->setBusesLayout (layoutOf (channels)));
        plugin->prepareToPlay (44100.0, 512);

        // Preparing settles on the processed signal; the fade to the input takes 30 ms.
        juce::MidiBuffer midi;
        auto fade = noise (channels, 2048, 99);
        plugin->processBlock (fade, midi);

        for (int size : { 1, 64, 512, 4096, 0 })
        {
            auto buffer = noise (channels, size, size + channels);
            const auto input = buffer;
            plugin->processBlock (buffer, midi);
            EXPECT_TRUE (identical (buffer, input)) << channels << " channels, block of " << size;
        }
        plugin->releaseResources();
    }
}

TEST_F (HostedPlugin, QuietAudioComesOutThroughTheCrossoverAllpassForAnyBlockSize)
{
    // Far below the default Threshold nothing is reduced: the two bands sum to an allpass
    // at the default Frequency, carried across blocks of every size.
    for (int channels : { 2, 1 })
    {
        ASSERT_TRUE (plugin->setBusesLayout (layoutOf (channels)));
        plugin->prepareToPlay (44100.0, 512);

        juce::MidiBuffer midi;
        std::vector<dara::test::ReferenceAllpass> references (2, { 6000.0, 44100.0 });
        for (int size : { 1, 64, 512, 4096, 0 })
        {
            auto buffer = noise (channels, size, size + channels);
            buffer.applyGain (0.004f);
            const auto input = buffer;
            plugin->processBlock (buffer, midi);
            EXPECT_TRUE (matchesAllpass (buffer, input, references)) << channels << " channels, block of " << size;
        }
        plugin->releaseResources();
    }
}

TEST_F (HostedPlugin, ProcessingAllocatesNothing)
{
    if (! dara::test::HostAllocationCounter::isAvailable())
        GTEST_SKIP() << "the module's allocator cannot be watched from this host";

    // Counted across the whole host call: JUCE's host, the module's VST3 wrapper and our
    // processor. Blocks above the prepared 512 samples reach the processor in slices.
    for (int channels : { 2, 1 })
    {
        ASSERT_TRUE (plugin->setBusesLayout (layoutOf (channels)));
        plugin->prepareToPlay (44100.0, 512);
        param (1).setValue (0.2f); // threshold low enough that the de-esser works hard

        juce::MidiBuffer midi;
        auto warmUp = noise (channels, 512, 1);
        plugin->processBlock (warmUp, midi);

        for (int size : { 1, 7, 64, 333, 512, 513, 1001, 4096 })
        {
            auto buffer = noise (channels, size, size);
            dara::test::HostAllocationCounter counter;
            plugin->processBlock (buffer, midi);
            EXPECT_EQ (counter.count(), 0u) << channels << " channels, block of " << size;
        }
        plugin->releaseResources();
    }
}

TEST (VST3Module, TwoInstancesKeepTheirOwnState)
{
    auto a = host().create(), b = host().create (48000.0, 256);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    // Frequency at either end of its range: 2 kHz and 12 kHz.
    a->getParameters()[0]->setValue (0.0f);
    b->getParameters()[0]->setValue (1.0f);
    a->prepareToPlay (44100.0, 512);
    b->prepareToPlay (48000.0, 256);

    juce::MidiBuffer midi;
    auto bufferA = noise (2, 700, 1), bufferB = noise (2, 300, 2);
    bufferA.applyGain (0.004f);
    bufferB.applyGain (0.004f);
    const auto inA = bufferA, inB = bufferB;
    a->processBlock (bufferA, midi);
    b->processBlock (bufferB, midi);

    std::vector<dara::test::ReferenceAllpass> referencesA (2, { 2000.0, 44100.0 }), referencesB (2, { 12000.0, 48000.0 });
    EXPECT_TRUE (matchesAllpass (bufferA, inA, referencesA));
    EXPECT_TRUE (matchesAllpass (bufferB, inB, referencesB));
    EXPECT_NEAR (a->getParameters()[0]->getValue(), 0.0f, quantisation);
    EXPECT_NEAR (b->getParameters()[0]->getValue(), 1.0f, quantisation);

    juce::MemoryBlock stateA;
    a->getStateInformation (stateA);
    b->setStateInformation (stateA.getData(), (int) stateA.getSize());
    EXPECT_NEAR (b->getParameters()[0]->getValue(), 0.0f, quantisation);

    a->releaseResources();
    b->releaseResources();
}

#if JUCE_LINUX || JUCE_WINDOWS
// The editor opened by a host in a real window on the display (Xvfb under CTest; on Windows
// Wine's X11 driver on Xvfb), grabbed at 100 % and 200 % into the build tree's "snapshots" folder.
namespace
{

    /** The share of the small picture's pixels that the large one, halved, shows in a clearly
        different colour: close to none when both show the same layout, one twice the size of
        the other. */
    double shareDifferingAtHalfSize (const juce::Image& large, const juce::Image& small)
    {
        // A pixel's rounding in either size is no difference of layout.
        const int width = std::min (small.getWidth(), large.getWidth() / 2);
        const int height = std::min (small.getHeight(), large.getHeight() / 2);
        if (width < small.getWidth() - 1 || height < small.getHeight() - 1)
            return 1.0;

        int differing = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                int sum[3] {};
                for (const auto& [dx, dy] : { std::pair { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } })
                {
                    const auto c = large.getPixelAt (2 * x + dx, 2 * y + dy);
                    sum[0] += c.getRed(); sum[1] += c.getGreen(); sum[2] += c.getBlue();
                }
                const auto c = small.getPixelAt (x, y);
                if (std::abs (sum[0] / 4 - c.getRed()) > 48 || std::abs (sum[1] / 4 - c.getGreen()) > 48
                     || std::abs (sum[2] / 4 - c.getBlue()) > 48)
                    ++differing;
            }
        return differing / (double) (width * height);
    }


    /** Pixels of `area` (in the picture) within a small distance of `colour`. */
    int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (isClose (image.getPixelAt (x, y), colour, 6))
                    ++count;
        return count;
    }
}

// How long a user waits for the editor: printed, not asserted, since a loaded machine would
// make any bound flaky. The first opening builds the typefaces and warms caches; reopening
// should stay well under 150 ms.
TEST_F (HostedPlugin, EditorOpeningTimeIsPrinted)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "the editor needs a display: run under xvfb-run (Windows: Wine with DARA_WINE_DISPLAY=1)";
    scaleFile().deleteFile();

    std::vector<EditorTimes> times;
    for (int i = 0; i < 6; ++i)
    {
        times.push_back (openAndCloseEditor (*plugin));
        ASSERT_GE (times.back().openMs, 0.0) << "the editor's picture never reached the screen (opening " << i + 1 << ")";
    }

    std::vector<double> laterOpens, closes;
    for (size_t i = 0; i < times.size(); ++i)
    {
        if (i > 0)
            laterOpens.push_back (times[i].openMs);
        closes.push_back (times[i].closeMs);
    }
    std::printf ("editor opening (create + first picture on screen): first %.1f ms; later %.1f ms median, %.1f ms worst;"
                 " closing %.1f ms median\n",
                 times.front().openMs, median (laterOpens), *std::max_element (laterOpens.begin(), laterOpens.end()),
                 median (closes));
    RecordProperty ("firstOpenMs", juce::String (times.front().openMs, 1).toStdString());
    RecordProperty ("laterOpenMedianMs", juce::String (median (laterOpens), 1).toStdString());
    scaleFile().deleteFile();
}

TEST_F (HostedPlugin, EditorOpensInAWindowAtBothScalesAndKeepsItsScale)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "the editor needs a display: run under xvfb-run (Windows: Wine with DARA_WINE_DISPLAY=1)";
    scaleFile().deleteFile();
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 560);
        EXPECT_EQ (editor->getHeight(), 480);

        HostWindow window (*editor);
        juce::Image shots[2];
        for (const auto percent : { 100, 200 })
        {
            editor->setSize (560 * percent / 100, 480 * percent / 100);
            letTheWindowSettle (window);
            EXPECT_EQ (window.getWidth(), 560 * percent / 100);

            const auto shot = grabWindow (window);
            ASSERT_TRUE (shot.isValid());
            writeScreenshot (shot, "host-editor@" + juce::String (percent));
            // The plug-in drew its header, bars and text: far more than a blank or black window.
            EXPECT_GT (countColours (shot), 40) << percent << " %";
            shots[percent / 100 - 1] = shot;
        }
        // The 200 % picture is the 100 % one at twice the size, not a grown window keeping its
        // old picture in a corner or a layout left at its first size (about 2.5 % differ then).
        EXPECT_LT (shareDifferingAtHalfSize (shots[1], shots[0]), 0.01);
        plugin->editorBeingDeleted (editor.get());
    }

    // Closing the editor leaves its last scale for the next one.
    EXPECT_EQ (scaleFile().loadFileAsString(), "2.0000");
    std::unique_ptr<juce::AudioProcessorEditor> reopened (plugin->createEditorIfNeeded());
    ASSERT_NE (reopened, nullptr);
    EXPECT_EQ (reopened->getWidth(), 1120);
    plugin->editorBeingDeleted (reopened.get());
    reopened.reset();
    scaleFile().deleteFile();
}

// The editor while sibilant audio plays: the meters and the reduction history move, pictured
// at 75, 100 and 200 % in the build tree's "snapshots" folder.
TEST_F (HostedPlugin, EditorShowsSibilanceOnItsMetersAtEveryScale)
{
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "the editor needs a display: run under xvfb-run (Windows: Wine with DARA_WINE_DISPLAY=1)";
    scaleFile().deleteFile();
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    {
        HostWindow window (*editor);
        AudioDevice device (*plugin);

        for (const auto percent : { 75, 100, 200 })
        {
            editor->setSize (560 * percent / 100, 480 * percent / 100);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1500); // the history fills
            letTheWindowSettle (window);

            const auto shot = grabWindow (window);
            ASSERT_TRUE (shot.isValid());
            writeScreenshot (shot, "host-editor-sibilance@" + juce::String (percent));

            // The input meter's bars show the voice in their low zone, and the history under
            // the gain-reduction curve is filled.
            const auto scaled = [percent] (int x, int y, int w, int h)
            {
                return juce::Rectangle<int> (x, y, w, h) * percent / 100;
            };
            EXPECT_GT (countNear (shot, scaled (444, 68, 44, 215), juce::Colour (0xFF58A98A)), 40 * percent / 100)
                << percent << " %: no level on the input meter";
            const auto historyFill = juce::Colour (0xFF8093C8); // between the gradient's two ends
            EXPECT_GT (countNear (shot, scaled (16, 68, 380, 190), historyFill), 100 * percent / 100)
                << percent << " %: no gain reduction in the history";
        }
    }
    plugin->editorBeingDeleted (editor.get());
    editor.reset();
    scaleFile().deleteFile();
}

// A host automating every parameter every 32 samples while the editor is open: the audio
// thread, through JUCE's host, the module's VST3 wrapper and our processor, allocates nothing
// and posts nothing to the event loop (a write to its pipe). The locks it takes are printed
// with their call stacks: JUCE's parameters lock their listener list for every change they
// announce.
TEST_F (HostedPlugin, AudioThreadStaysQuietUnderAutomationWithTheEditorOpen)
{
    if (! dara::test::HostAllocationCounter::isAvailable())
        GTEST_SKIP() << "the module's C library calls cannot be watched from this host";
    ASSERT_NE (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay(), nullptr)
        << "the editor needs a display: run under xvfb-run";
    scaleFile().deleteFile();

    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    {
        HostWindow window (*editor);
        for (const int channels : { 2, 1 })
        {
            ASSERT_TRUE (plugin->setBusesLayout (layoutOf (channels)));
            constexpr int block = 32;
            plugin->prepareToPlay (48000.0, block);

            std::atomic<bool> finished { false };
            std::size_t allocations = 0, writes = 0, locks = 0;
            std::string lockStacks;
            std::thread audio ([&]
            {
                juce::AudioBuffer<float> buffer (channels, block);
                juce::MidiBuffer midi;
                SibilantSignal signal (48000.0);
                const auto automate = [&] (int tick)
                {
                    for (int i = 0; i < plugin->getParameters().size(); ++i)
                        param (i).setValue ((float) ((tick * (i + 3)) % 97) / 96.0f);
                };

                for (int tick = 0; tick < 64; ++tick) // warm up
                {
                    automate (tick);
                    signal.fill (buffer);
                    plugin->processBlock (buffer, midi);
                }

                dara::test::HostAllocationCounter counter;
                for (int tick = 0; tick < 6000; ++tick)
                {
                    automate (tick);
                    signal.fill (buffer);
                    plugin->processBlock (buffer, midi);
                    if (tick % 32 == 0) // at about the pace of a device, so the editor keeps up
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
                allocations = counter.count();
                writes = counter.writes();
                locks = counter.locks();
                lockStacks = counter.describeLocks();
                finished = true;
            });
            while (! finished)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            audio.join();
            plugin->releaseResources();

            EXPECT_EQ (allocations, 0u) << channels << " channels";
            EXPECT_EQ (writes, 0u) << channels << " channels";
            std::printf ("%d channels, 6000 blocks of %d samples, every parameter automated each block:"
                         " %zu allocations, %zu writes, %zu mutex locks\n%s",
                         channels, block, allocations, writes, locks, lockStacks.c_str());
        }
    }
    plugin->editorBeingDeleted (editor.get());
    editor.reset();
    scaleFile().deleteFile();
}
#endif

int main (int argc, char** argv)
{
   #if JUCE_LINUX
    dara::test::createWindowManagerAtoms();
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        if (argument.startsWith ("--plugin="))
            dara::test::setModuleArgument (argument.fromFirstOccurrenceOf ("=", false, false));
        else if (argument.startsWith ("--lv2-bundle="))
            dara::test::setLv2BundleArgument (argument.fromFirstOccurrenceOf ("=", false, false));
    }

    if (dara::test::moduleArgument().isEmpty())
    {
        std::fprintf (stderr, "usage: dara_host_tests --plugin=<path of the built module> [--lv2-bundle=<its LV2 bundle>]\n");
        return 2;
    }

    const int result = RUN_ALL_TESTS();
    host().types.clear();
    return result;
}

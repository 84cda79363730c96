/*
 * Tests the processor's preset manager in a scratch application-data folder: the sixteen factory
 * presets in order, saving and loading user files with the vevoduvori extension, their exact
 * bytes, how typed names become file names inside the preset folder, tolerant reading of odd or
 * broken files, change broadcasts, stepping, and the modified flag. Each test builds a fresh
 * processor and reads and sets its parameters in plain units through fixture helpers.
 * ChangeCounter turns the manager's asynchronous broadcasts into a count taken per step. Loading
 * never changes bypass, which several tests check by leaving it on.
 */
#include "support/dara_FreshAccount.h"
#include "support/dara_GoldenPreset.h"

#include <zodaziz_Processor.h>

#include <dara_Platform.h>

#include <dara_Identity.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

using dara::core::PresetManager;
using dara::plugins::zodaziz::Processor;

namespace
{
    // Points the application-data folder at a fresh scratch folder for one test, so that no
    // test ever reads or writes the user's own presets.
    struct ScratchApplicationData
    {
        ScratchApplicationData()
        {
            root.createDirectory();
            dara::platform::overrideUserApplicationDataFolder (root.getFullPathName().toStdString());
        }

        ~ScratchApplicationData()
        {
            // The override is lifted before the folder is deleted, so nothing is left pointing
            // into a removed folder.
            dara::platform::overrideUserApplicationDataFolder ({});
            root.deleteRecursively();
        }

        // A name not yet on disk, so each test gets a folder of its own.
        const juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getNonexistentChildFile ("dara-preset-test", {}, false);
    };

    struct ChangeCounter : juce::ChangeListener
    {
        explicit ChangeCounter (PresetManager& m) : manager (m) { manager.addChangeListener (this); }
        ~ChangeCounter() override { manager.removeChangeListener (this); }

        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

        // Delivers what is pending now, so every test sees exactly the broadcasts it caused.
        int take()
        {
            // Queued change messages are delivered here, at once, and the count is returned and
            // reset to zero in one step.
            manager.dispatchPendingMessages();
            return std::exchange (count, 0);
        }

        PresetManager& manager;
        int count = 0;
    };

    class PresetManagerTest : public testing::Test
    {
    protected:
        // Declared first so the override is in force before the processor and its preset manager
        // are built, and lifted only after they are destroyed, since members are destroyed in
        // reverse order.
        ScratchApplicationData appData;
        Processor processor;
        PresetManager& presets = processor.getPresetManager();
        ChangeCounter changes { presets };
        // Read once at construction, under the scratch override.
        const juce::File folder = presets.getUserPresetFolder();

        juce::RangedAudioParameter& parameter (const char* id)
        {
            return *processor.getStateManager().getValueTreeState().getParameter (id);
        }

        // The parameter's value in its own units, such as Hz or dB, rather than normalised.
        float plain (const char* id) { return parameter (id).convertFrom0to1 (parameter (id).getValue()); }

        void setPlain (const char* id, float value)
        {
            parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (value));
        }

        // Exact comparison of normalised values, so any movement counts as away from the default.
        bool isAtDefault (const char* id) { return parameter (id).getValue() == parameter (id).getDefaultValue(); }

        juce::File writeUserFile (const juce::String& name, const juce::String& text)
        {
            folder.createDirectory();
            // Names get the manager's own extension, so these files look like saved presets.
            auto file = folder.getChildFile (name + PresetManager::fileExtension);
            file.replaceWithText (text);
            return file;
        }

        // Every parameter away from its default, bypass on.
        void moveEverything()
        {
            setPlain ("freq", 11000.0f);
            setPlain ("threshold", -5.0f);
            setPlain ("range", 1.0f);
            setPlain ("listen", 1.0f);
            // A plain value of 1 turns bypass on.
            setPlain ("bypass", 1.0f);
        }

        // Taken once at construction; several tests use its order.
        juce::StringArray factoryNames = presets.getFactoryPresetNames();
    };

    juce::String presetFile (const juce::String& body)
    {
        // Wraps the given children in the PARAMS root with an XML declaration.
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PARAMS>\n" + body + "\n</PARAMS>\n";
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }
} // namespace

//==============================================================================
TEST_F (PresetManagerTest, SixteenFactoryPresetsInTableOrder)
{
    const juce::StringArray expected { "Default", "Vocals - Female Soft", "Vocals - Female Strong",
                                       "Vocals - Male Soft", "Vocals - Male Strong", "Vocals - Broadcast",
                                       "Vocals - Airy Pop", "Vocals - Whisper Control", "Drums - Hi-Hat Tamer",
                                       "Drums - Cymbal Ess", "Drums - Overhead Polish", "Bus - Vocal Stack",
                                       "Bus - Backing Vocals", "Master - Mix Polish", "Creative - Dark Vocal",
                                       "Creative - Soft Focus" };
    // Sixteen names in this exact order; a user folder that does not exist adds none.
    EXPECT_EQ (factoryNames, expected);
    EXPECT_EQ (presets.getAllPresetNames(), expected); // no user folder yet
    EXPECT_FALSE (folder.exists());                    // asking for it does not create it
}

TEST_F (PresetManagerTest, FactoryPresetSetsItsValuesAndNeverBypass)
{
    moveEverything();
    // Every parameter was moved first, so each value checked below comes from the preset.
    ASSERT_TRUE (presets.loadPreset ("Creative - Soft Focus"));

    EXPECT_FLOAT_EQ (plain ("freq"), 3500.0f);
    EXPECT_FLOAT_EQ (plain ("threshold"), -38.0f);
    EXPECT_FLOAT_EQ (plain ("range"), 18.0f);
    EXPECT_EQ (plain ("listen"), 0.0f);
    // Bypass stays on: a factory load does not switch it off.
    EXPECT_EQ (plain ("bypass"), 1.0f);
    EXPECT_EQ (presets.getCurrentPresetName(), "Creative - Soft Focus");
    EXPECT_FALSE (presets.isModified());

    ASSERT_TRUE (presets.loadPreset ("Default"));
    for (auto* id : { "freq", "threshold", "range", "listen" })
        EXPECT_TRUE (isAtDefault (id)) << id;

    // A factory name differing only in case is not found.
    EXPECT_FALSE (presets.loadPreset ("default")); // names are compared exactly
}

TEST_F (PresetManagerTest, ALoadMovesEachParameterOnceStraightToItsValue)
{
    // What the host hears: every value change and gesture of every parameter.
    struct HostEar : juce::AudioProcessorParameter::Listener
    {
        std::vector<std::pair<int, float>> changes;
        int gestures = 0;
        void parameterValueChanged (int index, float value) override { changes.emplace_back (index, value); }
        void parameterGestureChanged (int, bool starting) override { gestures += starting ? 1 : 0; }
    } ear;
    // The listener sits on every parameter, so any extra notification from the load would be
    // counted.
    for (auto* p : processor.getParameters())
        p->addListener (&ear);

    // Already at the preset's Threshold and Range, Frequency elsewhere, Listen on.
    setPlain ("freq", 11000.0f);
    setPlain ("threshold", -28.0f);
    setPlain ("range", 16.0f);
    setPlain ("listen", 1.0f);
    // Notifications from the setup are dropped, so only those of the load remain.
    ear.changes.clear();

    ASSERT_TRUE (presets.loadPreset ("Drums - Hi-Hat Tamer"));
    for (auto* p : processor.getParameters())
        p->removeListener (&ear);

    // Frequency to 9 kHz and Listen off, once each, with no detour through the defaults.
    ASSERT_EQ (ear.changes.size(), 2u);
    EXPECT_EQ (ear.changes[0].first, parameter ("freq").getParameterIndex());
    EXPECT_NEAR (parameter ("freq").convertFrom0to1 (ear.changes[0].second), 9000.0f, 0.05f);
    EXPECT_EQ (ear.changes[1].first, parameter ("listen").getParameterIndex());
    EXPECT_EQ (ear.changes[1].second, 0.0f);
    // Only gesture starts are counted: two means one gesture per moved parameter.
    EXPECT_EQ (ear.gestures, 2);
}

TEST_F (PresetManagerTest, EveryFactoryPresetSurvivesSaveAndLoad)
{
    for (const auto& name : factoryNames)
    {
        ASSERT_TRUE (presets.loadPreset (name));
        // The factory values in plain units, for comparison after the round trip.
        const float expected[] = { plain ("freq"), plain ("threshold"), plain ("range"), plain ("listen") };

        const auto copy = "Copy of " + name;
        ASSERT_TRUE (presets.savePreset (copy)) << name;
        // Every parameter is moved away, bypass included, so the load below must bring each value
        // back.
        moveEverything();
        ASSERT_TRUE (presets.loadPreset (copy)) << name;

        EXPECT_EQ (plain ("freq"), expected[0]) << name;
        EXPECT_EQ (plain ("threshold"), expected[1]) << name;
        EXPECT_EQ (plain ("range"), expected[2]) << name;
        EXPECT_EQ (plain ("listen"), expected[3]) << name;
        // Bypass stays on because moveEverything turned it on and a load leaves it alone.
        EXPECT_EQ (plain ("bypass"), 1.0f) << name;
        EXPECT_EQ (presets.getCurrentPresetName(), copy);
        EXPECT_FALSE (presets.isModified()) << name;
        setPlain ("bypass", 0.0f);
    }

    // One user file per factory preset, each saved under a name starting with "Copy of".
    EXPECT_EQ (presets.getUserPresetNames().size(), factoryNames.size());
}

//==============================================================================
TEST_F (PresetManagerTest, FileFormatMatchesTheGoldenFileByteForByte)
{
    // The reference bytes come from the support header.
    const juce::MemoryBlock golden (dara::test::goldenDefaultPreset, sizeof dara::test::goldenDefaultPreset);

    // Bypass is on, yet the file still matches the reference, because bypass is not written.
    setPlain ("bypass", 1.0f); // never written
    ASSERT_TRUE (presets.savePreset ("Golden"));
    EXPECT_EQ (bytesOf (folder.getChildFile ("Golden.vevoduvori")), golden);

    // After a project reload the tree carries the chunk's own properties; a preset does not.
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    // A save and restore of the project state gives the tree the chunk's own properties, which
    // must not show up in the preset file.
    processor.setStateInformation (chunk.getData(), static_cast<int> (chunk.getSize()));
    ASSERT_TRUE (presets.savePreset ("Golden"));
    EXPECT_EQ (bytesOf (folder.getChildFile ("Golden.vevoduvori")), golden);
}

TEST_F (PresetManagerTest, FileWrittenByThisVersionLoads)
{
    const juce::MemoryBlock golden (dara::test::goldenDefaultPreset, sizeof dara::test::goldenDefaultPreset);
    folder.createDirectory();
    // A file of the reference bytes under a user name, as this version wrote it.
    ASSERT_TRUE (folder.getChildFile ("Old.vevoduvori").replaceWithData (golden.getData(), golden.getSize()));

    moveEverything();
    ASSERT_TRUE (presets.loadPreset ("Old"));
    for (auto* id : { "freq", "threshold", "range", "listen" })
        EXPECT_TRUE (isAtDefault (id)) << id;
    // The file leaves bypass as it was, on.
    EXPECT_EQ (plain ("bypass"), 1.0f);
}

//==============================================================================
TEST_F (PresetManagerTest, UserPresetsFollowFactoryOnesSortedNaturally)
{
    for (auto* name : { "Take 10", "take 2", "Take 1" })
        writeUserFile (name, presetFile ({}));
    // A folder with the extension and a file without it; neither is listed.
    folder.getChildFile ("Folder.vevoduvori").createDirectory();
    folder.getChildFile ("notes.txt").replaceWithText ("not a preset");

    const juce::StringArray user { "Take 1", "take 2", "Take 10" };
    // Sorted naturally and ignoring case: Take 1, take 2, Take 10, not Take 1, Take 10, take 2.
    EXPECT_EQ (presets.getUserPresetNames(), user);

    auto all = factoryNames;
    all.addArray (user);
    EXPECT_EQ (presets.getAllPresetNames(), all);
}

TEST_F (PresetManagerTest, ColonIsDroppedFromTheFileNameButKeptAsTheCurrentName)
{
    ASSERT_TRUE (presets.loadPreset ("Vocals - Broadcast"));
    // The colon is dropped from the file name, yet the name as typed becomes the current name.
    ASSERT_TRUE (presets.savePreset ("Live: Take 1"));

    EXPECT_TRUE (folder.getChildFile ("Live Take 1.vevoduvori").existsAsFile());
    EXPECT_EQ (presets.getUserPresetNames(), juce::StringArray ("Live Take 1"));
    EXPECT_EQ (presets.getCurrentPresetName(), "Live: Take 1");

    moveEverything();
    // Loading by the typed name maps it to the same file name as the save did.
    ASSERT_TRUE (presets.loadPreset ("Live: Take 1")); // found by the same legal file name
    EXPECT_FLOAT_EQ (plain ("freq"), 6000.0f);
    EXPECT_FLOAT_EQ (plain ("threshold"), -32.0f);

    // The typed name is not in the list, so stepping starts again at the first preset.
    presets.stepPreset (+1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Default");
}

TEST_F (PresetManagerTest, NamesNeverReachOutsideThePresetFolder)
{
    const auto workingFolder = juce::File::getCurrentWorkingDirectory();
    // Names with parent references, home markers, separators of either kind, a drive prefix and an
    // absolute path.
    const char* names[] = { "../escape", "..", "~", "~root", "sub/name", "sub\\name", "C:evil", "/absolute", "a/../../b" };

    for (auto* name : names)
    {
        ASSERT_TRUE (presets.savePreset (name)) << name;
        EXPECT_TRUE (presets.loadPreset (name)) << name;
    }

    // Every file under the scratch root must sit directly in the preset folder, none in a
    // subfolder or outside it.
    for (const auto& file : appData.root.findChildFiles (juce::File::findFiles, true, "*"))
        EXPECT_EQ (file.getParentDirectory(), folder) << file.getFullPathName();
    // Nothing with the preset extension may appear in the working folder.
    EXPECT_EQ (workingFolder.findChildFiles (juce::File::findFiles, false, "*.vevoduvori").size(), 0);

    for (auto* name : names)
        presets.deletePreset (name);
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());

    // Nothing is left of a name made only of characters file names cannot hold.
    EXPECT_FALSE (presets.savePreset (":?*"));
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());

    // Nor are names that Windows reads as devices, in any case and with any extension.
    for (auto* device : { "CON", "nul", "Aux.txt", "com1", "LPT9 ", "prn.backup" })
        EXPECT_FALSE (presets.savePreset (device)) << device;
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());
    // Names that only begin like a device name are accepted: four files.
    for (auto* ordinary : { "Console", "NULL", "COM10", "Aux vocals" })
        EXPECT_TRUE (presets.savePreset (ordinary)) << ordinary;
    EXPECT_EQ (presets.getUserPresetNames().size(), 4);
}

#if JUCE_LINUX
TEST (PresetManagerFreshAccountTest, FirstSaveCreatesTheConfigFolderAndEverythingBelowIt)
{
    // The account's config folder and its parent do not exist yet, and the first save must create
    // them.
    dara::test::FreshAccount account;
    ASSERT_FALSE (account.home.exists());

    Processor processor;
    ASSERT_TRUE (processor.getPresetManager().savePreset ("First"));

    // The expected path under the config folder: application-data folder, product name, Presets,
    // then the file.
    const auto file = account.config.getChildFile (dara::identity::applicationDataFolder).getChildFile (dara::identity::productName).getChildFile ("Presets/First" + PresetManager::fileExtension);
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_TRUE (processor.getPresetManager().getUserPresetNames().contains ("First"));
}
#endif

TEST_F (PresetManagerTest, SavingUnderAFactoryNameIsRefused)
{
    // Such a file could never be loaded (the factory preset is found first) nor deleted.
    setPlain ("freq", 9999.0f);
    // A name whose only difference is an illegal character, as with "Default?", counts as taken
    // too.
    for (auto* taken : { "Default", "Default?", "Vocals - Broadcast" })
    {
        EXPECT_TRUE (presets.isTakenByFactoryPreset (taken)) << taken;
        EXPECT_FALSE (presets.savePreset (taken)) << taken;
    }
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());
    // The refused saves leave the current name empty.
    EXPECT_EQ (presets.getCurrentPresetName(), "");
    EXPECT_FALSE (presets.isTakenByFactoryPreset ("default"));
    // Case matters here as it does for loading, so "default" is a user name.
    EXPECT_TRUE (presets.savePreset ("default"));
}

TEST_F (PresetManagerTest, AnOlderUserFileWithAFactoryNameIsListedButNeverLoadedNorDeleted)
{
    setPlain ("freq", 9999.0f);
    ASSERT_TRUE (presets.savePreset ("Mine"));
    // A user file renamed to a factory name, as an older version could leave it.
    ASSERT_TRUE (folder.getChildFile ("Mine.vevoduvori").moveFileTo (folder.getChildFile ("Default.vevoduvori")));
    const auto all = presets.getAllPresetNames();
    EXPECT_EQ (all.indexOf ("Default"), 0);
    // The name is listed twice: first among the factory presets and again after them all.
    EXPECT_EQ (all.indexOf ("Default", false, 1), factoryNames.size());

    ASSERT_TRUE (presets.loadPreset ("Default"));
    // The factory preset is found first, so freq is its 6000 Hz, not the file's 9999.
    EXPECT_FLOAT_EQ (plain ("freq"), 6000.0f);

    changes.take();
    // The delete is refused: the file remains, the current name is kept, and nothing is broadcast.
    presets.deletePreset ("Default");
    EXPECT_TRUE (folder.getChildFile ("Default.vevoduvori").existsAsFile());
    EXPECT_EQ (presets.getCurrentPresetName(), "Default");
    EXPECT_EQ (changes.take(), 0);
}

TEST_F (PresetManagerTest, SavingUnderAnExistingNameOverwritesIt)
{
    setPlain ("range", 3.0f);
    ASSERT_TRUE (presets.savePreset ("Mine"));
    setPlain ("range", 20.0f);
    // The second save replaces the file, and the load below returns its later value of 20.
    ASSERT_TRUE (presets.savePreset ("Mine"));

    setPlain ("range", 7.0f);
    ASSERT_TRUE (presets.loadPreset ("Mine"));
    EXPECT_FLOAT_EQ (plain ("range"), 20.0f);
    // Still a single user file.
    EXPECT_EQ (presets.getUserPresetNames().size(), 1);
}

//==============================================================================
TEST_F (PresetManagerTest, FileNamingOnlyFreqLeavesEverythingElseAtDefaultAndBypassAlone)
{
    // A file that names only freq.
    writeUserFile ("Freq only", presetFile ("<PARAM id=\"freq\" value=\"7000.0\"/>"));
    moveEverything();

    ASSERT_TRUE (presets.loadPreset ("Freq only"));
    EXPECT_FLOAT_EQ (plain ("freq"), 7000.0f);
    // Parameters the file does not name go back to their defaults rather than keeping their
    // values.
    for (auto* id : { "threshold", "range", "listen" })
        EXPECT_TRUE (isAtDefault (id)) << id;
    // Bypass stays on.
    EXPECT_EQ (plain ("bypass"), 1.0f);
}

TEST_F (PresetManagerTest, ValuesThatAreNotFiniteNumbersReadAsZero)
{
    // Zero is below Frequency's range and at the top of Threshold's: both land on the legal
    // value nearest 0.
    for (auto* text : { "loud", "", "nan", "NaN", "inf", "-inf", "1e999", "-1e999" })
    {
        writeUserFile ("Odd", presetFile (juce::String ("<PARAM id=\"freq\" value=\"") + text + "\"/>"
                                          + "<PARAM id=\"threshold\" value=\"" + text + "\"/>"));
        setPlain ("freq", 8000.0f);
        setPlain ("threshold", -20.0f);

        ASSERT_TRUE (presets.loadPreset ("Odd")) << text;
        // Each text reads as 0: below frequency's range it clamps to 2000 Hz, and for threshold 0
        // dB is the top of its range.
        EXPECT_EQ (plain ("freq"), 2000.0f) << text;
        EXPECT_EQ (plain ("threshold"), 0.0f) << text;
    }

    // A finite number too large for the parameter is clamped to its range.
    writeUserFile ("Huge", presetFile ("<PARAM id=\"range\" value=\"1e300\"/>"));
    ASSERT_TRUE (presets.loadPreset ("Huge"));
    // 1e300 is finite and clamps to range's top of 24.
    EXPECT_EQ (plain ("range"), 24.0f);
}

TEST_F (PresetManagerTest, ChildrenAreReadByIdAndValueWhateverTheirTags)
{
    // The root and child tags are ignored: a child without an id, an unknown id and the bypass
    // child change nothing, and a child without a value leaves its parameter at the default.
    writeUserFile ("Loose", "<Anything>"
                            "<Thing id=\"range\" value=\"3.5\"/>"
                            "<PARAM value=\"1.0\"/>"
                            "<PARAM id=\"listen\"/>"
                            "<PARAM id=\"unknown\" value=\"5.0\"/>"
                            "<PARAM id=\"bypass\" value=\"1.0\"/>"
                            "<PARAM id=\"threshold\" value=\"-12.0\"/>"
                            "</Anything>");
    setPlain ("listen", 1.0f);

    ASSERT_TRUE (presets.loadPreset ("Loose"));
    EXPECT_FLOAT_EQ (plain ("range"), 3.5f);
    EXPECT_FLOAT_EQ (plain ("threshold"), -12.0f);
    EXPECT_TRUE (isAtDefault ("listen")); // reset, and its child has no value
    // Bypass stays off although the file gives it 1.0.
    EXPECT_EQ (plain ("bypass"), 0.0f);
}

TEST_F (PresetManagerTest, UnreadableFilesChangeNothing)
{
    const char binary[] = { '\x00', '\xff', '<', '\x01', 'P', '\x7f', '\xfe', '>' };
    const std::string texts[] = { "", "<?xml version=\"1.0\"?><PARAMS><PARAM id=\"freq\" value=\"70",
                                  std::string (binary, sizeof binary), "just some words" };

    // A factory preset with one change, so the preset name and the modified flag can be seen to
    // survive.
    ASSERT_TRUE (presets.loadPreset ("Drums - Cymbal Ess"));
    setPlain ("range", 5.0f);
    changes.take();

    folder.getChildFile ("Folder.vevoduvori").createDirectory();

    for (const auto& text : texts)
    {
        // The same file is rewritten with each text in turn: empty, cut off, binary, plain words.
        folder.getChildFile ("Broken.vevoduvori").replaceWithData (text.data(), text.size());

        EXPECT_FALSE (presets.loadPreset ("Broken")) << text;
        EXPECT_FLOAT_EQ (plain ("freq"), 10500.0f);
        EXPECT_FLOAT_EQ (plain ("range"), 5.0f);
        EXPECT_EQ (presets.getCurrentPresetName(), "Drums - Cymbal Ess");
        // The baseline is unchanged, so the earlier edit still counts as modified.
        EXPECT_TRUE (presets.isModified());
    }

    EXPECT_FALSE (presets.loadPreset ("Missing"));
    // A folder with the preset extension is not loaded.
    EXPECT_FALSE (presets.loadPreset ("Folder")); // a folder is not a preset
    // No failed load sent a broadcast.
    EXPECT_EQ (changes.take(), 0);
}

//==============================================================================
TEST_F (PresetManagerTest, ChangesAreBroadcastForEveryLoadSaveAndUserDelete)
{
    EXPECT_TRUE (presets.loadPreset ("Default"));
    EXPECT_EQ (changes.take(), 1);

    // Loading the current preset again applies it again and broadcasts again.
    EXPECT_TRUE (presets.loadPreset ("Default")); // the current one again: re-applied
    EXPECT_EQ (changes.take(), 1);

    EXPECT_TRUE (presets.savePreset ("Mine"));
    EXPECT_EQ (changes.take(), 1);

    EXPECT_TRUE (presets.loadPreset ("Mine"));
    EXPECT_EQ (changes.take(), 1);

    EXPECT_FALSE (presets.loadPreset ("Nothing"));
    EXPECT_FALSE (presets.savePreset (":"));
    // Failed loads, refused saves and a delete of a factory preset broadcast nothing.
    presets.deletePreset ("Vocals - Airy Pop");
    EXPECT_EQ (changes.take(), 0);

    // Deleting a user name with no file still broadcasts once and keeps the current name.
    presets.deletePreset ("Someone else's");
    EXPECT_EQ (changes.take(), 1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Mine");

    // Deleting the current preset clears the current name and removes its file.
    presets.deletePreset ("Mine");
    EXPECT_EQ (changes.take(), 1);
    EXPECT_EQ (presets.getCurrentPresetName(), "");
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());
}

TEST_F (PresetManagerTest, DeletingAMissingFileStillClearsAMatchingCurrentName)
{
    ASSERT_TRUE (presets.savePreset ("Gone"));
    // The file is removed behind the manager's back before the delete.
    folder.getChildFile ("Gone.vevoduvori").deleteFile();
    changes.take();

    presets.deletePreset ("Gone");
    EXPECT_EQ (presets.getCurrentPresetName(), "");
    EXPECT_EQ (changes.take(), 1);
}

TEST_F (PresetManagerTest, FailedSaveKeepsNameBaselineAndFiles)
{
    ASSERT_TRUE (presets.loadPreset ("Vocals - Male Soft"));
    setPlain ("range", 20.0f);
    changes.take();

    // The vendor folder is taken by a file: the preset folder cannot be created.
    appData.root.getChildFile (dara::identity::applicationDataFolder).replaceWithText ("in the way");

    // A file sits where the vendor folder should be, so the preset folder cannot be created: the
    // save fails and leaves the name, the modified flag and the broadcasts as they were.
    EXPECT_FALSE (presets.savePreset ("Mine"));
    EXPECT_EQ (presets.getCurrentPresetName(), "Vocals - Male Soft");
    EXPECT_TRUE (presets.isModified());
    EXPECT_EQ (changes.take(), 0);
}

//==============================================================================
TEST_F (PresetManagerTest, SteppingWrapsAroundAndStartsAtTheFirstPreset)
{
    // With no current name, a step forward lands on the first preset.
    presets.stepPreset (+1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Default");

    // A step back from the first preset wraps to the last factory preset.
    presets.stepPreset (-1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Creative - Soft Focus");
    presets.stepPreset (+1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Default");

    writeUserFile ("Zeta", presetFile ({}));
    // The user preset now ends the list of seventeen, so a step back from Default reaches it.
    presets.stepPreset (-1);
    EXPECT_EQ (presets.getCurrentPresetName(), "Zeta");
    // Seventeen steps back is one full turn and lands on Zeta again; sixteen from Zeta, at
    // position 16, reach position 0, Default.
    presets.stepPreset (-17);
    EXPECT_EQ (presets.getCurrentPresetName(), "Zeta");
    presets.stepPreset (-16);
    EXPECT_EQ (presets.getCurrentPresetName(), "Default");
}

TEST_F (PresetManagerTest, ModifiedMeansMovedBeyondATenThousandthIncludingBypass)
{
    EXPECT_FALSE (presets.isModified());

    auto& freq = parameter ("freq");
    // The baseline value, normalised.
    const float base = freq.getValue();

    freq.setValueNotifyingHost (base + 3.0e-4f);
    // The assertion checks the value actually stored, after any snapping to the range's steps,
    // moved by more than 1e-4.
    ASSERT_GT (std::abs (freq.getValue() - base), 1.0e-4f);
    EXPECT_TRUE (presets.isModified());

    freq.setValueNotifyingHost (base + 5.0e-5f);
    // A move of no more than 1e-4 from the baseline does not count as modified.
    ASSERT_LE (std::abs (freq.getValue() - base), 1.0e-4f);
    EXPECT_FALSE (presets.isModified());

    setPlain ("bypass", 1.0f);
    // Bypass counts toward modified like any other parameter.
    EXPECT_TRUE (presets.isModified());

    // Loading leaves bypass on and takes it into the new baseline.
    ASSERT_TRUE (presets.loadPreset ("Vocals - Airy Pop"));
    // The load keeps bypass on and takes it into the new baseline, so turning it off afterwards is
    // a modification.
    EXPECT_FALSE (presets.isModified());
    setPlain ("bypass", 0.0f);
    EXPECT_TRUE (presets.isModified());
}

//==============================================================================
TEST (PresetFolder, IsTheRoamingApplicationDataFolderOfThisProduct)
{
#if JUCE_WINDOWS
    // Wine and Windows name the same roaming folder in the environment.
    const auto* appData = std::getenv ("APPDATA");
    // The test needs the roaming folder named in the environment.
    ASSERT_NE (appData, nullptr);
    const auto root = juce::File (juce::String::fromUTF8 (appData));
#else
    // A path only; nothing here creates the folder.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dara-xdg-root");
    const auto* previous = std::getenv ("XDG_CONFIG_HOME");
    // Kept so the environment can be restored at the end.
    const std::string restore = previous != nullptr ? previous : "";
    setenv ("XDG_CONFIG_HOME", root.getFullPathName().toRawUTF8(), 1);
#endif

    Processor processor;
    EXPECT_EQ (processor.getPresetManager().getUserPresetFolder(),
               root.getChildFile (dara::identity::applicationDataFolder).getChildFile (dara::identity::productName).getChildFile ("Presets"));

#if ! JUCE_WINDOWS
    // Without any usable folder user presets are unavailable, not written relative to the host.
    setenv ("XDG_CONFIG_HOME", "relative", 1);
    // HOME is saved and then removed, so no fallback folder can be found.
    const std::string home = std::getenv ("HOME") != nullptr ? std::getenv ("HOME") : "";
    unsetenv ("HOME");

    auto& presets = processor.getPresetManager();
    // With neither variable usable the folder is a default File: saves, loads and listing of user
    // presets fail or come up empty.
    EXPECT_EQ (presets.getUserPresetFolder(), juce::File());
    EXPECT_FALSE (presets.savePreset ("Nowhere"));
    EXPECT_FALSE (presets.loadPreset ("Nowhere"));
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());
    // Factory presets still load without any folder.
    EXPECT_TRUE (presets.loadPreset ("Default"));

    // Both variables are put back as they were, so later tests see the original environment.
    setenv ("HOME", home.c_str(), 1);
    if (restore.empty())
        unsetenv ("XDG_CONFIG_HOME");
    else
        setenv ("XDG_CONFIG_HOME", restore.c_str(), 1);
#endif
}

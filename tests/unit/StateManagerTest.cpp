/*
 * Unit tests for StateManager, run on a bare juce::AudioProcessor with three parameters, through a
 * fixture whose helpers set plain values, read raw values and write or read state chunks. A
 * subclass records every migrateState call, so tests can check that a chunk without stateVersion
 * is migrated from version 1, while chunks at version 2 or newer are taken as they are. Other
 * tests feed wrong-typed, truncated, garbage, oversized-count and non-finite chunks and expect the
 * written state to stay byte for byte the same or fall back to defaults. The last tests cover
 * snapshot slot clamping and the one fallback returned for unknown parameter ids.
 */
#include <dara_ParameterFactory.h>
#include <dara_StateManager.h>

#include <gtest/gtest.h>

using namespace dara::core;

namespace
{
    // Every override is empty, so any state behaviour seen in these tests comes from StateManager
    // alone.
    class BareProcessor : public juce::AudioProcessor
    {
    public:
        const juce::String getName() const override { return "Bare"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        double getTailLengthSeconds() const override { return 0.0; }
        bool acceptsMidi() const override { return false; }
        bool producesMidi() const override { return false; }
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        bool hasEditor() const override { return false; }
        int getNumPrograms() override { return 1; }
        int getCurrentProgram() override { return 0; }
        void setCurrentProgram (int) override {}
        const juce::String getProgramName (int) override { return {}; }
        void changeProgramName (int, const juce::String&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}
    };

    // The defaults, 6000 Hz and -30 dB, are the values NonFiniteValuesNeverReachParameters expects
    // after rejecting bad input.
    ParameterList makeParameters()
    {
        ParameterList list;
        list.push_back (ParameterFactory::makeHz ("freq", 1, "Frequency", 2000.0f, 12000.0f, 6000.0f, {}));
        list.push_back (ParameterFactory::makeDb ("gain", 1, "Gain", -60.0f, 0.0f, -30.0f));
        list.push_back (ParameterFactory::makeBypass());
        return list;
    }

    // Records the migration calls a chunk causes.
    class RecordingStateManager : public StateManager
    {
    public:
        using StateManager::StateManager;
        std::vector<int> migratedFrom;

    protected:
        // The property marks the tree so a test can see that the migrated tree became the live
        // state.
        void migrateState (juce::ValueTree& state, int storedVersion) override
        {
            migratedFrom.push_back (storedVersion);
            state.setProperty ("migrated", true, nullptr);
        }
    };

    struct StateManagerTest : testing::Test
    {
        BareProcessor processor;
        // Version 2 is what the manager writes into each chunk, and the threshold below which a
        // stored chunk is migrated.
        RecordingStateManager state { 2, processor, makeParameters() };

        // Converts the plain value to the normalised range and notifies, as a host edit would.
        void set (const char* id, float plainValue)
        {
            auto* p = state.getValueTreeState().getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (plainValue));
        }

        float get (const char* id) { return state.getValueTreeState().getRawParameterValue (id)->load(); }

        // Each call writes a fresh block, so comparing two results byte for byte is how the tests
        // detect any change to the state.
        juce::MemoryBlock chunk()
        {
            juce::MemoryBlock block;
            state.writeState (block);
            return block;
        }

        void read (const juce::MemoryBlock& block) { state.readState (block.getData(), static_cast<int> (block.getSize())); }

        // Writes a hand-built tree in the binary ValueTree form readState reads, so tests can
        // craft chunks that writeState would never produce.
        static juce::MemoryBlock toChunk (const juce::ValueTree& tree)
        {
            juce::MemoryBlock block;
            juce::MemoryOutputStream out (block, false);
            tree.writeToStream (out);
            out.flush();
            return block;
        }
    };
}

// Reading a saved chunk restores values and editor scale, clears the undo history, and triggers no
// migration because the chunk already carries the current version.
TEST_F (StateManagerTest, ChunkRoundTripRestoresValuesAndScaleAndClearsUndo)
{
    set ("freq", 9000.0f);
    set ("gain", -12.5f);
    state.setEditorScale (1.5f);
    const auto saved = chunk();

    set ("freq", 3000.0f);
    set ("gain", -50.0f);
    state.setEditorScale (0.75f);
    state.recordUserEdit ([this] { set ("gain", -40.0f); });
    ASSERT_TRUE (state.canUndo());

    read (saved);

    EXPECT_NEAR (get ("freq"), 9000.0f, 0.05f);
    EXPECT_NEAR (get ("gain"), -12.5f, 0.005f);
    EXPECT_FLOAT_EQ (state.getEditorScale(), 1.5f);
    EXPECT_FALSE (state.canUndo());
    EXPECT_TRUE (state.migratedFrom.empty());
}

TEST_F (StateManagerTest, ChunkCarriesVersionAndScaleButLeavesLiveTreeAlone)
{
    state.setEditorScale (1.25f);
    // The tree holds one child per parameter, bypass included, and editorScale appears in the
    // written chunk but never in the live tree.
    const auto tree = juce::ValueTree::readFromData (chunk().getData(), chunk().getSize());

    EXPECT_TRUE (tree.hasType ("PARAMS"));
    EXPECT_EQ (static_cast<int> (tree["stateVersion"]), 2);
    EXPECT_DOUBLE_EQ (static_cast<double> (tree["editorScale"]), 1.25);
    EXPECT_EQ (tree.getNumChildren(), 3);
    EXPECT_FALSE (state.getValueTreeState().state.hasProperty ("editorScale"));
}

TEST_F (StateManagerTest, WriteReplacesWhatTheBlockHeld)
{
    // Starting from 100000 zero bytes and ending under 1000 shows writeState replaces the block's
    // contents rather than appending to them.
    juce::MemoryBlock block (100000, true);
    state.writeState (block);
    EXPECT_LT (block.getSize(), 1000u);
    EXPECT_TRUE (juce::ValueTree::readFromData (block.getData(), block.getSize()).isValid());
}

TEST_F (StateManagerTest, UnreadableChunksChangeNothing)
{
    set ("freq", 7000.0f);
    state.setEditorScale (1.75f);
    const auto good = chunk();

    set ("freq", 4000.0f);
    // current reflects freq at 4000; every bad block read below must leave the written state equal
    // to it.
    const auto current = chunk();

    // Plausible properties and children under the wrong root type check that the type alone is
    // enough to refuse a chunk.
    juce::ValueTree other ("SOMETHING");
    other.setProperty ("editorScale", 0.5, nullptr);
    for (int i = 0; i < 3; ++i)
        other.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "freq", nullptr).setProperty ("value", 2500.0, nullptr), nullptr);

    const char garbage[] = "\x07\xff\x13 not a value tree at all \x01\x02";

    std::vector<juce::MemoryBlock> bad;
    bad.push_back (toChunk (other));
    bad.push_back (juce::MemoryBlock (garbage, sizeof (garbage)));
    // Cuts of the good chunk at 1 byte, 8 bytes, half its size and one byte short of whole.
    for (size_t cut : { size_t (1), size_t (8), good.getSize() / 2, good.getSize() - 1 })
        bad.push_back (juce::MemoryBlock (good.getData(), cut));

    for (const auto& block : bad)
    {
        read (block);
        EXPECT_EQ (chunk(), current) << "chunk of " << block.getSize() << " bytes changed the state";
    }

    // A null pointer and sizes of zero or below are ignored as well.
    state.readState (nullptr, 10);
    state.readState (good.getData(), 0);
    state.readState (good.getData(), -5);
    EXPECT_EQ (chunk(), current);
}

TEST_F (StateManagerTest, AChunkClaimingBillionsOfChildrenChangesNothing)
{
    set ("freq", 5000.0f);
    const auto current = chunk();

    // "PARAMS", no properties, then a child count of 2^31 - 1 with no children behind it.
    const unsigned char claim[] = { 'P', 'A', 'R', 'A', 'M', 'S', 0, 0x00, 0x04, 0xff, 0xff, 0xff, 0x7f };
    // The claimed count far exceeds the bytes present; reading it must leave the state as it was.
    state.readState (claim, (int) sizeof (claim));

    EXPECT_EQ (chunk(), current);
}

// A chunk without stateVersion or editorScale is migrated from version 1, its freq is applied, and
// the scale resets from 1.5 to the default 1.
TEST_F (StateManagerTest, OldChunksAreMigratedAndDefaultsApply)
{
    juce::ValueTree old ("PARAMS");
    old.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "freq", nullptr).setProperty ("value", 3000.0, nullptr), nullptr);
    state.setEditorScale (1.5f);

    read (toChunk (old));

    ASSERT_EQ (state.migratedFrom, std::vector<int> { 1 });
    EXPECT_TRUE (static_cast<bool> (state.getValueTreeState().state["migrated"]));
    EXPECT_NEAR (get ("freq"), 3000.0f, 0.05f);
    EXPECT_FLOAT_EQ (state.getEditorScale(), 1.0f);

    // a newer chunk is taken as it is
    old.setProperty ("stateVersion", 7, nullptr);
    // Version 7 is above the manager's 2, so migrateState is not called again and the record stays
    // at one entry.
    read (toChunk (old));
    EXPECT_EQ (state.migratedFrom.size(), 1u);
}

// String forms of nan and inf and a real infinity are all rejected: freq keeps its default 6000,
// gain returns from -10 to its default -30, and the scale falls back to 1.
TEST_F (StateManagerTest, NonFiniteValuesNeverReachParameters)
{
    set ("gain", -10.0f);
    juce::ValueTree tree ("PARAMS");
    tree.setProperty ("stateVersion", 2, nullptr);
    tree.setProperty ("editorScale", "inf", nullptr);
    tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "freq", nullptr).setProperty ("value", "nan", nullptr), nullptr);
    tree.appendChild (juce::ValueTree ("PARAM").setProperty ("id", "gain", nullptr).setProperty ("value", std::numeric_limits<double>::infinity(), nullptr), nullptr);

    read (toChunk (tree));

    EXPECT_FLOAT_EQ (get ("freq"), 6000.0f);
    EXPECT_FLOAT_EQ (get ("gain"), -30.0f);
    EXPECT_FLOAT_EQ (state.getEditorScale(), 1.0f);
}

// Slot 5 clamps to 1 and slot -3 to 0, so the two stores land in separate slots, and an active
// slot of 9 clamps to 1.
TEST_F (StateManagerTest, SnapshotSlotsAreClamped)
{
    set ("freq", 8000.0f);
    state.storeSnapshot (5);
    set ("freq", 3000.0f);
    state.storeSnapshot (-3);

    ASSERT_TRUE (state.getSnapshot (1).isValid());
    ASSERT_TRUE (state.getSnapshot (0).isValid());
    // A snapshot keeps one child per parameter with id and value properties, as a chunk does.
    auto valueIn = [] (const juce::ValueTree& t) {
        return static_cast<float> (t.getChildWithProperty ("id", "freq")["value"]);
    };
    EXPECT_NEAR (valueIn (state.getSnapshot (1)), 8000.0f, 0.05f);
    EXPECT_NEAR (valueIn (state.getSnapshot (0)), 3000.0f, 0.05f);

    state.setActiveSnapshot (9);
    EXPECT_EQ (state.getActiveSnapshot(), 1);
}

// Any unknown id returns the same fallback, with id __missing__ and name Missing, while known ids
// return the value tree state's own parameter; the processor still lists 3 parameters, so the
// fallback is not among them.
TEST_F (StateManagerTest, MissingIdsShareOneFallback)
{
    auto* a = state.getParameter ("delta");
    auto* b = state.getParameter ("nothing");
    ASSERT_NE (a, nullptr);
    EXPECT_EQ (a, b);
    EXPECT_EQ (a->getParameterID(), "__missing__");
    EXPECT_EQ (a->getName (100), "Missing");
    EXPECT_EQ (state.getParameter ("freq"), state.getValueTreeState().getParameter ("freq"));
    EXPECT_EQ (processor.getParameters().size(), 3);
}

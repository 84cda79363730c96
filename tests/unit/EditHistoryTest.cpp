/*
 * Checks which parameter changes reach the processor's undo history: host automation and state
 * saves never do, user edits bracketed by beginUserEdit and endUserEdit or wrapped in
 * recordUserEdit become steps, and a state load from another thread empties the history. The
 * fixture moves parameters the way a plug-in wrapper or the editor would, and reads the history
 * through the state manager and its undo manager.
 */
#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

#include <thread>

using dara::plugins::zodaziz::Processor;

namespace
{
struct EditHistoryTest : testing::Test
{
    Processor processor;
    dara::core::StateManager& state = processor.getStateManager();

    // The pointer is dereferenced unchecked, so every id a test passes must name an existing
    // parameter.
    juce::RangedAudioParameter& parameter (const char* id) { return *state.getValueTreeState().getParameter (id); }

    // What the VST3 wrapper does with a value of the host's automation.
    void automate (const char* id, float normalised)
    {
        auto& p = parameter (id);
        // A value set and announced with no user edit around it, and no gesture, which is how
        // automation from the host arrives.
        p.setValue (normalised);
        p.sendValueChangedMessageToListeners (normalised);
    }

    void userSets (const char* id, float normalised)
    {
        auto& p = parameter (id);
        // The state manager is told which parameter is about to move before the change, and the
        // edit closes after it.
        state.beginUserEdit (p);
        p.setValueNotifyingHost (normalised);
        state.endUserEdit();
    }

    juce::MemoryBlock hostSaves()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    bool historyIsEmpty()
    {
        auto& undo = state.getUndoManager();
        // An open transaction with actions in it also counts as history, so a half-finished step
        // fails the check.
        return ! state.canUndo() && ! state.canRedo() && undo.getNumActionsInCurrentTransaction() == 0;
    }
};
} // namespace

TEST_F (EditHistoryTest, HostAutomationAndStateSavesNeverReachTheHistory)
{
    // Twenty thousand automation ticks with a state save every hundredth tick, at ticks 99, 199
    // and so on: two hundred saves in all.
    for (int tick = 0; tick < 20000; ++tick)
    {
        // The phase walks 0.00 to 0.99 and starts again, so both parameters keep moving.
        const auto phase = (float) (tick % 100) / 100.0f;
        automate ("freq", phase);
        automate ("threshold", 1.0f - phase);
        if (tick % 100 == 99)
            hostSaves();
    }

    EXPECT_TRUE (historyIsEmpty());
    EXPECT_FALSE (state.undo());
}

TEST_F (EditHistoryTest, AutomationBetweenUserEditsLeavesTheirStepsAlone)
{
    userSets ("range", 0.25f);
    for (int tick = 0; tick < 1000; ++tick)
        automate ("freq", (float) (tick % 10) / 10.0f);
    hostSaves();
    userSets ("range", 0.75f);

    ASSERT_TRUE (state.undo());
    EXPECT_FLOAT_EQ (parameter ("range").getValue(), 0.25f);
    ASSERT_TRUE (state.undo());
    // A second undo brings range back to its default: the two user edits are two steps, and the
    // thousand automation ticks and the save between them added none.
    EXPECT_FLOAT_EQ (parameter ("range").getValue(), parameter ("range").getDefaultValue());
    EXPECT_FALSE (state.canUndo());
    ASSERT_TRUE (state.redo());
    EXPECT_FLOAT_EQ (parameter ("range").getValue(), 0.25f);
}

TEST_F (EditHistoryTest, AnEditThatMovesNothingLeavesNoStep)
{
    state.beginUserEdit (parameter ("freq"));
    state.endUserEdit();
    // A recorded edit whose body changes nothing must leave no step either.
    state.recordUserEdit ([] {});
    EXPECT_TRUE (historyIsEmpty());
}

TEST_F (EditHistoryTest, NestedEditsMakeOneStep)
{
    // Both user edits inside one recording collapse into a single step, so one undo restores both
    // parameters and nothing is left to undo.
    state.recordUserEdit ([this]
    {
        userSets ("freq", 0.1f);
        userSets ("range", 0.9f);
    });

    ASSERT_TRUE (state.undo());
    EXPECT_FLOAT_EQ (parameter ("freq").getValue(), parameter ("freq").getDefaultValue());
    EXPECT_FLOAT_EQ (parameter ("range").getValue(), parameter ("range").getDefaultValue());
    EXPECT_FALSE (state.canUndo());
}

TEST_F (EditHistoryTest, AStateLoadOnAHostThreadClearsTheHistoryAndDropsAnEditItOvertook)
{
    userSets ("range", 0.25f);
    const auto saved = hostSaves();
    userSets ("range", 0.5f);

    auto& freq = parameter ("freq");
    // The drag is left open across the load, so the edit started before it must not be recorded
    // after it.
    state.beginUserEdit (freq); // a drag the load lands in the middle of
    freq.setValueNotifyingHost (0.3f);

    // The load runs on its own thread and is joined before any check, so the checks see its
    // finished result.
    std::thread hostThread ([&] { processor.setStateInformation (saved.getData(), (int) saved.getSize()); });
    hostThread.join();

    EXPECT_FALSE (state.canUndo()) << "the loaded project starts a history of its own";
    freq.setValueNotifyingHost (0.6f);
    // Closing the drag the load overtook adds no step, even though freq moved again to 0.6
    // meanwhile.
    state.endUserEdit();
    EXPECT_TRUE (historyIsEmpty());
    // Range comes back to 0.25 from the saved state, and a new user edit afterwards is undoable on
    // its own.
    EXPECT_FLOAT_EQ (parameter ("range").getValue(), 0.25f);

    userSets ("range", 1.0f);
    ASSERT_TRUE (state.undo());
    EXPECT_FLOAT_EQ (parameter ("range").getValue(), 0.25f);
}


// The header: the preset label and its marker, A/B compare, stepping, undo enablement, the
// layout at the base width and the settings menu.

#include <dara_HeaderBar.h>

#include "support/dara_EditorTestSupport.h"

#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

using dara::gui::HeaderBar;
using dara::plugins::zodaziz::Processor;

namespace
{
// Each test gets its own processor and header. Members are built in declaration order, so the
// scratch application data exists before the Processor, and the header is built after the
// processor and state it uses and destroyed before them.
class HeaderBarTest : public testing::Test
{
protected:
    // This runs after every member is built, so the header is laid out at the base size of 560 x
    // 56 before any test looks at it; the narrow-width test resizes it itself.
    HeaderBarTest() { header.setBounds (0, 0, 560, 56); }

    dara::test::ScratchApplicationData appData;
    Processor processor;
    // These are references into the processor, valid because processor is declared, and so built,
    // before them.
    dara::core::StateManager& state = processor.getStateManager();
    dara::core::PresetManager& presets = processor.getPresetManager();
    HeaderBar header { processor, dara::gui::makeTheme (juce::Colour (0xFF0F7F8C)) };

    // Finds a child button by its component name; a missing one fails the test with the name in
    // its message.
    juce::Button& button (const char* name)
    {
        auto* b = dara::test::findNamed<juce::Button> (header, name);
        EXPECT_NE (b, nullptr) << name;
        return *b;
    }

    // Calls the handler the header put on the button directly, with no mouse event, so only the
    // header's reaction runs.
    void click (const char* name) { button (name).onClick(); }

    // The header's text follows the state only when refreshState runs, so each read refreshes once
    // first and shows everything done before the call.
    juce::String label()
    {
        header.refreshState(); // one look
        return button ("preset").getButtonText();
    }

    // Parameters are looked up by id and read and written in their normalised 0..1 form; set goes
    // through setValueNotifyingHost as a host would, outside any user edit.
    juce::RangedAudioParameter& parameter (const char* id) { return *state.getValueTreeState().getParameter (id); }
    float value (const char* id) { return parameter (id).getValue(); }
    void set (const char* id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }

    // An undoable edit, as a knob gesture leaves one.
    void recordUndoStep()
    {
        // Flipping between 0.1 and 0.9 means the value always moves, whatever it was (0.3 becomes
        // 0.9, 0.9 becomes 0.1); begin and end bracket the change as one user edit.
        auto& range = parameter ("range");
        state.beginUserEdit (range);
        range.setValueNotifyingHost (range.getValue() > 0.5f ? 0.1f : 0.9f);
        state.endUserEdit();
    }
};
} // namespace

// Before anything is loaded the label reads "default", all lower case, while loading the factory
// preset "Default" shows that name. Any parameter moved off the loaded preset, bypass included,
// appends " *".
TEST_F (HeaderBarTest, PresetLabelNamesThePresetAndMarksChanges)
{
    EXPECT_EQ (label(), "default");
    set ("freq", value ("freq") + 0.01f);
    EXPECT_EQ (label(), "default *");

    ASSERT_TRUE (presets.loadPreset ("Vocals - Female Soft"));
    EXPECT_EQ (label(), "Vocals - Female Soft");
    set ("threshold", value ("threshold") + 0.01f);
    EXPECT_EQ (label(), "Vocals - Female Soft *");

    ASSERT_TRUE (presets.loadPreset ("Default"));
    EXPECT_EQ (label(), "Default");
    set ("bypass", 1.0f);
    EXPECT_EQ (label(), "Default *") << "bypass counts for the marker";
}

// The callback is called by hand with the preset manager as source, as its broadcast would be, and
// the text is read without refreshState, so the callback alone must update the label.
TEST_F (HeaderBarTest, PresetManagerBroadcastsRefreshTheLabelWithoutWaitingForThePoll)
{
    ASSERT_TRUE (presets.loadPreset ("Vocals - Female Soft"));
    header.changeListenerCallback (&presets);
    EXPECT_EQ (button ("preset").getButtonText(), "Vocals - Female Soft");
}

// From Default, "<" wraps to the last factory name, ">" from there comes back to Default, and one
// more ">" reaches index 1, so Default sits first in the factory list.
TEST_F (HeaderBarTest, StepsPresetsAndWrapsFromTheFirstToTheLast)
{
    ASSERT_TRUE (presets.loadPreset ("Default"));
    click ("<");
    EXPECT_EQ (presets.getCurrentPresetName(), presets.getFactoryPresetNames()[presets.getFactoryPresetNames().size() - 1]);
    click (">");
    EXPECT_EQ (presets.getCurrentPresetName(), "Default");
    click (">");
    EXPECT_EQ (presets.getCurrentPresetName(), presets.getFactoryPresetNames()[1]);
}

TEST_F (HeaderBarTest, CompareSlotsStoreTheSlotLeftAndRestoreTheOther)
{
    auto& a = button ("a");
    auto& b = button ("b");
    EXPECT_TRUE (a.getToggleState());
    EXPECT_FALSE (b.getToggleState());

    set ("freq", 0.2f);
    const auto inA = value ("freq");
    recordUndoStep();
    click ("a");
    EXPECT_EQ (value ("freq"), inA);
    EXPECT_TRUE (state.canUndo()) << "clicking the active slot changes nothing";

    // The first switch to B keeps the values (B holds nothing yet) and the undo history.
    click ("b");
    EXPECT_FALSE (a.getToggleState());
    EXPECT_TRUE (b.getToggleState());
    EXPECT_EQ (value ("freq"), inA);
    EXPECT_TRUE (state.canUndo());

    set ("freq", 0.7f);
    const auto inB = value ("freq");
    recordUndoStep();
    // Leaving B stores its values in slot B and brings back A's values.
    click ("a");
    EXPECT_TRUE (a.getToggleState());
    EXPECT_NEAR (value ("freq"), inA, 1.0e-6f);

    // Restoring a stored slot is one step of the history, after the edit made in B.
    ASSERT_TRUE (state.undo());
    EXPECT_NEAR (value ("freq"), inB, 1.0e-6f);
    // Redo puts A's restored values back, so the next switch stores them in A and restores inB;
    // the active snapshot index 1 is slot B, with A as 0.
    ASSERT_TRUE (state.redo());

    click ("b");
    EXPECT_NEAR (value ("freq"), inB, 1.0e-6f);
    EXPECT_EQ (state.getActiveSnapshot(), 1);
}

// The enabled state of undo and redo changes only when refreshState runs, so each check follows
// one.
TEST_F (HeaderBarTest, UndoAndRedoFollowTheHistory)
{
    header.refreshState();
    EXPECT_FALSE (button ("undo").isEnabled());
    EXPECT_FALSE (button ("redo").isEnabled());

    recordUndoStep();
    header.refreshState();
    EXPECT_TRUE (button ("undo").isEnabled());

    click ("undo");
    header.refreshState();
    EXPECT_FALSE (button ("undo").isEnabled());
    EXPECT_TRUE (button ("redo").isEnabled());
}

// At 560 px, a and b are 22 px wide with a 2-px gap, undo starts 8 px after b, redo touches undo,
// help starts 8 px after redo, and settings starts 3 px after help and ends at 548, 12 px from the
// edge. The 26-px compare buttons sit at y 15 and the 28-px ones at y 14, centred in the 56-px
// height.
TEST_F (HeaderBarTest, LaysOutTheRightBlockAtTheBaseWidth)
{
    EXPECT_EQ (button ("a").getBounds(), juce::Rectangle<int> (383, 15, 22, 26));
    EXPECT_EQ (button ("b").getBounds(), juce::Rectangle<int> (407, 15, 22, 26));
    EXPECT_EQ (button ("undo").getBounds(), juce::Rectangle<int> (437, 14, 22, 28));
    EXPECT_EQ (button ("redo").getBounds(), juce::Rectangle<int> (459, 14, 22, 28));
    EXPECT_EQ (button ("help").getBounds(), juce::Rectangle<int> (489, 14, 28, 28));
    EXPECT_EQ (button ("settings").getBounds(), juce::Rectangle<int> (520, 14, 28, 28));

    // The preset name sits 3 px from each arrow.
    const auto prev = button ("<").getBounds(), next = button (">").getBounds(), name = button ("preset").getBounds();
    EXPECT_EQ (name.getX(), prev.getRight() + 3);
    EXPECT_EQ (next.getX(), name.getRight() + 3);
    // The arrows and the name end before the compare buttons begin.
    EXPECT_LE (next.getRight(), button ("a").getX());
}

TEST_F (HeaderBarTest, NarrowHeaderKeepsEveryButtonInside)
{
    // At each width every child is either collapsed to zero width or lies wholly between 0 and the
    // width; at 0 that leaves only collapsed children.
    for (const auto width : { 300, 120, 0 })
    {
        header.setSize (width, 56);
        for (auto* child : header.getChildren())
            EXPECT_TRUE (child->getWidth() == 0 || (child->getX() >= 0 && child->getRight() <= width))
                << width << " " << child->getName() << " " << child->getBounds().toString();
    }
}

TEST_F (HeaderBarTest, SettingsMenuListsVersionLatencyAndSizes)
{
    float chosen = 0.0f;
    header.onScaleSelected = [&] (float s) { chosen = s; };

    juce::StringArray texts;
    juce::Array<bool> enabled;
    const auto menu = header.createSettingsMenu();
    // Separators are listed as "---" and section headers in brackets. An item counts as enabled
    // only if it is enabled and not ticked, so no size may be ticked here. The 150 % item's action
    // runs during the walk and must reach onScaleSelected with 1.5.
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        const auto& item = items.getItem();
        texts.add (item.isSeparator ? "---" : item.isSectionHeader ? "[" + item.text + "]" : item.text);
        enabled.add (item.isEnabled && ! item.isTicked);
        if (item.text == "size 150 %")
            item.action();
    }

    EXPECT_EQ (texts.joinIntoString ("|"),
               "[Zodaziz  v1.0.0]|latency: 0 smp|---|size 100 %|size 125 %|size 150 %|size 200 %");
    EXPECT_FALSE (enabled[1]) << "latency is information only";
    // Indices 3 to 6 are the four sizes, after the header, the latency line and the separator.
    for (int i = 3; i < 7; ++i)
        EXPECT_TRUE (enabled[i]) << texts[i];
    EXPECT_FLOAT_EQ (chosen, 1.5f);
}

// Clicks made before the callbacks are set must do nothing and must not be held back: once the
// callbacks are set, each click counts exactly once.
TEST_F (HeaderBarTest, CallbacksLeftUnsetDoNothing)
{
    click ("preset");
    click ("help");
    int presetsClicks = 0, helpClicks = 0;
    header.onPresetsClicked = [&] { ++presetsClicks; };
    header.onHelpClicked = [&] { ++helpClicks; };
    click ("preset");
    click ("help");
    EXPECT_EQ (presetsClicks, 1);
    EXPECT_EQ (helpClicks, 1);
}

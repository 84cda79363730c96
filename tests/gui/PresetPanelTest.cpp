// The preset panel: what the list shows, loading on a click, saving a typed name, deleting
// the selected row, and re-reading the folder whenever it opens.

#include <dara_PresetPanel.h>

#include "support/dara_EditorTestSupport.h"

#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

using dara::gui::PresetPanel;
using dara::plugins::zodaziz::Processor;

namespace
{
class PresetPanelTest : public testing::Test
{
protected:
    PresetPanelTest()
    {
        panel.setBounds (135, 62, 290, 260);
        panel.setVisible (true);
    }

    dara::test::ScratchApplicationData appData;
    Processor processor;
    dara::core::PresetManager& presets = processor.getPresetManager();
    PresetPanel panel { presets, dara::gui::makeTheme (juce::Colour (0xFF0F7F8C)) };

    juce::ListBox& list() { return *dara::test::findChild<juce::ListBox> (panel); }
    juce::TextEditor& nameField() { return *dara::test::findChild<juce::TextEditor> (panel); }

    juce::String presetsShownAt (int row) { return panel.getRowName (row); }

    void save (const juce::String& typed)
    {
        nameField().setText (typed, false);
        dara::test::findNamed<juce::TextButton> (panel, "Save")->onClick();
    }

    void deleteSelected() { dara::test::findNamed<juce::TextButton> (panel, "Delete")->onClick(); }

    void clickRow (int row)
    {
        list().selectRow (row);
        panel.listBoxItemClicked (row, dara::test::mouseEventOn (list()));
    }
};
} // namespace

TEST_F (PresetPanelTest, WithoutUserPresetsListsExactlyTheFactoryPresets)
{
    EXPECT_EQ (panel.getNumRows(), 16);
    EXPECT_EQ (list().getModel(), &panel);
    for (int row = 0; row < 16; ++row)
        EXPECT_EQ (presetsShownAt (row), presets.getFactoryPresetNames()[row]);
    EXPECT_EQ (presetsShownAt (0), "Default");
    EXPECT_EQ (nameField().getTextToShowWhenEmpty(), "Preset-Name...");

    EXPECT_EQ (list().getBounds(), juce::Rectangle<int> (10, 10, 270, 204));
    EXPECT_EQ (nameField().getBounds(), juce::Rectangle<int> (10, 220, 138, 30));
    EXPECT_EQ (dara::test::findNamed<juce::TextButton> (panel, "Save")->getBounds(), juce::Rectangle<int> (154, 220, 60, 30));
    EXPECT_EQ (dara::test::findNamed<juce::TextButton> (panel, "Delete")->getBounds(), juce::Rectangle<int> (220, 220, 60, 30));
}

TEST_F (PresetPanelTest, SavesTheTrimmedNameAndShowsItAtOnce)
{
    save ("   ");
    EXPECT_EQ (panel.getNumRows(), 16) << "a blank name is not saved";
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());

    save ("  Take 10  ");
    save ("Take 2");
    EXPECT_EQ (presets.getUserPresetNames(), juce::StringArray ({ "Take 2", "Take 10" }));
    EXPECT_EQ (panel.getNumRows(), 18);
    EXPECT_EQ (presetsShownAt (16), "Take 2");
    EXPECT_EQ (presetsShownAt (17), "Take 10");
    EXPECT_EQ (nameField().getText(), "Take 2") << "the field keeps its text";
}

TEST_F (PresetPanelTest, ClickingARowLoadsItAndAsksToClose)
{
    int chosen = 0;
    panel.onPresetChosen = [&] { ++chosen; };

    clickRow (3);
    EXPECT_EQ (presets.getCurrentPresetName(), presets.getFactoryPresetNames()[3]);
    EXPECT_EQ (chosen, 1);

    panel.listBoxItemClicked (99, dara::test::mouseEventOn (list()));
    EXPECT_EQ (chosen, 1) << "a click past the rows does nothing";
}

TEST_F (PresetPanelTest, SavingUnderAFactoryNameIsRefusedWithAReason)
{
    save ("Default");
    EXPECT_EQ (panel.getNumRows(), 16) << "nothing written";
    EXPECT_EQ (panel.getNotice(), PresetPanel::factoryNameNotice);
    auto* notice = dara::test::findChild<juce::Label> (panel);
    ASSERT_NE (notice, nullptr);
    EXPECT_TRUE (notice->isVisible());
    EXPECT_FALSE (notice->getBounds().intersects (list().getBounds())) << "the notice hides no row";

    nameField().setText ("Default mine", false);
    nameField().onTextChange(); // as the field reports typing: the notice goes
    EXPECT_EQ (panel.getNotice(), "");
    save ("Default mine");
    EXPECT_EQ (panel.getNumRows(), 17);
    EXPECT_EQ (panel.getNotice(), "");
}

TEST_F (PresetPanelTest, DeleteActsOnTheSelectedRowIndex)
{
    deleteSelected();
    EXPECT_EQ (panel.getNumRows(), 16) << "nothing selected";

    save ("Alpha");
    save ("Beta");
    clickRow (0);
    deleteSelected();
    EXPECT_EQ (panel.getNumRows(), 18) << "factory presets are not deleted";

    list().selectRow (16);
    deleteSelected();
    EXPECT_EQ (presets.getUserPresetNames(), juce::StringArray ({ "Beta" }));

    // The selection is an index: after the re-read the same row holds the next name.
    EXPECT_EQ (list().getSelectedRow (0), 16);
    deleteSelected();
    EXPECT_TRUE (presets.getUserPresetNames().isEmpty());
}

TEST_F (PresetPanelTest, OpeningRereadsTheFolder)
{
    panel.setVisible (false);
    // Another instance saves while this panel is closed.
    ASSERT_TRUE (presets.savePreset ("From Elsewhere"));
    EXPECT_EQ (panel.getNumRows(), 16);

    panel.setVisible (true);
    EXPECT_EQ (panel.getNumRows(), 17);
    EXPECT_EQ (presetsShownAt (16), "From Elsewhere");
}

// A JUCE text field registers a global mouse listener, which makes the desktop look at the
// mouse ten times a second for as long as the field exists: a closed panel has none, and the
// name typed before closing is still there when it opens again.
TEST_F (PresetPanelTest, TheNameFieldExistsOnlyWhileThePanelIsOpenAndKeepsWhatWasTyped)
{
    nameField().setText ("Half Typed", false);
    panel.setVisible (false);
    EXPECT_EQ (dara::test::findChild<juce::TextEditor> (panel), nullptr);

    panel.setVisible (true);
    ASSERT_NE (dara::test::findChild<juce::TextEditor> (panel), nullptr);
    EXPECT_EQ (nameField().getText(), "Half Typed");
    EXPECT_EQ (nameField().getBounds(), juce::Rectangle<int> (10, 220, 138, 30));
    dara::test::findNamed<juce::TextButton> (panel, "Save")->onClick();
    EXPECT_TRUE (presets.getUserPresetNames().contains ("Half Typed"));
}

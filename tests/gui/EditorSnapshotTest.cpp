// Pictures of the whole editor frame at 100 % and 200 % (the window resized, as a host does
// it) with the preset panel open, bypassed, and refusing a factory preset's name; written to
// the build tree's "snapshots" folder to be looked at, and each held against the state just
// before it.

#include <dara_EditorShell.h>

#include "support/dara_EditorTestSupport.h"
#include "support/dara_Snapshot.h"

#include <zodaziz_Editor.h>
#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

#include <map>

using dara::plugins::zodaziz::Editor;
using dara::plugins::zodaziz::Processor;

namespace
{
struct EditorSnapshots : testing::Test
{
    dara::test::ScratchApplicationData appData;
    Processor processor;
    Editor editor { processor };

    static constexpr int percents[] { 100, 200 };

    juce::Image pictureAt (int percent)
    {
        editor.setSize (560 * percent / 100, 480 * percent / 100);
        return dara::test::paintToImage (editor);
    }

    // The editor as it opens, before a test changes it: the state every picture is held against.
    std::map<int, juce::Image> plain;

    void SetUp() override
    {
        for (const auto percent : percents)
            plain[percent] = pictureAt (percent);
    }

    // Writes the pictures, and checks each shows what the test changed: a picture the same as
    // `unlike` (the editor plain, or in the state just before) shows the wrong state.
    void shoot (const juce::String& name, const std::map<int, juce::Image>& unlike)
    {
        for (const auto percent : percents)
        {
            const auto image = pictureAt (percent);
            // The scaled root fills the whole window.
            EXPECT_EQ (dara::test::paintedArea (image), image.getBounds()) << name << " at " << percent << " %";
            // More than the few pixels a changed caption would be.
            EXPECT_GT (dara::test::differingPixels (image, unlike.at (percent)), 100 * percent / 100)
                << name << " at " << percent << " % looks like the state it must not show";
            EXPECT_TRUE (dara::test::writeSnapshot (image, name + "@" + juce::String (percent)).existsAsFile());
        }
    }

    std::map<int, juce::Image> picturesNow()
    {
        std::map<int, juce::Image> pictures;
        for (const auto percent : percents)
            pictures[percent] = pictureAt (percent);
        return pictures;
    }
};
} // namespace

// The plain editor is held to its reference pictures by PaintingReferenceTest; these are the
// states those pictures do not show.

TEST_F (EditorSnapshots, PresetPanelOpen)
{
    ASSERT_TRUE (processor.getPresetManager().savePreset ("My Voice"));
    ASSERT_TRUE (processor.getPresetManager().loadPreset ("Vocals - Female Soft"));
    dara::test::findChild<dara::gui::HeaderBar> (editor)->refreshState(); // the header's look
    const auto closed = picturesNow();
    dara::test::findNamed<juce::Button> (editor, "preset")->onClick();
    shoot ("editor-presets", closed);
}

TEST_F (EditorSnapshots, Bypassed)
{
    processor.getStateManager().getValueTreeState().getParameter ("bypass")->setValueNotifyingHost (1.0f);
    dara::gui::ParameterBinding::refreshAll(); // the controls' next look at their parameters
    ASSERT_TRUE (dara::test::findChild<dara::gui::EditorShell::Scrim> (editor)->isVisible());
    shoot ("editor-bypassed", plain);
}

TEST_F (EditorSnapshots, PresetPanelRefusingAFactoryName)
{
    dara::test::findNamed<juce::Button> (editor, "preset")->onClick();
    auto* panel = dara::test::findChild<dara::gui::PresetPanel> (editor);
    dara::test::findChild<juce::TextEditor> (*panel)->setText ("Default", false);
    const auto beforeSaving = picturesNow();
    dara::test::findNamed<juce::TextButton> (*panel, "Save")->onClick();
    ASSERT_EQ (panel->getNotice(), dara::gui::PresetPanel::factoryNameNotice);
    shoot ("editor-presets-refused", beforeSaving);
}

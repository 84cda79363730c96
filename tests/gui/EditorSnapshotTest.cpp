// Pictures of the whole editor frame at 100 % and 200 % (the window resized, as a host does
// it), plain, with the preset panel open, and bypassed; written to the build tree's
// "snapshots" folder to be looked at.

#include <dara_EditorShell.h>

#include "support/dara_EditorTestSupport.h"
#include "support/dara_Snapshot.h"

#include <zodaziz_Editor.h>
#include <zodaziz_Processor.h>

#include <gtest/gtest.h>

using dara::plugins::zodaziz::Editor;
using dara::plugins::zodaziz::Processor;

namespace
{
struct EditorSnapshots : testing::Test
{
    dara::test::ScratchApplicationData appData;
    Processor processor;
    Editor editor { processor };

    void shoot (const juce::String& name)
    {
        for (const auto percent : { 100, 200 })
        {
            editor.setSize (560 * percent / 100, 480 * percent / 100);
            const auto image = dara::test::paintToImage (editor);
            EXPECT_EQ (image.getWidth(), 560 * percent / 100);
            // The scaled root fills the window: its far corner shows the bottom bar, not nothing.
            EXPECT_EQ (image.getPixelAt (image.getWidth() - 40, image.getHeight() - 4).getAlpha(), 255) << name;
            EXPECT_TRUE (dara::test::writeSnapshot (image, name + "@" + juce::String (percent)).existsAsFile());
        }
    }
};
} // namespace

TEST_F (EditorSnapshots, Plain)
{
    shoot ("editor");
}

TEST_F (EditorSnapshots, PresetPanelOpen)
{
    ASSERT_TRUE (processor.getPresetManager().savePreset ("My Voice"));
    ASSERT_TRUE (processor.getPresetManager().loadPreset ("Vocals - Female Soft"));
    dara::test::findChild<dara::gui::HeaderBar> (editor)->refreshState(); // the header's look
    dara::test::findNamed<juce::Button> (editor, "preset")->onClick();
    shoot ("editor-presets");
}

TEST_F (EditorSnapshots, Bypassed)
{
    processor.getStateManager().getValueTreeState().getParameter ("bypass")->setValueNotifyingHost (1.0f);
    dara::gui::ParameterBinding::refreshAll(); // the controls' next look at their parameters
    ASSERT_TRUE (dara::test::findChild<dara::gui::EditorShell::Scrim> (editor)->isVisible());
    shoot ("editor-bypassed");
}

TEST_F (EditorSnapshots, PresetPanelRefusingAFactoryName)
{
    dara::test::findNamed<juce::Button> (editor, "preset")->onClick();
    auto* panel = dara::test::findChild<dara::gui::PresetPanel> (editor);
    dara::test::findChild<juce::TextEditor> (*panel)->setText ("Default", false);
    dara::test::findNamed<juce::TextButton> (*panel, "Save")->onClick();
    ASSERT_EQ (panel->getNotice(), dara::gui::PresetPanel::factoryNameNotice);
    shoot ("editor-presets-refused");
}

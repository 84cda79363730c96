// The editor frame: start scale from the scale file or the state, the file's format and
// timing, resize limits, the bypass scrim, the preset panel's closing rules, tooltips taken
// from a parent, and the editor's lines in the diagnostic log.

#include <dara_EditorShell.h>

#include "support/dara_EditorTestSupport.h"
#include "support/dara_FreshAccount.h"
#include "support/dara_MessageLoop.h"

#include <zodaziz_Editor.h>
#include <zodaziz_Processor.h>

#include <dara_Diagnostics.h>

#include <dara_Identity.h>

#include <gtest/gtest.h>

#include <memory>

using dara::gui::EditorShell;
using dara::plugins::zodaziz::Editor;
using dara::plugins::zodaziz::Processor;

namespace
{
// The shell with the derived editor's view of it: its content area.
struct ShellUnderTest : EditorShell
{
    // The shell is built with the de-esser's own accent colour. The using-declaration makes the
    // protected content area reachable from the tests.
    explicit ShellUnderTest (Processor& p) : EditorShell (p, juce::Colour (Editor::accentColour)) {}
    using EditorShell::content;
};

class EditorShellTest : public testing::Test
{
protected:
    // Members are initialised in declaration order, so appData exists before the processor and
    // before scaleFile reads appData.root.
    dara::test::ScratchApplicationData appData;
    Processor processor;
    const juce::File scaleFile = appData.root.getChildFile (dara::identity::applicationDataFolder).getChildFile (dara::identity::productName).getChildFile ("ui-scale.txt");

    void writeScaleFile (const juce::String& text)
    {
        // The folder may not exist yet under the scratch root. An ASSERT inside this helper ends
        // only the helper, not the calling test.
        scaleFile.getParentDirectory().createDirectory();
        ASSERT_TRUE (scaleFile.replaceWithText (text));
    }

    juce::RangedAudioParameter& parameter (const char* id)
    {
        // The id must name one of the processor's parameters; the result is dereferenced as it
        // comes back.
        return *processor.getStateManager().getValueTreeState().getParameter (id);
    }

    static juce::String readLog()
    {
        // The log path comes back as UTF-8 bytes, and the whole file is read on each call.
        return juce::File (juce::String::fromUTF8 (dara::Diagnostics::instance().getLogPath().c_str())).loadFileAsString();
    }
};
} // namespace

TEST_F (EditorShellTest, ScaleFileIsTheSharedOneUnderTheApplicationDataFolder)
{
    ShellUnderTest shell (processor);
    EXPECT_EQ (shell.scaleFile(), scaleFile);
}

TEST_F (EditorShellTest, StartSizeComesFromTheFileWhenUsableElseFromTheState)
{
    // The base size is 560 x 480, and scale = width / 560. The file is accepted roughly from 0.74
    // to 2.01 and clamped to 0.75 through 2.0. Anything outside that, or no number at all, falls
    // back to the state, which is clamped the same way: 3.0 gives 1120 and 0.1 gives 420.
    struct Case { const char* fileText; float stateScale; int width; int height; };
    const Case cases[] = {
        { nullptr, 1.0f, 560, 480 },    // a new instance
        { "1.5", 1.25f, 840, 720 },     // the file wins over the project
        { "0.74", 1.0f, 420, 360 },     // just below the sizes offered: clamped
        { "2.01", 1.0f, 1120, 960 },
        { "2.02", 1.25f, 700, 600 },    // out of range: the state's scale
        { "0.73", 1.25f, 700, 600 },
        { "big", 1.25f, 700, 600 },     // no number
        { "", 1.5f, 840, 720 },
        { nullptr, 3.0f, 1120, 960 },   // a state outside the sizes is clamped
        { nullptr, 0.1f, 420, 360 },
    };

    for (const auto& c : cases)
    {
        // Each shell writes the file when it is destroyed, so the previous iteration's file has to
        // go before the next case is set up.
        scaleFile.deleteFile();
        if (c.fileText != nullptr)
            writeScaleFile (c.fileText);
        processor.getStateManager().setEditorScale (c.stateScale);

        ShellUnderTest shell (processor);
        EXPECT_EQ (shell.getWidth(), c.width) << (c.fileText ? c.fileText : "no file") << " / " << c.stateScale;
        EXPECT_EQ (shell.getHeight(), c.height) << (c.fileText ? c.fileText : "no file") << " / " << c.stateScale;
        // Whichever source wins, the chosen scale is written back into the state.
        EXPECT_FLOAT_EQ (processor.getStateManager().getEditorScale(), (float) c.width / 560.0f);
    }
}

TEST_F (EditorShellTest, NewInstanceWritesTheScaleFileAfterTheDebounce)
{
    // The debounce waits on a timer, so without a message loop the file would never appear.
    DARA_SKIP_WITHOUT_MESSAGE_LOOP();

    ShellUnderTest shell (processor);
    EXPECT_FALSE (scaleFile.exists()) << "written before the debounce";

    // The debounce runs on a real timer: wait for it with a generous bound, not a fixed sleep.
    for (int i = 0; i < 250 && ! scaleFile.exists(); ++i)
        dara::test::runMessageLoop (20);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (scaleFile.loadFileAsData (bytes));
    // The exact bytes are checked: four decimals and nothing else.
    EXPECT_EQ (bytes.toString(), "1.0000"); // no byte-order mark, no line end
}

TEST_F (EditorShellTest, ClosingWritesTheLastSizeEvenBeforeTheDebounce)
{
    {
        ShellUnderTest shell (processor);
        // A resize sets the state at once: 700 / 560 = 1.25. The destructor then writes the file
        // without waiting for the debounce.
        shell.setSize (700, 600);
        EXPECT_FLOAT_EQ (processor.getStateManager().getEditorScale(), 1.25f);
    }

    juce::MemoryBlock bytes;
    ASSERT_TRUE (scaleFile.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), "1.2500");

    // A new shell reads 1.25 back from the file and opens at 700 px.
    ShellUnderTest reopened (processor);
    EXPECT_EQ (reopened.getWidth(), 700);
}

#if JUCE_LINUX
TEST (EditorShellFreshAccountTest, ClosingCreatesTheConfigFolderForTheScaleFile)
{
    // The fresh account has no home folder, so closing must create the whole config folder chain
    // before writing 840 / 560 = 1.5.
    dara::test::FreshAccount account;
    ASSERT_FALSE (account.home.exists());
    {
        Processor processor;
        ShellUnderTest shell (processor);
        shell.setSize (840, 720);
    }

    const auto file = account.config.getChildFile (dara::identity::applicationDataFolder).getChildFile (dara::identity::productName).getChildFile ("ui-scale.txt");
    EXPECT_EQ (file.loadFileAsString(), "1.5000") << file.getFullPathName();
}
#endif

TEST_F (EditorShellTest, SizeMenuResizesAndSetsTheStateAtOnce)
{
    ShellUnderTest shell (processor);
    auto* header = dara::test::findChild<dara::gui::HeaderBar> (shell);
    ASSERT_NE (header, nullptr);

    const auto menu = header->createSettingsMenu();
    // The menu entry is found by its label and its action is run directly, as a click on it would.
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
        if (items.getItem().text == "size 125 %")
            items.getItem().action();

    EXPECT_EQ (shell.getWidth(), 700);
    EXPECT_EQ (shell.getHeight(), 600);
    EXPECT_FLOAT_EQ (processor.getStateManager().getEditorScale(), 1.25f);

    // Only the root's transform changes; its children keep their base layout.
    auto* root = shell.getChildComponent (0);
    // The root is tagged with the daraRoot property. It keeps the 560 x 480 base layout, and only
    // its transform carries the 1.25 scale.
    EXPECT_TRUE ((bool) root->getProperties()["daraRoot"]);
    EXPECT_EQ (root->getBounds(), juce::Rectangle<int> (0, 0, 560, 480));
    EXPECT_EQ (header->getBounds(), juce::Rectangle<int> (0, 0, 560, 56));
    EXPECT_EQ (shell.content.getBounds(), juce::Rectangle<int> (0, 56, 560, 380));
    EXPECT_EQ (root->getTransform().mat00, 1.25f);
    EXPECT_EQ (root->getTransform().mat11, 1.25f);
}

TEST_F (EditorShellTest, DraggingKeepsTheAspectWithinTheLimits)
{
    ShellUnderTest shell (processor);
    auto* constrainer = shell.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 420);
    EXPECT_EQ (constrainer->getMinimumHeight(), 360);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1120);
    EXPECT_EQ (constrainer->getMaximumHeight(), 960);

    // The three requests are far too wide, thin and too tall, and close to the base aspect of 560
    // / 480 ≈ 1.167.
    for (const auto wanted : { juce::Rectangle<int> (0, 0, 2000, 500), juce::Rectangle<int> (0, 0, 100, 900),
                               juce::Rectangle<int> (0, 0, 800, 610) })
    {
        auto bounds = wanted;
        // The four flags mean the top and left edges stay put while the bottom and right are
        // stretched, as when dragging the corner grip.
        constrainer->checkBounds (bounds, shell.getBounds(), {}, false, false, true, true);
        EXPECT_NEAR ((double) bounds.getWidth() / bounds.getHeight(), 560.0 / 480.0, 0.01) << wanted.toString();
        EXPECT_TRUE (bounds.getWidth() >= 420 && bounds.getWidth() <= 1120) << bounds.toString();
        EXPECT_TRUE (bounds.getHeight() >= 360 && bounds.getHeight() <= 960) << bounds.toString();
    }

    // Our own grip sits on the editor, not in the scaled root, in its bottom-right corner.
    auto* corner = dara::test::findChild<EditorShell::Corner> (shell);
    ASSERT_NE (corner, nullptr);
    EXPECT_EQ (corner->getParentComponent(), &shell);
    // The grip is 16 px square and inset 2 px from each edge: 560 - 16 - 2 = 542 and 480 - 16 - 2
    // = 462.
    EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (542, 462, 16, 16));
}

TEST_F (EditorShellTest, ScrimFollowsBypassAndTakesNoClicks)
{
    // Bypass is set before the shell exists, so the scrim's first state must come from
    // construction, not from a later change.
    parameter ("bypass").setValueNotifyingHost (1.0f);
    ShellUnderTest shell (processor);
    auto* scrim = dara::test::findChild<EditorShell::Scrim> (shell);
    ASSERT_NE (scrim, nullptr);
    EXPECT_TRUE (scrim->isVisible()) << "opened while bypassed";

    parameter ("bypass").setValueNotifyingHost (0.0f);
    // The bindings are made to check the parameters now, so the test need not wait for their own
    // refresh.
    dara::gui::ParameterBinding::refreshAll(); // the next look at the parameters
    EXPECT_FALSE (scrim->isVisible());
    parameter ("bypass").setValueNotifyingHost (1.0f);
    dara::gui::ParameterBinding::refreshAll();
    EXPECT_TRUE (scrim->isVisible());

    bool selfClicks = true, childClicks = true;
    // The scrim takes no clicks itself or through children, so clicks pass to the controls beneath
    // it.
    scrim->getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);
    EXPECT_EQ (scrim->getBounds(), shell.content.getBounds());
}

TEST_F (EditorShellTest, PresetPanelClosesOnClicksOutsideItAndTheHeader)
{
    ShellUnderTest shell (processor);
    auto* panel = dara::test::findChild<dara::gui::PresetPanel> (shell);
    auto* presetName = dara::test::findNamed<juce::TextButton> (shell, "preset");
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (presetName, nullptr);
    EXPECT_FALSE (panel->isVisible());

    // A click on the preset name: the shell sees the press, the button acts on release.
    auto clickPresetName = [&]
    {
        // The press goes to the shell first and the button's action runs after, as with a real
        // press and release. If the shell's press handling also toggled the panel, the second
        // click would leave it open.
        shell.mouseDown (dara::test::mouseEventOn (*presetName));
        presetName->onClick();
    };

    clickPresetName();
    EXPECT_TRUE (panel->isVisible());
    clickPresetName();
    EXPECT_FALSE (panel->isVisible()) << "toggled twice by one click";

    clickPresetName();
    shell.mouseDown (dara::test::mouseEventOn (*panel));
    EXPECT_TRUE (panel->isVisible()) << "a click in the panel keeps it";
    // A press on one of the panel's children counts as inside too.
    shell.mouseDown (dara::test::mouseEventOn (*panel->getChildComponent (0)));
    EXPECT_TRUE (panel->isVisible());

    // A press in the content area, outside both the panel and the header, closes the panel.
    shell.mouseDown (dara::test::mouseEventOn (shell.content));
    EXPECT_FALSE (panel->isVisible());
}

TEST_F (EditorShellTest, HoverShowsTheParentsTooltipForAChildWithoutOne)
{
    ShellUnderTest shell (processor);
    juce::Component knob, innerSlider, plain;
    // Only the knob has a tooltip: innerSlider must take it from its parent, while plain has none
    // anywhere above it.
    knob.getProperties().set (dara::gui::tooltipProperty, "frequency: ab hier wird gedaempft");
    knob.addAndMakeVisible (innerSlider);
    shell.content.addAndMakeVisible (knob);
    shell.content.addAndMakeVisible (plain);

    auto* layer = dara::test::findChild<dara::gui::TooltipLayer> (shell);
    ASSERT_NE (layer, nullptr);

    shell.mouseEnter (dara::test::mouseEventOn (innerSlider));
    ASSERT_TRUE (layer->isWaiting());
    // Running the timer step by hand passes the show delay without waiting.
    layer->timerCallback(); // the show delay has passed
    EXPECT_EQ (layer->getShownText(), "frequency: ab hier wird gedaempft");
    EXPECT_TRUE (layer->isVisible());

    shell.mouseEnter (dara::test::mouseEventOn (plain));
    // Nothing above plain carries a tooltip, so this step hides the layer.
    layer->timerCallback(); // the hide delay has passed
    EXPECT_FALSE (layer->isVisible());
}

TEST_F (EditorShellTest, EditorsAreCountedInTheLogAndShareOneTypefaceBuild)
{
    // Only text written after this offset is checked, since the log may already hold lines from
    // earlier tests.
    const auto before = readLog().length();
    const auto open = dara::Diagnostics::instance().getEditorCount();
    using KeptTypefaces = juce::SharedResourcePointer<dara::gui::TypefaceCache>;
    using KeptShadows = juce::SharedResourcePointer<dara::gui::ShadowMaskCache>;
    // No editor has opened on this processor yet, so its shared typeface cache does not exist.
    ASSERT_EQ (processor.editorResources.find<KeptTypefaces>(), nullptr);

    {
        ShellUnderTest first (processor);
        ShellUnderTest second (processor);
        EXPECT_EQ (dara::Diagnostics::instance().getEditorCount(), open + 2);
    }
    EXPECT_EQ (dara::Diagnostics::instance().getEditorCount(), open);
    // Both shells are closed, but the caches remain in the processor's editorResources for the
    // next editor to reuse.
    EXPECT_NE (processor.editorResources.find<KeptTypefaces>(), nullptr);
    EXPECT_NE (processor.editorResources.find<KeptShadows>(), nullptr);
    {
        ShellUnderTest reopened (processor);
    }

    const auto written = readLog().substring (before);
    // "CLOSE" and "OPEN " have the same length, so both kinds of line line up in the log.
    const auto line = [] (const char* what, int count) { return juce::String (what) + " (now " + juce::String (count) + ")"; };
    EXPECT_TRUE (written.contains (line ("editor OPEN ", open + 1))) << written;
    EXPECT_TRUE (written.contains (line ("editor OPEN ", open + 2))) << written;
    EXPECT_TRUE (written.contains (line ("editor CLOSE", open + 1))) << written;
    EXPECT_TRUE (written.contains (line ("editor CLOSE", open))) << written;

    int builds = 0;
    for (const auto& l : juce::StringArray::fromLines (written))
        builds += l.contains ("typeface cache BUILD") ? 1 : 0;
    // Three editors were opened in all, yet the typeface cache is built exactly once.
    EXPECT_EQ (builds, 1);
}

TEST_F (EditorShellTest, TheDeEssersEditorIsTheFrame)
{
    // The returned editor is owned here. It must be the de-esser's Editor, at the 560 x 480 base
    // size.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<Editor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 560);
    EXPECT_EQ (editor->getHeight(), 480);
}

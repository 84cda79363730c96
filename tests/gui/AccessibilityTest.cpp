// What a screen reader and a keyboard meet in the de-esser's editor, on the real editor in a
// window of its own: the accessibility tree held to a table, every control driven through
// its accessibility actions, its value interface and key presses delivered to the window
// (host gestures and undo steps counted), the Tab order, the focus ring's picture, and meters
// that announce their values at a rate a listener can follow.

#include <dara_EditorShell.h>
#include <dara_Knob.h>
#include <dara_PresetPanel.h>
#include <zodaziz_Editor.h>
#include <zodaziz_Processor.h>

#include "support/dara_BareDisplay.h"
#include "support/dara_EditorTestSupport.h"
#include "support/dara_MessageLoop.h"

#include <dara_Identity.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <vector>

using namespace dara::gui;
using dara::plugins::zodaziz::Editor;
using dara::plugins::zodaziz::Processor;

namespace
{
#if JUCE_LINUX
// Before JUCE's initialiser in the test program's main opens the display.
const bool displayPrepared = [] { dara::test::createWindowManagerAtoms(); return true; }();
#endif

juce::String roleName (juce::AccessibilityRole role)
{
    using R = juce::AccessibilityRole;
    switch (role)
    {
        case R::button:       return "button";
        case R::toggleButton: return "toggle button";
        case R::radioButton:  return "radio button";
        case R::comboBox:     return "combo box";
        case R::slider:       return "slider";
        case R::staticText:   return "text";
        case R::editableText: return "editable text";
        case R::list:         return "list";
        case R::listItem:     return "list item";
        case R::group:        return "group";
        case R::window:       return "window";
        case R::scrollBar:    return "scroll bar";
        case R::ignored:      return "ignored";
        case R::unspecified:  return "unspecified";
        default:              return "other " + juce::String ((int) role);
    }
}

/** One node as a screen reader reads it. */
struct Node
{
    juce::String role, name, value, state, actions;
    bool interactive = false;

    juce::String row() const { return "| " + role + " | " + name + " | " + value + " | " + state + " | " + actions + " |"; }
};

Node read (juce::AccessibilityHandler& handler)
{
    Node node;
    node.role = roleName (handler.getRole());
    node.name = handler.getTitle();
    if (auto* value = handler.getValueInterface())
        node.value = value->getCurrentValueAsString() + (value->isReadOnly() ? " (read-only)" : "");

    const auto state = handler.getCurrentState();
    juce::StringArray flags;
    if (! handler.getComponent().isEnabled())
        flags.add ("disabled");
    if (state.isCheckable())
        flags.add (state.isChecked() ? "checked" : "not checked");
    if (state.isFocusable() && handler.getComponent().getWantsKeyboardFocus())
        flags.add ("focusable");
    node.state = flags.joinIntoString (", ");

    juce::StringArray actions;
    const auto& all = handler.getActions();
    const std::pair<juce::AccessibilityActionType, const char*> kinds[] = {
        { juce::AccessibilityActionType::press, "press" },
        { juce::AccessibilityActionType::toggle, "toggle" },
        { juce::AccessibilityActionType::showMenu, "showMenu" },
    };
    for (const auto& [type, name] : kinds)
        if (all.contains (type))
            actions.add (name);
    node.actions = actions.joinIntoString (", ");

    const auto* value = handler.getValueInterface();
    node.interactive = actions.size() > 0 || (value != nullptr && ! value->isReadOnly())
                    || handler.getComponent().getWantsKeyboardFocus();
    return node;
}

/** Every node below `handler` that a screen reader reads, depth first; containers without a
    role of their own are walked through. */
void walk (juce::AccessibilityHandler& handler, std::vector<Node>& nodes)
{
    for (auto* child : handler.getChildren())
    {
        const auto role = child->getRole();
        if (role != juce::AccessibilityRole::unspecified && role != juce::AccessibilityRole::ignored)
            nodes.push_back (read (*child));
        else
            EXPECT_FALSE (read (*child).interactive) << "an unnamed container takes input: " << child->getComponent().getName();
        walk (*child, nodes);
    }
}

struct Gestures : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
    int begins = 0, ends = 0;
};

struct AccessibleEditor : testing::Test
{
    dara::test::ScratchApplicationData appData;
    Processor processor;
    dara::core::StateManager& state = processor.getStateManager();
    Editor editor { processor };
    Gestures gestures;

    AccessibleEditor()
    {
        editor.setTopLeftPosition (40, 40);
        editor.addToDesktop (0);
        editor.setVisible (true);
        processor.addListener (&gestures);
        // What the host's window gets when the user clicks into it. The window takes the focus
        // once it is on the screen, and the system's word that it has it comes later still,
        // handing the focus to the window as a whole: the test starts once that came.
        for (int i = 0; i < 200 && juce::Component::getCurrentlyFocusedComponent() != &editor; ++i)
        {
            editor.grabKeyboardFocus();
            dara::test::runMessageLoop (10);
        }
       #if JUCE_LINUX
        dara::test::wakeWindow (editor.getWindowHandle());
       #endif
        dara::test::runMessageLoop (200);
    }

    ~AccessibleEditor() override
    {
        processor.removeListener (&gestures);
        editor.removeFromDesktop();
    }

    float value (const char* id) { return state.getValueTreeState().getParameter (id)->getValue(); }
    juce::RangedAudioParameter& parameter (const char* id) { return *state.getValueTreeState().getParameter (id); }

    /** A key as the window delivers it: down, the press, up. True when something took it. */
    bool press (const juce::KeyPress& key)
    {
        auto* peer = editor.getPeer();
        peer->handleKeyUpOrDown (true);
        const auto used = peer->handleKeyPress (key);
        peer->handleKeyUpOrDown (false);
        return used;
    }
    bool press (int code, juce::ModifierKeys mods = {}) { return press (juce::KeyPress (code, mods, 0)); }

    juce::String focusedName()
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        if (focused == nullptr)
            return "(nothing)";
        if (focused == &editor)
            return "(the editor)";
        auto* handler = focused->getAccessibilityHandler();
        return handler != nullptr ? handler->getTitle() : "(no handler)";
    }

    juce::AccessibilityHandler& named (const juce::String& name)
    {
        std::function<juce::AccessibilityHandler* (juce::AccessibilityHandler&)> find = [&] (juce::AccessibilityHandler& h)
            -> juce::AccessibilityHandler*
        {
            for (auto* child : h.getChildren())
            {
                if (child->getTitle() == name)
                    return child;
                if (auto* deeper = find (*child))
                    return deeper;
            }
            return nullptr;
        };
        auto* found = find (*editor.getAccessibilityHandler());
        if (found == nullptr)
            throw std::runtime_error (("no node named " + name).toStdString());
        return *found;
    }

    /** Undo steps the history holds; it holds the same ones afterwards. */
    int undoSteps()
    {
        int steps = 0;
        while (state.undo())
            ++steps;
        for (int i = 0; i < steps; ++i)
            state.redo();
        return steps;
    }

    void tabTo (const juce::String& name)
    {
        for (int i = 0; i < 30 && focusedName() != name; ++i)
            press (juce::KeyPress::tabKey);
        ASSERT_EQ (focusedName(), name);
        dara::test::runMessageLoop (30); // the news of the focus reaches the ring
    }
};
} // namespace

TEST_F (AccessibleEditor, EveryNodeReadsAsTheTableSaysAndNoInteractiveNodeIsUnnamed)
{
    auto* root = editor.getAccessibilityHandler();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTitle(), dara::identity::productName);

    std::vector<Node> nodes;
    walk (*root, nodes);

    std::printf ("\n| role | name | value | state | actions |\n|---|---|---|---|---|\n");
    for (const auto& node : nodes)
        std::printf ("%s\n", node.row().toRawUTF8());

    const std::vector<juce::String> expected {
        "| button | Previous preset |  | focusable | press |",
        "| combo box | Preset | Default (read-only) | focusable | press, showMenu |",
        "| button | Next preset |  | focusable | press |",
        "| radio button | Slot A | On (read-only) | checked, focusable | press, toggle |",
        "| radio button | Slot B | Off (read-only) | not checked, focusable | press, toggle |",
        "| button | Undo |  | disabled | press |",
        "| button | Redo |  | disabled | press |",
        "| button | Help |  | focusable | press |",
        "| button | Settings |  | focusable | press |",
        "| text | Gain reduction | 0.0 dB, max 0.0 dB (read-only) | focusable |  |",
        "| text | Input level | silence (read-only) | focusable |  |",
        "| text | Output level | silence (read-only) | focusable |  |",
        "| group | De-esser |  |  |  |",
        "| slider | Frequency | 6.0 kHz | focusable |  |",
        "| slider | Threshold | -30.0 dB | focusable |  |",
        "| slider | Range | 12.0 dB | focusable |  |",
        "| toggle button | Bypass | Off (read-only) | not checked, focusable | press, toggle |",
        "| toggle button | Listen | Off (read-only) | not checked, focusable | press, toggle |",
    };
    std::vector<juce::String> rows;
    for (const auto& node : nodes)
    {
        rows.push_back (node.row());
        if (node.interactive)
        {
            EXPECT_TRUE (node.name.isNotEmpty()) << "interactive and unnamed: " << node.row();
        }
    }
    EXPECT_EQ (rows, expected);

    // Help where the mouse has a tooltip.
    EXPECT_EQ (named ("Frequency").getHelp(), "Frequency: Split-Frequenz 2-12 kHz");
    EXPECT_EQ (named ("Listen").getHelp(), "Listen: nur das bearbeitete Hoehen-Band abhoeren");
    EXPECT_EQ (named ("Bypass").getHelp(), "bypass: plugin klanglos durchschleifen");
}

TEST_F (AccessibleEditor, TabWalksTheControlsInReadingOrderFromTheFirstTab)
{
    EXPECT_EQ (focusedName(), "(the editor)") << "the window's focus goes to no control until Tab";
    EXPECT_FALSE (editor.getFocusRing().isVisible());

    juce::StringArray order;
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_TRUE (press (juce::KeyPress::tabKey));
        order.add (focusedName());
    }
    std::printf ("\nTab order: %s\n", order.joinIntoString (", ").toRawUTF8());
    EXPECT_EQ (order.joinIntoString (", "),
               "Previous preset, Preset, Next preset, Slot A, Slot B, Help, Settings, Gain reduction, Input level, "
               "Output level, Frequency, Threshold, Range, Bypass, Listen, Previous preset")
        << "Undo and Redo are skipped while disabled; Tab wraps round";

    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (focusedName(), "Listen") << "Shift+Tab walks back";

    editor.grabKeyboardFocus();
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (focusedName(), "Listen") << "Shift+Tab from the window goes to the last control";

    // With an edit to take back, Undo joins the order after Slot B.
    parameter ("range").beginChangeGesture();
    state.beginUserEdit (parameter ("range"));
    parameter ("range").setValueNotifyingHost (0.9f);
    state.endUserEdit();
    parameter ("range").endChangeGesture();
    dynamic_cast<HeaderBar*> (dara::test::findChild<HeaderBar> (editor))->refreshState();
    editor.grabKeyboardFocus();
    for (int i = 0; i < 6; ++i)
        press (juce::KeyPress::tabKey);
    EXPECT_EQ (focusedName(), "Undo");
}

TEST_F (AccessibleEditor, KeysOnAKnobMoveItAndARunOfRepeatsIsOneGestureAndOneUndoStep)
{
    tabTo ("Threshold");
    const auto start = value ("threshold");

    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (press (juce::KeyPress::upKey));
    EXPECT_NEAR (value ("threshold"), start + 5 * Knob::fineKeyStep, 1.0e-4f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 0) << "the run is still open";

    dara::test::runMessageLoop (ParameterBinding::keyRunPauseMs + 300);
    EXPECT_EQ (gestures.ends, 1) << "the pause closed the run";
    EXPECT_EQ (undoSteps(), 1);

    // Each key of the map, on its own after a move of focus, which closes a run at once.
    struct Case { const char* what; int key; std::function<float (float)> expected; };
    const auto defaultValue = parameter ("threshold").getDefaultValue();
    const Case cases[] = {
        { "Page Up",   juce::KeyPress::pageUpKey,    [] (float v) { return v + Knob::coarseKeyStep; } },
        { "Page Down", juce::KeyPress::pageDownKey,  [] (float v) { return v - Knob::coarseKeyStep; } },
        { "Down",      juce::KeyPress::downKey,      [] (float v) { return v - Knob::fineKeyStep; } },
        { "Left",      juce::KeyPress::leftKey,      [] (float v) { return v - Knob::fineKeyStep; } },
        { "Right",     juce::KeyPress::rightKey,     [] (float v) { return v + Knob::fineKeyStep; } },
        { "End",       juce::KeyPress::endKey,       [] (float) { return 1.0f; } },
        { "Delete",    juce::KeyPress::deleteKey,    [=] (float) { return defaultValue; } },
        { "Home",      juce::KeyPress::homeKey,      [] (float) { return 0.0f; } },
        { "Backspace", juce::KeyPress::backspaceKey, [=] (float) { return defaultValue; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto steps = undoSteps();
        const auto before = value ("threshold");
        const auto begins = gestures.begins;
        EXPECT_TRUE (press (c.key));
        press (juce::KeyPress::tabKey); // to Range: the run ends
        EXPECT_NEAR (value ("threshold"), c.expected (before), 1.0e-4f);
        EXPECT_EQ (gestures.begins, begins + 1);
        EXPECT_EQ (gestures.ends, gestures.begins);
        EXPECT_EQ (undoSteps(), steps + 1); // (undoing and redoing tells the host too)
        press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    }

    // At the end of the travel a key changes nothing and tells the host nothing.
    press (juce::KeyPress::endKey);
    press (juce::KeyPress::tabKey);
    press (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier);
    const auto begins = gestures.begins;
    press (juce::KeyPress::upKey);
    EXPECT_EQ (gestures.begins, begins);

    // Keys the knob does not use go on to the host, its shortcuts included.
    const auto before = value ("threshold");
    EXPECT_FALSE (press (juce::KeyPress ('x')));
    EXPECT_FALSE (press (juce::KeyPress::spaceKey));
    EXPECT_FALSE (press (juce::KeyPress::upKey, juce::ModifierKeys::commandModifier));
    EXPECT_FALSE (press (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (value ("threshold"), before);
}

TEST_F (AccessibleEditor, ReturnOnAKnobTypesIntoItsChipAndTheValueInterfaceReadsTextAsTheChipDoes)
{
    tabTo ("Range");
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    auto* chip = dara::test::findChild<ValueChip> (*dynamic_cast<Knob*> (named ("Range").getComponent().getParentComponent()));
    ASSERT_NE (chip, nullptr);
    ASSERT_TRUE (chip->isEditing());
    EXPECT_TRUE (chip->getTextEditor()->hasKeyboardFocus (false));
    chip->getTextEditor()->setText ("18", false);
    press (juce::KeyPress::returnKey);
    dara::test::runMessageLoop (50); // the text field tells of Return by a message
    EXPECT_FLOAT_EQ (parameter ("range").convertFrom0to1 (value ("range")), 18.0f);
    EXPECT_EQ (focusedName(), "Range") << "the keys go back to the knob";
    EXPECT_EQ (undoSteps(), 1);

    struct Case { const char* knob; const char* text; const char* shown; int newSteps; };
    const Case cases[] = {
        { "Frequency", "8k",      "8.0 kHz",  1 },
        { "Frequency", "4500 Hz", "4.5 kHz",  1 },
        { "Frequency", "99 kHz",  "12.0 kHz", 1 }, // out of range clamps, as in the chip
        { "Threshold", "-12",     "-12.0 dB", 1 },
        { "Threshold", "-100 dB", "-60.0 dB", 1 },
        { "Threshold", "loud",    "-60.0 dB", 0 }, // no number: nothing changes
        { "Range",     "",        "18.0 dB",  0 },
        { "Range",     "nan",     "18.0 dB",  0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.knob) + " <- '" + c.text + "'");
        auto* valueInterface = named (c.knob).getValueInterface();
        ASSERT_NE (valueInterface, nullptr);
        const auto steps = undoSteps();
        const auto begins = gestures.begins;
        valueInterface->setValueAsString (c.text);
        EXPECT_EQ (valueInterface->getCurrentValueAsString(), juce::String (c.shown));
        EXPECT_EQ (gestures.begins, begins + c.newSteps);
        EXPECT_EQ (gestures.ends, gestures.begins);
        EXPECT_EQ (undoSteps(), steps + c.newSteps);
    }

    // The numeric side of the same interface, with its range.
    auto* frequency = named ("Frequency").getValueInterface();
    EXPECT_EQ (frequency->getRange().getMinimumValue(), 2000.0);
    EXPECT_EQ (frequency->getRange().getMaximumValue(), 12000.0);
    frequency->setValue (3000.0);
    EXPECT_EQ (frequency->getCurrentValueAsString(), "3.0 kHz");

    // The chip under the mouse reads typed text the same way.
    chip->beginTextEntry();
    chip->getTextEditor()->setText ("many", false);
    chip->textEditorReturnKeyPressed (*chip->getTextEditor());
    EXPECT_FLOAT_EQ (parameter ("range").convertFrom0to1 (value ("range")), 18.0f);
}

TEST_F (AccessibleEditor, SwitchesAndButtonsAnswerSpaceReturnAndTheirActions)
{
    struct Case { const char* name; const char* parameterID; std::function<void (AccessibleEditor&)> press; };
    const Case cases[] = {
        { "Listen", "listen", [] (AccessibleEditor& e) { e.tabTo ("Listen"); e.press (juce::KeyPress::spaceKey); } },
        { "Listen", "listen", [] (AccessibleEditor& e) { e.tabTo ("Listen"); e.press (juce::KeyPress::returnKey); } },
        { "Listen", "listen", [] (AccessibleEditor& e) { e.named ("Listen").getActions().invoke (juce::AccessibilityActionType::toggle); } },
        { "Bypass", "bypass", [] (AccessibleEditor& e) { e.tabTo ("Bypass"); e.press (juce::KeyPress::spaceKey); } },
        { "Bypass", "bypass", [] (AccessibleEditor& e) { e.tabTo ("Bypass"); e.press (juce::KeyPress::returnKey); } },
        { "Bypass", "bypass", [] (AccessibleEditor& e) { e.named ("Bypass").getActions().invoke (juce::AccessibilityActionType::press); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = value (c.parameterID);
        const auto steps = undoSteps();
        const auto begins = gestures.begins;
        c.press (*this);
        dara::test::runMessageLoop (100); // a press is delivered as a click message
        EXPECT_EQ (value (c.parameterID), before > 0.5f ? 0.0f : 1.0f);
        EXPECT_EQ (gestures.begins, begins + 1);
        EXPECT_EQ (gestures.ends, gestures.begins);
        EXPECT_EQ (undoSteps(), steps + 1);
        EXPECT_EQ (named (c.name).getCurrentState().isChecked(), value (c.parameterID) > 0.5f) << "it says on or off";
    }

    // Space on a header button presses it: B becomes the active slot and says so.
    tabTo ("Slot B");
    press (juce::KeyPress::spaceKey);
    dara::test::runMessageLoop (100);
    EXPECT_EQ (state.getActiveSnapshot(), 1);
    EXPECT_TRUE (named ("Slot B").getCurrentState().isChecked());
    EXPECT_FALSE (named ("Slot A").getCurrentState().isChecked());
}

TEST_F (AccessibleEditor, ThePresetListOpensFromItsSelectorMovesWithArrowsLoadsWithReturnAndClosesWithEscape)
{
    auto& panel = *dara::test::findChild<PresetPanel> (editor);
    tabTo ("Preset");
    press (juce::KeyPress::returnKey);
    dara::test::runMessageLoop (100);
    ASSERT_TRUE (panel.isVisible());
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (dynamic_cast<juce::ListBox*> (focused), nullptr) << "the list takes the keys";

    // Rows are named after their presets.
    auto* list = focused->getAccessibilityHandler();
    ASSERT_NE (list, nullptr);
    const auto rows = list->getChildren();
    ASSERT_FALSE (rows.empty());
    EXPECT_TRUE (rows.front()->getTitle().endsWith (", factory preset")) << rows.front()->getTitle();
    EXPECT_EQ (rows.front()->getTitle(), panel.getRowName (0) + ", factory preset");

    press (juce::KeyPress::escapeKey);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (focusedName(), "Preset");
    EXPECT_EQ (undoSteps(), 0) << "Escape loads nothing";

    press (juce::KeyPress::spaceKey);
    dara::test::runMessageLoop (100);
    ASSERT_TRUE (panel.isVisible());
    press (juce::KeyPress::downKey);
    press (juce::KeyPress::downKey);
    const auto chosen = panel.getRowName (2);
    const auto begins = gestures.begins;
    press (juce::KeyPress::returnKey);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_EQ (processor.getPresetManager().getCurrentPresetName(), chosen);
    EXPECT_GT (gestures.begins, begins);
    EXPECT_EQ (undoSteps(), 1);
    EXPECT_EQ (focusedName(), "Preset");
    dara::test::runMessageLoop (100); // the preset manager's news
    EXPECT_EQ (named ("Preset").getValueInterface()->getCurrentValueAsString(), chosen);
}

TEST_F (AccessibleEditor, MetersAnnounceTheirValuesAtAHumanRate)
{
    auto& levels = processor.getInputLevels();
    auto& meter = *dynamic_cast<LevelMeter*> (&named ("Input level").getComponent());
    const auto before = meter.getAnnouncedLevel().getAnnouncements();

    // Music for two seconds: the meter looks 25 times a second and its level keeps moving.
    const auto start = juce::Time::getMillisecondCounter();
    juce::Random random (3);
    while (juce::Time::getMillisecondCounter() - start < 2000)
    {
        for (auto& peak : levels.peak)
            peak.store (0.05f + 0.9f * random.nextFloat());
        dara::test::runMessageLoop (10);
    }
    const auto announced = meter.getAnnouncedLevel().getAnnouncements() - before;
    EXPECT_GE (announced, 1);
    EXPECT_LE (announced, 2000 / AnnouncedValue::announceIntervalMs + 1);
    EXPECT_TRUE (meter.getSpokenLevel().endsWith (" dB")) << meter.getSpokenLevel();
}

TEST_F (AccessibleEditor, TheFocusRingShowsOnKnobAndBypassFromTheKeyboardAndHidesForTheMouse)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    folder.createDirectory();
    const auto accent = juce::Colour (Editor::accentColour);
    const auto& ring = editor.getFocusRing();

    const auto countAccent = [&] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y) == accent ? 1 : 0;
        return n;
    };

    for (const auto* name : { "Frequency", "Bypass" })
    {
        SCOPED_TRACE (name);
        tabTo (name);
        ASSERT_TRUE (ring.isVisible());
        const auto ringArea = editor.getLocalArea (&ring, ring.getLocalBounds());
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        EXPECT_GT (countAccent (image, ringArea), 40) << "the ring is drawn in the accent";

        juce::FileOutputStream out (folder.getChildFile (juce::String ("focus-ring-") + name + ".png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // A click hides it (the mouse is in use), a key brings it back.
    auto& bypass = named ("Bypass").getComponent();
    editor.mouseDown (dara::test::mouseEventOn (bypass));
    EXPECT_FALSE (ring.isVisible());
    press (juce::KeyPress::tabKey);
    dara::test::runMessageLoop (30);
    EXPECT_TRUE (ring.isVisible());
    EXPECT_EQ (focusedName(), "Listen");
}

#if JUCE_WINDOWS
// What UI Automation shows a screen reader in another process. Wine 8 lacks the client
// (CUIAutomation is not registered and its library's class factory is a stub): the probe then
// says which call failed with which HRESULT, reads the window's own node through the flat
// calls (which must carry the editor's name), and the walk is skipped with that finding. On
// a Windows that has the client, the names and values must be the in-process walk's.
TEST_F (AccessibleEditor, UiAutomationFromAnotherProcessReadsTheSameNamesAndValues)
{
    const auto probe = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("dara_uia_probe.exe");
    ASSERT_TRUE (probe.existsAsFile()) << probe.getFullPathName();

    juce::ChildProcess child;
    const auto handle = juce::String ((juce::uint64) (juce::pointer_sized_uint) editor.getWindowHandle());
    ASSERT_TRUE (child.start (juce::StringArray { probe.getFullPathName(), handle }));

    // The editor answers the client's questions on its message thread: keep it running. A
    // client call that never returns is a finding too: what came before it is kept.
    const auto end = juce::Time::getMillisecondCounter() + 20000;
    while (child.isRunning() && juce::Time::getMillisecondCounter() < end)
        dara::test::runMessageLoop (20);
    const bool finished = ! child.isRunning();
    if (! finished)
        child.kill();
    auto output = child.readAllProcessOutput();
    if (! finished)
        output << "(the client's last call had not returned after 20 s)\n";
    std::printf ("\nUI Automation from another process:\n%s\n", output.toRawUTF8());
    RecordProperty ("uiAutomation", output.toStdString());

    if (! output.contains ("ELEMENT "))
    {
        if (output.contains ("FLAT "))
            EXPECT_TRUE (output.contains ("FLAT 30005 Zodaziz")) << "the window's node is the editor's, named";
        GTEST_SKIP() << "this system's UI Automation client cannot walk the editor: " << output;
    }

    for (const auto* line : { "|Frequency|", "|Threshold|", "|Range|", "|Listen|", "|Bypass|", "|Slot A|", "|Undo|" })
        EXPECT_TRUE (output.contains (line)) << line;
    EXPECT_TRUE (output.contains ("|6.0 kHz")) << "Frequency's value as its chip shows it";
}
#endif

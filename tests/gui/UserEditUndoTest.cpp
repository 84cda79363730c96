// The undo history of the de-esser's editor: every kind of edit the user makes there is one
// step, which one Undo takes back entirely and Redo brings back; what the host does never
// becomes a step.

#include <dara_HeaderBar.h>
#include <dara_PresetPanel.h>
#include <zodaziz_Editor.h>
#include <zodaziz_Processor.h>

#include "support/dara_EditorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

using namespace dara::gui;
using dara::plugins::zodaziz::Editor;
using dara::plugins::zodaziz::Processor;

namespace
{
// A fresh instance per edit kind starts with an empty undo history. Members are built in
// declaration order, so the scratch application data exists before the processor, and the editor
// and the state reference are made from the processor once it is built.
struct EditorUnderTest
{
    dara::test::ScratchApplicationData appData;
    Processor processor;
    Editor editor { processor };
    dara::core::StateManager& state = processor.getStateManager();

    juce::RangedAudioParameter& parameter (const char* id) { return *state.getValueTreeState().getParameter (id); }
    // The host moves a parameter: no undo step of the user's.
    void hostSets (const char* id, float normalised) { parameter (id).setValueNotifyingHost (normalised); }

    // Snapshots every parameter's normalised value under its ID. Each parameter must be a
    // RangedAudioParameter, because the cast's result is used without a null test.
    std::map<juce::String, float> values()
    {
        std::map<juce::String, float> all;
        for (auto* p : processor.getParameters())
            all[dynamic_cast<juce::RangedAudioParameter*> (p)->paramID] = p->getValue();
        return all;
    }

    // Collects the knobs among the children of the first knob's parent, in child order, so index 1
    // is the second knob there; at() throws std::out_of_range for an index past the last one.
    Knob& knob (int index)
    {
        std::vector<Knob*> found;
        for (auto* child : dara::test::findChild<Knob> (editor)->getParentComponent()->getChildren())
            if (auto* k = dynamic_cast<Knob*> (child))
                found.push_back (k);
        return *found.at ((size_t) index);
    }

    ValueChip& chip (int knobIndex) { return *dara::test::findChild<ValueChip> (knob (knobIndex)); }
    HeaderBar& header() { return *dara::test::findChild<HeaderBar> (editor); }
    juce::Button& headerButton (const char* name) { return *dara::test::findNamed<juce::Button> (header(), name); }
};

// The last argument marks the mouse as moved since the press whenever at differs from pressedAt,
// which is how the receiving component tells a drag from a click.
juce::MouseEvent eventOn (juce::Component& target, juce::Point<float> at, juce::Point<float> pressedAt, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
             0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, pressedAt, now, clicks, at != pressedAt };
}

// One press, four 20-pixel steps upward and one release, 80 px in all: the whole sequence has to
// become a single undo step.
void dragKnob (EditorUnderTest& e)
{
    auto& slider = *dara::test::findChild<Knob::SilentSlider> (e.knob (1));
    const juce::Point<float> start (20.0f, 20.0f);
    slider.mouseDown (eventOn (slider, start, start));
    for (int step = 1; step <= 4; ++step)
        slider.mouseDrag (eventOn (slider, start + juce::Point<float> (0.0f, -20.0f * (float) step), start));
    slider.mouseUp (eventOn (slider, start + juce::Point<float> (0.0f, -80.0f), start));
}

// Five 10-pixel upward steps on the third knob's chip, released 50 px above the press.
void dragChip (EditorUnderTest& e)
{
    auto& chip = e.chip (2);
    const juce::Point<float> press (10.0f, 5.0f);
    chip.mouseDown (eventOn (chip, press, press));
    for (int step = 1; step <= 5; ++step)
        chip.mouseDrag (eventOn (chip, press + juce::Point<float> (0.0f, -10.0f * (float) step), press));
    chip.mouseUp (eventOn (chip, press + juce::Point<float> (0.0f, -50.0f), press));
}

// Its set-up has the host move freq first, so the double-click has a value to reset.
void doubleClickChip (EditorUnderTest& e)
{
    auto& chip = e.chip (0);
    chip.mouseDoubleClick (eventOn (chip, { 10.0f, 5.0f }, { 10.0f, 5.0f }, 2));
}

// A press and release at one point open the text editor. The ASSERT_NE leaves only this helper,
// and the test then stops at its check that the edit moved nothing.
void typeIntoChip (EditorUnderTest& e)
{
    auto& chip = e.chip (1);
    const juce::Point<float> press (10.0f, 5.0f);
    chip.mouseDown (eventOn (chip, press, press));
    chip.mouseUp (eventOn (chip, press, press));
    ASSERT_NE (chip.getTextEditor(), nullptr);
    chip.getTextEditor()->setText ("-12", false);
    chip.textEditorReturnKeyPressed (*chip.getTextEditor());
}

void clickListen (EditorUnderTest& e)
{
    // What a click on the pill does: toggle, and tell its listeners.
    auto& listen = *dara::test::findChild<Toggle> (e.editor);
    listen.setToggleState (! listen.getToggleState(), juce::sendNotificationSync);
}

void clickBypass (EditorUnderTest& e)
{
    auto& bypass = *dara::test::findChild<RoundToggle> (e.editor);
    const juce::Point<float> centre (bypass.getWidth() / 2.0f, bypass.getHeight() / 2.0f);
    // Only mouseUp is sent, at the centre so that the release lies inside the button.
    bypass.mouseUp (eventOn (bypass, centre, centre));
}

void loadPresetFromPanel (EditorUnderTest& e)
{
    auto& panel = *dara::test::findChild<PresetPanel> (e.editor);
    panel.refreshList();
    panel.listBoxItemClicked (3, eventOn (panel, {}, {}));
}

void stepPreset (EditorUnderTest& e) { e.headerButton (">").onClick(); }

// After the switch the host makes B differ from A, so switching back to A is an edit that moves
// values.
void editInB (EditorUnderTest& e)
{
    e.hostSets ("freq", 0.2f);
    e.headerButton ("b").onClick(); // B held nothing: it starts from A's values, no step
    e.hostSets ("freq", 0.9f);
    e.hostSets ("range", 0.1f);
}

void switchToA (EditorUnderTest& e) { e.headerButton ("a").onClick(); }

// Parameters go to and from the host as normalised values: equal within float rounding.
bool sameValues (const std::map<juce::String, float>& a, const std::map<juce::String, float>& b)
{
    // Every ID in a must appear in b within 1e-5, and the size test then rules out extra IDs in b;
    // 0.5 and 0.500004 count as equal.
    for (const auto& [id, value] : a)
        if (b.count (id) == 0 || std::abs (b.at (id) - value) > 1.0e-5f)
            return false;
    return a.size() == b.size();
}

struct EditKind
{
    const char* name;
    std::function<void (EditorUnderTest&)> setUp;
    std::function<void (EditorUnderTest&)> edit;
};
} // namespace

TEST (UserEditUndo, EveryEditIsOneStepThatUndoTakesBackWhole)
{
    const auto nothing = [] (EditorUnderTest&) {};
    // The set-ups move a parameter as the host would, so Undo must bring back that host-set value
    // rather than the default.
    const EditKind kinds[] = {
        { "knob drag",        nothing, dragKnob },
        { "chip drag",        nothing, dragChip },
        { "chip double-click", [] (EditorUnderTest& e) { e.hostSets ("freq", 0.8f); }, doubleClickChip },
        { "typed value",      nothing, typeIntoChip },
        { "listen",           nothing, clickListen },
        { "bypass button",    nothing, clickBypass },
        { "preset load",      [] (EditorUnderTest& e) { e.hostSets ("threshold", 0.1f); }, loadPresetFromPanel },
        { "preset step",      [] (EditorUnderTest& e) { e.hostSets ("range", 0.3f); }, stepPreset },
        { "A/B switch",       editInB, switchToA },
    };

    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        EditorUnderTest e;
        kind.setUp (e);
        ASSERT_FALSE (e.state.canUndo()) << "the host's changes are no step";
        const auto beforeEdit = e.values();

        kind.edit (e);
        const auto edited = e.values();
        // Without this guard an edit that did nothing would pass every later check, since Undo
        // would restore what never changed.
        ASSERT_FALSE (sameValues (edited, beforeEdit)) << "the edit moved nothing";
        ASSERT_TRUE (e.state.canUndo());

        ASSERT_TRUE (e.state.undo());
        // All values are compared at once, so a step that undoes only part of the edit fails here.
        EXPECT_TRUE (sameValues (e.values(), beforeEdit));
        EXPECT_FALSE (e.state.canUndo()) << "one step, not several";

        ASSERT_TRUE (e.state.redo());
        EXPECT_TRUE (sameValues (e.values(), edited));
    }
}

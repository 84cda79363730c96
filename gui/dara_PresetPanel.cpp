/*
 * Implements the floating preset card: a list of factory presets followed by the user's presets, a
 * name field, and Save and Delete buttons. The panel is its own list model: refreshList fills
 * `names` from the preset manager, and every row callback indexes into that array behind an isRow
 * guard. The name editor exists only while the panel is visible, and its text is kept in typedName
 * while the panel is hidden. A save under a factory name shows the notice label, which any edit
 * clears again. Loading a preset and pressing Escape are reported through onPresetChosen and
 * onDismissed.
 */
#include "dara_PresetPanel.h"

#include <algorithm>

namespace dara::gui
{
PresetPanel::PresetPanel (core::PresetManager& manager, const Theme& t) : presetManager (manager), theme (t)
{
    list.setModel (this);
    list.setRowHeight (24);
    list.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);

    notice.setFont (bodyFont (12.0f));
    notice.setColour (juce::Label::textColourId, theme.accent);
    notice.setJustificationType (juce::Justification::centredLeft);
    notice.setBorderSize ({ 1, 10, 1, 5 }); // level with the rows' names
    notice.setInterceptsMouseClicks (false, false);
    addChildComponent (notice);

    setTitle ("Presets");
    list.setTitle ("Preset list");
    // Tab stays inside the open panel; Escape leaves it.
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    saveButton.onClick = [this] { saveTypedName(); };
    deleteButton.onClick = [this] { deleteSelectedRow(); };

    addAndMakeVisible (list);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (deleteButton);
}

void PresetPanel::openNameField()
{
    // Returning early keeps a repeated show from replacing the open field and losing what was
    // typed.
    if (nameEditor != nullptr)
        return;

    nameEditor = std::make_unique<juce::TextEditor>();
    nameEditor->setFont (bodyFont (13.0f));
    nameEditor->setTextToShowWhenEmpty ("Preset-Name...", theme.textDisabled);
    // Level with the button texts beside it, rather than stuck to the field's top edge.
    nameEditor->setJustification (juce::Justification::centredLeft);
    // Restores the text from the last close without a change message, so restoring does not clear
    // a notice.
    nameEditor->setText (typedName, false);
    nameEditor->setTitle ("Preset name");
    nameEditor->onTextChange = [this] { showNotice ({}); };
    addAndMakeVisible (*nameEditor);
    // Layout must run again, because resized places the field only while it exists.
    resized();
}

void PresetPanel::closeNameField()
{
    if (nameEditor == nullptr)
        return;

    // The text is read before reset() destroys the editor; otherwise it would be lost.
    typedName = nameEditor->getText();
    nameEditor.reset();
}

void PresetPanel::refreshList()
{
    // Factory names come first, then user names, so a row index always refers to this array as it
    // stood at the last refresh.
    names = presetManager.getFactoryPresetNames();
    names.addArray (presetManager.getUserPresetNames());
    list.updateContent();
    list.repaint();
}

void PresetPanel::visibilityChanged()
{
    // The folder may have changed while the panel was closed (another instance saved).
    // A text field makes JUCE look at the mouse ten times a second for as long as the field
    // exists, so the name field exists only while the panel is open.
    if (isVisible())
    {
        openNameField();
        refreshList();
    }
    else
    {
        closeNameField();
    }
}

void PresetPanel::saveTypedName()
{
    if (nameEditor == nullptr)
        return;

    // The name is trimmed, so a blank or whitespace-only name is ignored silently, with no notice.
    const auto name = nameEditor->getText().trim();
    if (name.isEmpty())
        return;

    // Saved under a factory preset's name, a file could never be loaded or deleted.
    if (presetManager.isTakenByFactoryPreset (name))
    {
        showNotice (factoryNameNotice);
        return;
    }

    // Clears any earlier refusal before the save goes ahead.
    showNotice ({});
    presetManager.savePreset (name);
    refreshList();
}

void PresetPanel::showNotice (const juce::String& text)
{
    notice.setText (text, juce::dontSendNotification);
    // An empty text hides the label, and resized then gives its 18 px back to the list.
    notice.setVisible (text.isNotEmpty());
    resized();
}

void PresetPanel::deleteSelectedRow()
{
    // getSelectedRow returns -1 when nothing is selected, and isRow rejects that.
    const auto row = list.getSelectedRow (0);
    if (! isRow (row))
        return;

    presetManager.deletePreset (names[row]);
    refreshList();
}

//==============================================================================
void PresetPanel::resized()
{
    // For a 300×200 panel, area is (10,10,280,180). The bottom row takes 30 px and the gap 6 px. A
    // visible notice takes 18 px, leaving 126 px for the list. In the bottom row, Delete takes 60
    // px, a 6 px gap, Save 60 px and another 6 px gap, so the name field gets the remaining 148
    // px.
    auto area = juce::Rectangle<int> (10, 10, std::max (0, getWidth() - 20), std::max (0, getHeight() - 20));
    auto bottomRow = area.removeFromBottom (std::min (30, area.getHeight()));
    area.removeFromBottom (6);
    if (notice.isVisible())
        notice.setBounds (area.removeFromBottom (std::min (18, area.getHeight())));
    list.setBounds (area);

    deleteButton.setBounds (bottomRow.removeFromRight (60));
    bottomRow.removeFromRight (6);
    saveButton.setBounds (bottomRow.removeFromRight (60));
    bottomRow.removeFromRight (6);
    if (nameEditor != nullptr)
        nameEditor->setBounds (bottomRow);
}

void PresetPanel::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    // The shadow layer is drawn first, 2 px lower, so the card body covers all of it except a
    // sliver along the bottom edge.
    g.setColour (theme.shadowBase.withAlpha ((juce::uint8) 0x59));
    g.fillRoundedRectangle (0.0f, 2.0f, w, h, theme.radiusLarge);
    g.setColour (theme.bg2);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, theme.radiusLarge);
    g.setColour (theme.panelStroke);
    // A half-pixel inset centres the 1 px stroke on whole pixels inside the bounds.
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), theme.radiusLarge, 1.0f);
}

//==============================================================================
int PresetPanel::getNumRows() { return names.size(); }

void PresetPanel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! isRow (row))
        return;

    if (selected)
    {
        g.setColour (theme.accentGlow);
        g.fillRoundedRectangle (0.0f, 1.0f, (float) width, (float) height - 2.0f, theme.radiusSmall);
    }

    const auto& name = names[row];
    // The factory/user split is taken from the manager's factory list rather than from row
    // position.
    const auto isFactory = presetManager.getFactoryPresetNames().contains (name);

    g.setColour (isFactory ? theme.textSecondary : theme.textPrimary);
    g.setFont (bodyFont (13.0f));
    // The name is inset 10 px on each side and ends in an ellipsis when it is too wide.
    g.drawText (name, 10, 0, width - 20, height, juce::Justification::centredLeft, true);

    if (! isFactory)
        return;

    g.setColour (theme.textDisabled);
    g.setFont (displayFont (9.0f).withExtraKerningFactor (0.02f));
    // The tag is right-aligned 10 px from the edge and may overlap a long name.
    g.drawText ("FACTORY", 0, 0, width - 10, height, juce::Justification::centredRight, false);
}

void PresetPanel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    loadRow (row);
}

void PresetPanel::returnKeyPressed (int lastRowSelected)
{
    loadRow (lastRowSelected);
}

void PresetPanel::loadRow (int row)
{
    if (! isRow (row))
        return;

    presetManager.loadPreset (names[row]);
    // The callback runs only after a valid row has been loaded.
    if (onPresetChosen)
        onPresetChosen();
}

juce::String PresetPanel::getNameForRow (int row)
{
    if (! isRow (row))
        return {};

    const auto isFactory = presetManager.getFactoryPresetNames().contains (names[row]);
    return names[row] + (isFactory ? ", factory preset" : ", user preset");
}

bool PresetPanel::keyPressed (const juce::KeyPress& key)
{
    // Returning false for every other key leaves it to the list and to parent components.
    if (! key.isKeyCode (juce::KeyPress::escapeKey))
        return false;

    if (onDismissed)
        onDismissed();
    return true;
}

void PresetPanel::focusList()
{
    // indexOf returns -1 for an unlisted current preset, so the first row is selected instead. An
    // empty list selects nothing.
    const auto current = names.indexOf (presetManager.getCurrentPresetName());
    if (isRow (current))
        list.selectRow (current);
    else if (isRow (0))
        list.selectRow (0);

    // Focus is requested only when the list is on screen, since a hidden component cannot take it.
    if (list.isShowing())
        list.grabKeyboardFocus();
}
} // namespace dara::gui

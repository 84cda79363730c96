#pragma once
// The floating card for browsing, loading, saving and deleting presets.

#include "dara_Theme.h"
#include "dara_Typography.h"

#include <dara_PresetManager.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace dara::gui
{
class PresetPanel : public juce::Component,
                    public juce::ListBoxModel
{
public:
    PresetPanel (core::PresetManager& presetManager, const Theme& theme);

    /** Called after a clicked row, or the row chosen with Return, was loaded. */
    std::function<void()> onPresetChosen;
    /** Called when Escape asks for the panel to close without loading anything. */
    std::function<void()> onDismissed;

    /** Gives the list the keyboard focus on the current preset's row, for the arrow keys. */
    void focusList();

    /** Reads the presets afresh: factory names, then the user's from the disk. */
    void refreshList();

    /** The preset name a row shows; empty past the last row. */
    juce::String getRowName (int row) const { return names[row]; }

    /** Why the last save was refused; empty when it was not, or once the name is edited. */
    juce::String getNotice() const { return notice.isVisible() ? notice.getText() : juce::String(); }

    static inline const juce::String factoryNameNotice { "a factory preset has this name" };

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void returnKeyPressed (int lastRowSelected) override;
    /** What a screen reader reads for a row: the preset's name, marked factory or user. */
    juce::String getNameForRow (int row) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    bool isRow (int row) const noexcept { return row >= 0 && row < names.size(); }
    void saveTypedName();
    void showNotice (const juce::String& text);
    void deleteSelectedRow();
    void openNameField();
    void closeNameField();
    void loadRow (int row);

    core::PresetManager& presetManager;
    Theme theme;
    juce::StringArray names;
    juce::ListBox list;
    std::unique_ptr<juce::TextEditor> nameEditor; // only while the panel is open
    juce::String typedName;                        // what the field held when it closed
    juce::Label notice;
    juce::TextButton saveButton { "Save" };
    juce::TextButton deleteButton { "Delete" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace dara::gui

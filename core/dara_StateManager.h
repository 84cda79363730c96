#pragma once

#include "dara_EditHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace dara::core
{

using ParameterList = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;

/** Everything that makes up one plug-in instance's editable state: the parameter tree with
    its undo history, the editor scale, the A/B compare slots, and the state chunk the host
    keeps in its project. Widgets reach parameters only through this object. */
class StateManager
{
public:
    static inline const juce::Identifier treeType { "PARAMS" };
    static inline const juce::Identifier stateVersionProperty { "stateVersion" };
    static inline const juce::Identifier editorScaleProperty { "editorScale" };

    StateManager (int stateVersion, juce::AudioProcessor& processor, ParameterList parameters);
    virtual ~StateManager();

    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return tree; }
    /** The history of the user's own edits; message thread only. */
    juce::UndoManager& getUndoManager() noexcept { return history.getUndoManager(); }

    /** Never null: an ID the tree lacks gets one shared stand-in that nothing stores or plays. */
    juce::RangedAudioParameter* getParameter (const juce::String& id);

    /** A control's gesture on its parameter, from the press to the release: one undo step
        when the value moved. Message thread. */
    void beginUserEdit (juce::RangedAudioParameter& parameter);
    void endUserEdit();
    /** Runs an edit of any number of parameters (a preset load, say) as one undo step. */
    void recordUserEdit (const std::function<void()>& edit);

    bool undo() { return history.undo(); }
    bool redo() { return history.redo(); }
    bool canUndo() const { return history.canUndo(); }
    bool canRedo() const { return history.canRedo(); }

    float getEditorScale() const noexcept { return editorScale.load(); }
    void setEditorScale (float scale) noexcept { editorScale.store (scale); }

    int getStateVersion() const noexcept { return stateVersion; }

    void storeSnapshot (int slot);
    juce::ValueTree& getSnapshot (int slot);
    int getActiveSnapshot() const noexcept { return activeSnapshot; }
    void setActiveSnapshot (int slot) noexcept { activeSnapshot = clampSlot (slot); }
    /** The A/B switch: selecting the other slot stores the current values into the active
        one and moves the parameters to the selected one's values, as one undo step.
        Selecting the active slot changes nothing. */
    void selectSnapshot (int slot);

    void writeState (juce::MemoryBlock& destination);
    void readState (const void* data, int sizeInBytes);

protected:
    /** Brings a chunk stored by an older version up to the current layout, in place. */
    virtual void migrateState (juce::ValueTree& state, int storedVersion);

private:
    static int clampSlot (int slot) noexcept { return juce::jlimit (0, 1, slot); }
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout (ParameterList parameters);
    EditHistory::Parameters getAllParameters() const;
    void applyParameterValues (const juce::ValueTree& snapshot);

    const int stateVersion;
    EditHistory history;
    juce::AudioProcessorValueTreeState tree;
    std::atomic<float> editorScale { 1.0f };
    std::unique_ptr<juce::RangedAudioParameter> fallbackParameter;
    juce::ValueTree snapshots[2];
    int activeSnapshot = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateManager)
};

} // namespace dara::core

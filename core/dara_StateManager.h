#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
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
    /** Direct use only where no host state call can run at the same time; the editor goes
        through the undo functions below. */
    juce::UndoManager& getUndoManager() noexcept { return undoManager; }

    /** Never null: an ID the tree lacks gets one shared stand-in that nothing stores or plays. */
    juce::RangedAudioParameter* getParameter (const juce::String& id);

    /** The editor's way to the undo history. Hosts save and load from threads of their
        choosing, and both write into the history (a save records parameter moves, a load
        clears it), so every use here is serialised with those state calls. */
    void beginUndoTransaction();
    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;

    float getEditorScale() const noexcept { return editorScale.load(); }
    void setEditorScale (float scale) noexcept { editorScale.store (scale); }

    int getStateVersion() const noexcept { return stateVersion; }

    void storeSnapshot (int slot);
    juce::ValueTree& getSnapshot (int slot);
    int getActiveSnapshot() const noexcept { return activeSnapshot; }
    void setActiveSnapshot (int slot) noexcept { activeSnapshot = clampSlot (slot); }

    void writeState (juce::MemoryBlock& destination);
    void readState (const void* data, int sizeInBytes);

protected:
    /** Brings a chunk stored by an older version up to the current layout, in place. */
    virtual void migrateState (juce::ValueTree& state, int storedVersion);

private:
    static int clampSlot (int slot) noexcept { return juce::jlimit (0, 1, slot); }
    static juce::AudioProcessorValueTreeState::ParameterLayout makeLayout (ParameterList parameters);
    static void keepOnlyFiniteNumbers (juce::ValueTree& state);
    static bool isWholeChunk (const juce::ValueTree& parsed, const void* data, int sizeInBytes);

    const int stateVersion;
    juce::UndoManager undoManager { 30720, 30 };
    // Held by the state calls and by every editor use of undoManager.
    mutable juce::CriticalSection historyLock;
    juce::AudioProcessorValueTreeState tree;
    std::atomic<float> editorScale { 1.0f };
    std::unique_ptr<juce::RangedAudioParameter> fallbackParameter;
    juce::ValueTree snapshots[2];
    int activeSnapshot = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateManager)
};

} // namespace dara::core

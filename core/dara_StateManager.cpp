#include "dara_StateManager.h"

#include <cmath>
#include <cstring>

namespace dara::core
{

StateManager::StateManager (int version, juce::AudioProcessor& processor, ParameterList parameters)
    : stateVersion (version),
      tree (processor, &undoManager, treeType, makeLayout (std::move (parameters)))
{
}

StateManager::~StateManager() = default;

juce::AudioProcessorValueTreeState::ParameterLayout StateManager::makeLayout (ParameterList parameters)
{
    return { std::make_move_iterator (parameters.begin()), std::make_move_iterator (parameters.end()) };
}

juce::RangedAudioParameter* StateManager::getParameter (const juce::String& id)
{
    if (auto* parameter = tree.getParameter (id))
        return parameter;

    if (fallbackParameter == nullptr)
        fallbackParameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "__missing__", 1 },
                                                                         "Missing",
                                                                         juce::NormalisableRange<float> (0.0f, 1.0f),
                                                                         0.0f);
    return fallbackParameter.get();
}

void StateManager::beginUndoTransaction()
{
    undoManager.beginNewTransaction();
}

void StateManager::storeSnapshot (int slot)
{
    snapshots[clampSlot (slot)] = tree.copyState();
}

juce::ValueTree& StateManager::getSnapshot (int slot)
{
    return snapshots[clampSlot (slot)];
}

void StateManager::writeState (juce::MemoryBlock& destination)
{
    auto copy = tree.copyState();
    copy.setProperty (stateVersionProperty, stateVersion, nullptr);
    copy.setProperty (editorScaleProperty, static_cast<double> (editorScale.load()), nullptr);

    juce::MemoryOutputStream stream (destination, false);
    copy.writeToStream (stream);
}

void StateManager::readState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto state = juce::ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));
    if (! state.isValid() || ! state.hasType (treeType) || ! isWholeChunk (state, data, sizeInBytes))
        return;

    const int storedVersion = state.getProperty (stateVersionProperty, 1);
    if (storedVersion < stateVersion)
        migrateState (state, storedVersion);

    dropNonFiniteValues (state);
    editorScale.store (static_cast<float> (static_cast<double> (state.getProperty (editorScaleProperty, 1.0))));
    tree.replaceState (state);
}

bool StateManager::isWholeChunk (const juce::ValueTree& parsed, const void* data, int sizeInBytes)
{
    // The reader stops quietly at the end of a cut-off chunk and returns what it had so far.
    // A complete chunk reads back to exactly the bytes it was read from.
    juce::MemoryOutputStream written;
    parsed.writeToStream (written);
    return written.getDataSize() == static_cast<size_t> (sizeInBytes)
        && std::memcmp (written.getData(), data, written.getDataSize()) == 0;
}

void StateManager::dropNonFiniteValues (juce::ValueTree& state)
{
    // A damaged chunk may carry "nan" or "inf" as text; such a value must never reach the
    // audio thread. Without its value a parameter falls back to its default.
    static const juce::Identifier valueProperty { "value" };

    for (auto child : state)
        if (child.hasProperty (valueProperty) && ! std::isfinite (static_cast<double> (child[valueProperty])))
            child.removeProperty (valueProperty, nullptr);

    if (state.hasProperty (editorScaleProperty) && ! std::isfinite (static_cast<double> (state[editorScaleProperty])))
        state.removeProperty (editorScaleProperty, nullptr);
}

void StateManager::migrateState (juce::ValueTree&, int)
{
}

} // namespace dara::core

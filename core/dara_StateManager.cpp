#include "dara_StateManager.h"

#include "dara_NumberText.h"
#include "dara_StateChunk.h"

#include <cmath>

namespace dara::core
{

StateManager::StateManager (int version, juce::AudioProcessor& processor, ParameterList parameters)
    : stateVersion (version),
      // Without an undo manager: the tree records nothing of what the host automates or
      // saves. The user's edits reach the history through the edit functions below.
      tree (processor, nullptr, treeType, makeLayout (std::move (parameters)))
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

EditHistory::Parameters StateManager::getAllParameters() const
{
    EditHistory::Parameters all;
    for (auto* parameter : tree.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            all.push_back (ranged);
    return all;
}

void StateManager::beginUserEdit (juce::RangedAudioParameter& parameter)
{
    // The stand-in for a missing ID stores nothing, so there is nothing to undo.
    if (&parameter != fallbackParameter.get())
        history.beginEdit ({ &parameter });
    else
        history.beginEdit ({});
}

void StateManager::endUserEdit()
{
    history.endEdit();
}

void StateManager::recordUserEdit (const std::function<void()>& edit)
{
    history.beginEdit (getAllParameters());
    edit();
    history.endEdit();
}

void StateManager::storeSnapshot (int slot)
{
    snapshots[clampSlot (slot)] = tree.copyState();
}

void StateManager::selectSnapshot (int slot)
{
    const auto other = 1 - activeSnapshot;
    if (clampSlot (slot) != other)
        return;

    storeSnapshot (activeSnapshot);
    // A slot never stored keeps the current values: the first switch to B edits on from A.
    if (snapshots[other].isValid())
        recordUserEdit ([this, other] { applyParameterValues (snapshots[other]); });
    activeSnapshot = other;
}

void StateManager::applyParameterValues (const juce::ValueTree& snapshot)
{
    static const juce::Identifier idProperty { "id" }, valueProperty { "value" };

    // Each parameter moves once, straight to its value in the slot, as one host gesture.
    for (const auto& child : snapshot)
    {
        auto* parameter = tree.getParameter (child[idProperty].toString());
        if (parameter == nullptr || ! child.hasProperty (valueProperty))
            continue;

        moveParameterAsGesture (*parameter, parameter->convertTo0to1 (static_cast<float> (static_cast<double> (child[valueProperty]))));
    }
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

    auto state = StateChunk::read (data, static_cast<size_t> (sizeInBytes));
    if (! state.isValid() || ! state.hasType (treeType))
        return;

    const int storedVersion = state.hasProperty (stateVersionProperty)
                                ? NumberText::readWhole (state[stateVersionProperty], 1) : 1;
    if (storedVersion < stateVersion)
        migrateState (state, storedVersion);

    StateChunk::keepOnlyFiniteNumbers (state);
    editorScale.store (static_cast<float> (static_cast<double> (state.getProperty (editorScaleProperty, 1.0))));
    tree.replaceState (state);
    // Undoing back past a loaded state would mix two projects.
    history.requestClear();
}

void StateManager::migrateState (juce::ValueTree&, int)
{
}

} // namespace dara::core

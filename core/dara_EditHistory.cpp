/*
 * Records the user's edits as undo steps. beginEdit snapshots the touched parameters into pending,
 * nested calls add to it, and when the outermost endEdit closes, the parameters that moved go into
 * one Step performed on the UndoManager. Clear requests from any thread only bump an atomic count;
 * the message thread compares it with clearsHonoured before each use and clears the history then,
 * and an edit that spanned a clear is dropped.
 */
#include "dara_EditHistory.h"

#include <algorithm>
#include <cmath>

namespace dara::core
{

void moveParameterAsGesture (juce::RangedAudioParameter& parameter, float normalisedTarget)
{
    // Normalised values within 1e-6 count as unchanged, so a host never sees a gesture that moves
    // nothing.
    if (std::abs (parameter.getValue() - normalisedTarget) <= 1.0e-6f)
        return;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalisedTarget);
    parameter.endChangeGesture();
}

/** One user edit. Recording it performs it again, which changes nothing: the parameters are
    already where the user left them. */
class EditHistory::Step : public juce::UndoableAction
{
public:
    explicit Step (std::vector<Change> madeChanges) : changes (std::move (madeChanges)) {}

    bool perform() override
    {
        for (const auto& change : changes)
            moveParameterAsGesture (*change.parameter, change.after);
        return true;
    }

    bool undo() override
    {
        // Restores the parameters in the reverse of their recorded order.
        for (auto change = changes.rbegin(); change != changes.rend(); ++change)
            moveParameterAsGesture (*change->parameter, change->before);
        return true;
    }

private:
    std::vector<Change> changes;
};

EditHistory::EditHistory() = default;
EditHistory::~EditHistory() = default;

void EditHistory::beginEdit (const Parameters& parameters)
{
    honourClearRequests();

    // Only the outermost edit resets pending and notes the clear count; inner edits just add
    // parameters.
    if (openEdits++ == 0)
    {
        pending.clear();
        clearsAtEditStart = clearsHonoured;
    }

    for (auto* parameter : parameters)
        remember (parameter);
}

void EditHistory::remember (juce::RangedAudioParameter* parameter)
{
    // A parameter already pending keeps the value it had when first seen; nullptr is skipped.
    const auto known = std::any_of (pending.begin(), pending.end(),
                                    [parameter] (const Change& c) { return c.parameter == parameter; });
    if (parameter != nullptr && ! known)
        pending.push_back ({ parameter, parameter->getValue(), parameter->getValue() });
}

void EditHistory::endEdit()
{
    // An endEdit with no open edit is ignored, and inner ones only count down.
    if (openEdits == 0 || --openEdits > 0)
        return;

    honourClearRequests();

    // A state load during the edit replaced what its first values belong to.
    if (clearsAtEditStart != clearsHonoured)
        return;

    std::vector<Change> moved;
    for (auto change : pending)
    {
        change.after = change.parameter->getValue();
        // A move of at most 1e-6, e.g. 0.25 to 0.2500005, is not recorded.
        if (std::abs (change.after - change.before) > 1.0e-6f)
            moved.push_back (change);
    }
    pending.clear();

    if (moved.empty())
        return;

    // Transactions on both sides keep this Step apart from any other action.
    undoManager.beginNewTransaction();
    undoManager.perform (new Step (std::move (moved)));
    undoManager.beginNewTransaction();
}

bool EditHistory::undo()
{
    honourClearRequests();
    // Undo and redo are refused while an edit is open, since they would move parameters under its
    // snapshot.
    return openEdits == 0 && undoManager.undo();
}

bool EditHistory::redo()
{
    honourClearRequests();
    return openEdits == 0 && undoManager.redo();
}

bool EditHistory::canUndo() const
{
    // A const check cannot honour the clear, so it reports nothing to undo until the clear
    // happens.
    return ! isClearPending() && undoManager.canUndo();
}

bool EditHistory::canRedo() const
{
    return ! isClearPending() && undoManager.canRedo();
}

juce::UndoManager& EditHistory::getUndoManager() noexcept
{
    honourClearRequests();
    return undoManager;
}

void EditHistory::honourClearRequests()
{
    const auto requests = clearRequests.load();
    if (requests == clearsHonoured)
        return;

    clearsHonoured = requests;
    undoManager.clearUndoHistory();
}

} // namespace dara::core

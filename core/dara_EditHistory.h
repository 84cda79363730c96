#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace dara::core
{

/** Moves a parameter as one host gesture, as a control would; does nothing, and tells the
    host nothing, when it already holds the value. */
void moveParameterAsGesture (juce::RangedAudioParameter& parameter, float normalisedTarget);

/** The undo history of the user's own edits. A knob drag, a typed value, a click, a preset
    load or an A/B switch is one step: the values of the parameters it touched before and
    after. Nothing else reaches the history: host automation, the host's own controls and
    state saves move parameters without passing through here.

    Message thread only, with one exception: a state load on any thread asks for the history
    to be cleared. The request is an atomic count that the message thread honours before it
    next looks at the history, so the two never touch it at the same time and undoing holds
    no lock while the parameters tell the host. */
class EditHistory
{
public:
    using Parameters = std::vector<juce::RangedAudioParameter*>;

    EditHistory();
    ~EditHistory();

    /** Opens an edit of these parameters, remembering their values. Edits nest: the step is
        recorded when the outermost one ends, holding every parameter any of them touched. */
    void beginEdit (const Parameters& parameters);
    /** Closes the edit; one undo step when a touched parameter moved, nothing otherwise. An
        edit that a state load overtook is dropped with the history it belonged to. */
    void endEdit();

    bool undo();
    bool redo();
    bool canUndo() const;
    bool canRedo() const;

    /** Any thread: the history is cleared before the message thread next uses it. */
    void requestClear() noexcept { clearRequests.fetch_add (1); }

    juce::UndoManager& getUndoManager() noexcept;

private:
    struct Change
    {
        juce::RangedAudioParameter* parameter;
        float before;
        float after;
    };
    class Step;

    void honourClearRequests();
    bool isClearPending() const noexcept { return clearRequests.load() != clearsHonoured; }
    void remember (juce::RangedAudioParameter* parameter);

    juce::UndoManager undoManager { 30720, 30 };
    std::atomic<unsigned int> clearRequests { 0 };
    unsigned int clearsHonoured = 0;
    unsigned int clearsAtEditStart = 0;
    int openEdits = 0;
    std::vector<Change> pending;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditHistory)
};

} // namespace dara::core

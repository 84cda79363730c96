/*
 * Provides what every fuzz target shares. One processor is built per process, with its application
 * data redirected to a fresh temporary folder. require aborts when an invariant fails, and
 * Observation snapshots everything a turned-away input must leave unchanged. startFromKnownState
 * puts the processor into a fixed state, and knownStateObserved caches the observation of that
 * state until forgetKnownState drops it. Targets therefore call knownStateObserved before feeding
 * an input and forgetKnownState after an input was taken.
 */
#include "dara_FuzzHarness.h"

#include <dara_Platform.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dara::fuzz
{

namespace
{
    juce::File& scratchFolder()
    {
        // The name is chosen once, on the first call, as a "dara-fuzz" child of the temp folder
        // that does not yet exist; later calls return the same path even after it was deleted.
        static juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                       .getNonexistentChildFile ("dara-fuzz", {}, false);
        return folder;
    }

    struct UndoMarker : juce::UndoableAction
    {
        bool perform() override { return true; }
        bool undo() override { return true; }
    };
} // namespace

plugins::zodaziz::Processor& sharedProcessor()
{
    // The initialiser and the processor are allocated once and never deleted. The application-data
    // override is set before the processor is constructed.
    static auto* processor = []
    {
        // A message manager, as in a host: the parameter tree and the preset broadcasts use it.
        static auto* juceRunning = new juce::ScopedJuceInitialiser_GUI();
        juce::ignoreUnused (juceRunning);

        scratchFolder().createDirectory();
        platform::overrideUserApplicationDataFolder (scratchFolder().getFullPathName().toStdString());
        return new plugins::zodaziz::Processor();
    }();
    return *processor;
}

void removeScratchFolder()
{
    platform::overrideUserApplicationDataFolder ({});
    scratchFolder().deleteRecursively();
}

void require (bool condition, const char* what)
{
    if (condition)
        return;

    // The message goes to stderr first and then the process aborts, which libFuzzer reports as a
    // crash with the input that caused it.
    std::fprintf (stderr, "\n*** fuzz invariant broken: %s\n", what);
    std::fflush (stderr);
    std::abort();
}

Observation Observation::of (plugins::zodaziz::Processor& processor)
{
    Observation seen;
    for (auto* parameter : processor.getParameters())
        seen.normalisedValues.push_back (parameter->getValue());

    auto& state = processor.getStateManager();
    // The chunk comes from writeState, so any change that writeState records counts as a change.
    state.writeState (seen.chunk);
    seen.editorScale = state.getEditorScale();
    seen.canUndo = state.getUndoManager().canUndo();
    seen.canRedo = state.getUndoManager().canRedo();
    seen.presetName = processor.getPresetManager().getCurrentPresetName();
    seen.presetModified = processor.getPresetManager().isModified();
    return seen;
}

bool Observation::operator== (const Observation& other) const
{
    // Bitwise for the scale: a NaN that stayed NaN is still "unchanged".
    return normalisedValues == other.normalisedValues
        && chunk == other.chunk
        && std::memcmp (&editorScale, &other.editorScale, sizeof (float)) == 0
        && canUndo == other.canUndo
        && canRedo == other.canRedo
        && presetName == other.presetName
        && presetModified == other.presetModified;
}

void startFromKnownState (plugins::zodaziz::Processor& processor)
{
    auto& state = processor.getStateManager();
    // Captured on the very first call, from whatever state the processor had then; every later
    // call reloads that same chunk.
    static const auto defaults = [&state]
    {
        juce::MemoryBlock chunk;
        state.writeState (chunk);
        return chunk;
    }();

    state.readState (defaults.getData(), static_cast<int> (defaults.getSize()));

    auto& presets = processor.getPresetManager();
    // Takes the factory preset at index 1, so at least two factory presets must exist.
    presets.loadPreset (presets.getFactoryPresetNames()[1]);

    if (auto* bypass = processor.getBypassParameter())
        bypass->setValueNotifyingHost (1.0f);

    state.setEditorScale (1.25f);
    // Pushed last, so the known state always has an undo step; the state-chunk target relies on
    // that to tell whether a chunk was taken.
    pushUndoMarker (processor);
}

namespace
{
    std::optional<Observation>& keptObservation()
    {
        static std::optional<Observation> kept;
        return kept;
    }
} // namespace

const Observation& knownStateObserved (plugins::zodaziz::Processor& processor)
{
    auto& kept = keptObservation();
    // The observation is computed only when none is kept. The returned reference dies at
    // forgetKnownState, so callers that need it afterwards copy it first.
    if (! kept.has_value())
    {
        startFromKnownState (processor);
        kept = Observation::of (processor);
    }
    return *kept;
}

void forgetKnownState()
{
    keptObservation().reset();
}

void pushUndoMarker (plugins::zodaziz::Processor& processor)
{
    auto& undo = processor.getStateManager().getUndoManager();
    // The new transaction makes the marker an undo step of its own; the marker's perform and undo
    // change nothing.
    undo.beginNewTransaction();
    undo.perform (new UndoMarker());
}

void requireParametersInRange (plugins::zodaziz::Processor& processor)
{
    auto& tree = processor.getStateManager().getValueTreeState();

    for (auto* parameter : processor.getParameters())
    {
        const float normalised = parameter->getValue();
        require (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f,
                 "a parameter's normalised value left 0..1");

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        require (ranged != nullptr, "a parameter without a range");

        const auto& range = ranged->getNormalisableRange();
        // The normalised value is mapped through the parameter's range and must land between
        // range.start and range.end.
        const float plain = ranged->convertFrom0to1 (normalised);
        require (std::isfinite (plain) && plain >= range.start && plain <= range.end,
                 "a parameter's plain value left its range");

        // The atomic is looked up by paramID and must exist; its value has to stay inside the same
        // range.
        const auto* raw = tree.getRawParameterValue (ranged->paramID);
        require (raw != nullptr && std::isfinite (raw->load()) && raw->load() >= range.start && raw->load() <= range.end,
                 "the value the audio thread reads left the parameter's range");
    }
}

} // namespace dara::fuzz

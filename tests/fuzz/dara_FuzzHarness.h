#pragma once

#include <zodaziz_Processor.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace dara::fuzz
{

/** One entry point per fuzzed input path. Each takes one input of any content, feeds it to the
    plug-in the way a host or the user would, and aborts the process when the plug-in breaks
    one of its promises about it. */
struct Target
{
    const char* name;
    void (*run) (const std::uint8_t* data, std::size_t size);
};

void runStateChunk (const std::uint8_t* data, std::size_t size);
void runPresetFile (const std::uint8_t* data, std::size_t size);
void runParameterText (const std::uint8_t* data, std::size_t size);
void runAudioFile (const std::uint8_t* data, std::size_t size);

inline constexpr Target targets[] = {
    { "state_chunk", runStateChunk },
    { "preset_file", runPresetFile },
    { "parameter_text", runParameterText },
    { "audio_file", runAudioFile },
};

/** The de-esser every input is fed to: one per process, built on first use with its
    application-data folder in a scratch folder of its own, and never destroyed. */
plugins::zodaziz::Processor& sharedProcessor();
/** Deletes the scratch folder; for programs that end on their own (the replay test). */
void removeScratchFolder();

/** Stops the process with `what` when `condition` does not hold. */
void require (bool condition, const char* what);

/** Everything an input that is turned away must leave as it was. */
struct Observation
{
    std::vector<float> normalisedValues;
    juce::MemoryBlock chunk;
    float editorScale = 0.0f;
    bool canUndo = false;
    bool canRedo = false;
    juce::String presetName;
    bool presetModified = false;

    static Observation of (plugins::zodaziz::Processor& processor);
    bool operator== (const Observation& other) const;
};

/** The same starting point for every input, whatever the inputs before it left behind: the
    default tree, then a factory preset, bypass on, the editor at 125 %, and an entry in the
    undo history, so that anything an input changes or clears shows. */
void startFromKnownState (plugins::zodaziz::Processor& processor);

/** The known state as observed, kept while inputs are turned away (they change nothing, as
    the targets check), so that only an input that was taken costs a fresh start. */
const Observation& knownStateObserved (plugins::zodaziz::Processor& processor);
/** After an input that was taken: the next one starts afresh. */
void forgetKnownState();

/** Puts an entry into the undo history, so that a state load that clears it shows. */
void pushUndoMarker (plugins::zodaziz::Processor& processor);

/** Every parameter finite and inside its range, normalised and plain, and the raw values
    the audio thread reads agreeing with them. */
void requireParametersInRange (plugins::zodaziz::Processor& processor);

} // namespace dara::fuzz

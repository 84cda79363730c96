#include "dara_FuzzHarness.h"

#include <cmath>
#include <limits>

namespace dara::fuzz
{

// A host hands the plug-in any bytes as its stored state. A chunk the plug-in turns away
// changes nothing; a chunk it takes leaves every parameter inside its range, a finite editor
// scale and no undo history, and what the plug-in then writes reads back to itself.
void runStateChunk (const std::uint8_t* data, std::size_t size)
{
    auto& processor = sharedProcessor();
    auto& state = processor.getStateManager();
    const auto& before = knownStateObserved (processor);

    const auto sizeInBytes = static_cast<int> (std::min<std::size_t> (size, std::numeric_limits<int>::max()));
    state.readState (data, sizeInBytes);

    // Taking a chunk always clears the undo history; the known state always has one.
    if (state.getUndoManager().canUndo())
    {
        require (Observation::of (processor) == before, "a state chunk that was turned away changed the state");
        return;
    }

    const auto presetBefore = before.presetName;
    forgetKnownState();

    requireParametersInRange (processor);
    require (std::isfinite (state.getEditorScale()), "a state chunk made the editor scale non-finite");
    require (processor.getPresetManager().getCurrentPresetName() == presetBefore,
             "a state chunk changed the current preset");

    juce::MemoryBlock written;
    state.writeState (written);
    state.readState (written.getData(), static_cast<int> (written.getSize()));
    juce::MemoryBlock again;
    state.writeState (again);
    require (written == again, "a chunk the plug-in wrote does not read back to itself");
}

} // namespace dara::fuzz

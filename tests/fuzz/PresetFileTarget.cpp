#include "dara_FuzzHarness.h"

namespace dara::fuzz
{

// A user preset file may hold anything: edited by hand, cut off, or not XML at all. Loading
// one that cannot be read returns false and changes nothing; loading one that can makes it
// the current, unmodified preset, with every parameter inside its range and bypass, the
// editor scale and the undo history left alone.
void runPresetFile (const std::uint8_t* data, std::size_t size)
{
    auto& processor = sharedProcessor();
    auto& presets = processor.getPresetManager();
    const juce::String name { "Fuzzed" };

    const auto& before = knownStateObserved (processor);
    const auto folder = presets.getUserPresetFolder();
    require (folder.isDirectory() || folder.createDirectory().wasOk(), "the scratch preset folder cannot be made");
    require (folder.getChildFile (name + core::PresetManager::fileExtension).replaceWithData (data, size),
             "the preset file cannot be written");

    if (! presets.loadPreset (name))
    {
        require (Observation::of (processor) == before, "a preset file that failed to load changed the state");
        return;
    }

    const auto beforeLoad = before;
    forgetKnownState();

    requireParametersInRange (processor);
    require (presets.getCurrentPresetName() == name, "a loaded preset is not the current one");
    require (! presets.isModified(), "a preset reads as modified right after loading");

    const auto after = Observation::of (processor);
    require (after.normalisedValues.back() == beforeLoad.normalisedValues.back(), "loading a preset changed bypass");
    require (after.editorScale == beforeLoad.editorScale, "loading a preset changed the editor scale");
    require (after.canUndo == beforeLoad.canUndo && after.canRedo == beforeLoad.canRedo,
             "loading a preset changed the undo history");
}

} // namespace dara::fuzz

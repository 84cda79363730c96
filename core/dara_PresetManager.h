#pragma once

#include "dara_StateManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <utility>
#include <vector>

namespace dara::core
{

/** One factory preset: parameter values in the parameters' own units, applied in order. */
struct FactoryPreset
{
    juce::String name;
    std::vector<std::pair<juce::String, float>> values;
};

using FactoryPresetList = std::vector<FactoryPreset>;

/** Named presets of a plug-in's parameters: the factory table compiled into the plug-in, and
    the user's own presets, one file each in the plug-in's folder under the user's roaming
    application-data folder. Remembers the current preset and tells whether the parameters
    have moved away from it. Listeners hear of every load, save and delete. Message thread
    only. */
class PresetManager : public juce::ChangeBroadcaster
{
public:
    static inline const juce::String fileExtension { ".vevoduvori" };

    /** With a state manager, every load is one step of the user's undo history. */
    PresetManager (juce::AudioProcessorValueTreeState& parameterTree, juce::String pluginName,
                   FactoryPresetList factoryPresets, StateManager* userEdits = nullptr);
    ~PresetManager() override;

    /** Where user presets live; not created here. An invalid File when the system names no
        application-data folder: user presets are unavailable then. */
    juce::File getUserPresetFolder() const;

    juce::StringArray getFactoryPresetNames() const;
    /** Scans the folder on every call, sorted naturally ("Take 2" before "Take 10"). */
    juce::StringArray getUserPresetNames() const;
    /** Factory names, then user names; a user preset with a factory name appears twice. */
    juce::StringArray getAllPresetNames() const;

    /** A factory preset of exactly this name, else the user file. Every parameter but bypass
        moves once, straight to the preset's value or, where the preset names none, to its
        default. False, with nothing changed, when there is no such preset or its file cannot
        be read. */
    bool loadPreset (const juce::String& name);
    /** Writes every parameter but bypass to the user file of this name. The name stays as
        typed; the file name drops the characters file systems do not allow. Refused for a
        name that would be listed as a factory preset's: that file could never be loaded or
        deleted. */
    bool savePreset (const juce::String& name);
    /** Whether saving under this name is refused because a factory preset has it. */
    bool isTakenByFactoryPreset (const juce::String& name) const;
    /** Removes the user file of this name; factory names are ignored. */
    void deletePreset (const juce::String& name);
    /** Loads the preset `delta` places after the current one, wrapping; the first one when
        there is no current preset. */
    void stepPreset (int delta);

    juce::String getCurrentPresetName() const { return currentPresetName; }
    /** True when any parameter, bypass included, moved away from the last load or save. */
    bool isModified() const;

private:
    juce::File userPresetFile (const juce::String& name) const;
    const FactoryPreset* findFactoryPreset (const juce::String& name) const;
    using Targets = std::map<juce::RangedAudioParameter*, float>;

    bool findPresetValues (const juce::String& name, Targets& targets) const;
    bool readUserPreset (const juce::String& name, Targets& targets) const;
    void setTarget (Targets& targets, const juce::String& id, float plainValue) const;
    Targets defaultTargets() const;
    void apply (const Targets& targets);
    void setCurrentPreset (const juce::String& name);
    void captureBaseline();
    juce::Array<juce::RangedAudioParameter*> rangedParameters() const;

    juce::AudioProcessorValueTreeState& apvts;
    juce::String pluginName;
    FactoryPresetList factoryPresets;
    juce::String currentPresetName;
    std::map<juce::String, float> baseline;
    StateManager* userEdits;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};

} // namespace dara::core

#pragma once

#include "dara_EditorResources.h"
#include "dara_PresetManager.h"
#include "dara_StateManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace dara::core
{

/** What a plug-in tells the framework about itself. */
struct PluginDescriptor
{
    juce::String name;
    juce::String version;
    int stateVersion = 1;
    bool stereoOnly = false;
};

/** The audio processor every plug-in of ours derives from. It settles the bus policy, the
    parameter tree with its undo history, the bypass parameter, the host's questions about
    programs, MIDI and tail, the state chunk, and cuts host blocks into chunks no longer
    than the prepared size. A plug-in supplies its DSP through prepareDsp / processDsp. */
class ProcessorBase : public juce::AudioProcessor
{
public:
    ProcessorBase (PluginDescriptor descriptor, ParameterList parameters, FactoryPresetList factoryPresets);
    ~ProcessorBase() override;

    const juce::String getName() const override { return name; }
    const juce::String& getVersionString() const noexcept { return version; }

    StateManager& getStateManager() noexcept { return stateManager; }
    PresetManager& getPresetManager() noexcept { return presetManager; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypassParameter; }
    bool hasEditor() const override { return true; }

    /** VST3 hosts are offered one program; an LV2 description lists the factory presets as
        programs, which its writer loads one by one to take their values. */
    int getNumPrograms() override;
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

protected:
    virtual void prepareDsp (double sampleRate, int maxBlockSize) = 0;
    /** Called with at most the prepared block size per channel. */
    virtual void processDsp (juce::AudioBuffer<float>& chunk) = 0;
    virtual void releaseDsp() {}

private:
    static BusesProperties stereoInOut();
    static ParameterList withBypass (ParameterList parameters);
    void processInChunks (juce::AudioBuffer<float>& buffer, int blockSize);
    bool listsFactoryPresetsAsPrograms() const;

    juce::String name;
    juce::String version;
    int stateVersion;
    bool stereoOnly;

    StateManager stateManager;
    // Keeps a reference to the state manager's tree, so it is built after it and gone before it.
    PresetManager presetManager;

    juce::AudioParameterBool* bypassParameter = nullptr;
    // Written by prepareToPlay and releaseResources, read by processBlock: hosts do not
    // promise that these run on one thread.
    std::atomic<bool> prepared { false };
    std::atomic<int> maxBlockSize { 512 };

public:
    /** Filled by the first editor (its typefaces and blurred shadows), kept for as long as the
        processor lives. Declared last so it goes first, before the preset manager. */
    EditorResources editorResources;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessorBase)
};

} // namespace dara::core

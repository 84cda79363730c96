/*
 * Wires each plug-in's processor to its state: the parameter list gains a bypass parameter and
 * goes to the state manager, whose tree and undo history the preset manager shares. prepareToPlay
 * stores the block size and raises the prepared flag, and processBlock hands audio to the derived
 * DSP only while that flag holds, cutting longer host blocks into views no longer than the
 * prepared size. Only under LV2 are the factory presets offered as programs, and state chunks pass
 * straight to the state manager.
 */
#include "dara_ProcessorBase.h"

#include "dara_ParameterFactory.h"

#include <dara_Diagnostics.h>

namespace dara::core
{

juce::AudioProcessor::BusesProperties ProcessorBase::stereoInOut()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

// Members are built in declaration order, so the state manager, holding the parameters plus
// bypass, exists before the preset manager takes its tree.
ProcessorBase::ProcessorBase (PluginDescriptor descriptor, ParameterList parameters, FactoryPresetList presets)
    : juce::AudioProcessor (stereoInOut()),
      name (std::move (descriptor.name)),
      version (std::move (descriptor.version)),
      stateVersion (descriptor.stateVersion),
      stereoOnly (descriptor.stereoOnly),
      stateManager (stateVersion, *this, withBypass (std::move (parameters))),
      presetManager (stateManager.getValueTreeState(), name, std::move (presets), &stateManager)
{
    // Null when the bypass parameter is not an AudioParameterBool; getBypassParameter then offers
    // the host none.
    bypassParameter = dynamic_cast<juce::AudioParameterBool*> (stateManager.getValueTreeState().getParameter (ParameterFactory::bypassId));

    auto& diagnostics = Diagnostics::instance();
    diagnostics.attachProcessor (name.toRawUTF8());
    diagnostics.log ("processor CTOR %s v%s", name.toRawUTF8(), version.toRawUTF8());
}

ProcessorBase::~ProcessorBase()
{
    auto& diagnostics = Diagnostics::instance();
    diagnostics.log ("processor DTOR %s", name.toRawUTF8());
    diagnostics.detachProcessor();
}

ParameterList ProcessorBase::withBypass (ParameterList parameters)
{
    parameters.push_back (ParameterFactory::makeBypass());
    return parameters;
}

void ProcessorBase::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    Diagnostics::instance().log ("prepareToPlay sr=%.0f block=%d", sampleRate, maximumExpectedSamplesPerBlock);

    // A host reporting 0 gets a block size of 1, so the chunk loop always advances.
    const auto blockSize = juce::jmax (1, maximumExpectedSamplesPerBlock);
    maxBlockSize = blockSize;
    prepareDsp (sampleRate, blockSize);
    // Raised only once prepareDsp has returned, so processBlock never runs the DSP on
    // half-prepared state.
    prepared = true;
}

void ProcessorBase::releaseResources()
{
    // Lowered before releaseDsp, so processBlock stops calling processDsp before its resources go.
    prepared = false;
    releaseDsp();
}

void ProcessorBase::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    Diagnostics::instance().noteAudioBlock();

    // Such blocks are left exactly as the host passed them.
    if (! prepared || buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;

    // Read once, so every chunk of this block uses the same size even if prepareToPlay runs
    // meanwhile.
    const int blockSize = maxBlockSize;
    if (buffer.getNumSamples() <= blockSize)
        processDsp (buffer);
    else
        processInChunks (buffer, blockSize);
}

void ProcessorBase::processInChunks (juce::AudioBuffer<float>& buffer, int blockSize)
{
    // Views onto the host's channel pointers: nothing is copied, and up to 32 channels a view
    // keeps its pointer table inside itself, so nothing is allocated either.
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // For 1000 samples at a block size of 512, this makes chunks of 512 and 488 starting at 0
        // and 512.
        juce::AudioBuffer<float> chunk (channels, numChannels, start, juce::jmin (blockSize, numSamples - start));
        processDsp (chunk);
    }
}

bool ProcessorBase::listsFactoryPresetsAsPrograms() const
{
    // An LV2 host finds presets in the bundle's description, where each carries its values;
    // the description's writer asks for them as programs. Other formats keep one program.
    return wrapperType == wrapperType_LV2 && ! presetManager.getFactoryPresetNames().isEmpty();
}

int ProcessorBase::getNumPrograms()
{
    return listsFactoryPresetsAsPrograms() ? presetManager.getFactoryPresetNames().size() : 1;
}

void ProcessorBase::setCurrentProgram (int index)
{
    if (listsFactoryPresetsAsPrograms())
        presetManager.loadPreset (presetManager.getFactoryPresetNames()[index]);
}

const juce::String ProcessorBase::getProgramName (int index)
{
    if (listsFactoryPresetsAsPrograms())
        return presetManager.getFactoryPresetNames()[index];

    // Hosts are always offered a one-program list; a program without a name is reported
    // as an error by the format's validator.
    return index == 0 ? juce::String ("Default") : juce::String();
}

void ProcessorBase::getStateInformation (juce::MemoryBlock& destination)
{
    stateManager.writeState (destination);
}

void ProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    stateManager.readState (data, sizeInBytes);
}

bool ProcessorBase::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& input = layouts.getMainInputChannelSet();
    const auto& output = layouts.getMainOutputChannelSet();

    // Input and output must be the same enabled layout: mono or stereo, or only stereo for a
    // stereo-only plug-in.
    if (input != output || output.isDisabled())
        return false;

    if (stereoOnly)
        return output == juce::AudioChannelSet::stereo();

    return output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo();
}

} // namespace dara::core

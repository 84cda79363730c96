/*
 * Fills three corpus subfolders, named after the state_chunk, preset_file and parameter_text
 * targets, from the shared processor's own output. It loads each factory preset and writes its
 * state chunk, then adds a bypassed chunk at scale 1.75 and a chunk with the root properties
 * stripped. It saves each factory preset as a user preset and copies the file. Finally it writes
 * every parameter's text at five normalised values as raw UTF-16. Given the wrong number of
 * arguments it prints usage and returns 2.
 */
#include "dara_FuzzHarness.h"

#include <iostream>

// Writes the seed corpora from the plug-in itself: the state chunks and preset files it
// writes for each factory preset, and the texts it shows for values across every range.
//   dara_fuzz_seeds <corpus folder>
namespace
{
    using dara::plugins::zodaziz::Processor;

    void write (const juce::File& folder, const juce::String& name, const void* data, size_t size)
    {
        // Called before every file, so each subfolder exists before its first seed is written into
        // it.
        folder.createDirectory();
        folder.getChildFile (name).replaceWithData (data, size);
    }

    juce::String seedName (const juce::String& presetName)
    {
        // Lower-cases the name, turns spaces into hyphens and makes it a legal file name, so "Soft
        // Vocal" becomes "soft-vocal".
        return juce::File::createLegalFileName (presetName.toLowerCase().replaceCharacter (' ', '-'));
    }

    void writeStateChunks (Processor& processor, const juce::File& folder)
    {
        auto& presets = processor.getPresetManager();
        auto& state = processor.getStateManager();

        for (const auto& name : presets.getFactoryPresetNames())
        {
            presets.loadPreset (name);
            juce::MemoryBlock chunk;
            state.writeState (chunk);
            write (folder, seedName (name), chunk.getData(), chunk.getSize());
        }

        // bypassed, at another editor scale, and a version-1 chunk without the chunk settings
        processor.getBypassParameter()->setValueNotifyingHost (1.0f);
        state.setEditorScale (1.75f);
        juce::MemoryBlock chunk;
        state.writeState (chunk);
        write (folder, "bypassed-at-175", chunk.getData(), chunk.getSize());

        // removeAllProperties clears only the root node of the copy; its children, and so the
        // parameter values, stay in the stream. The stream is written by ValueTree::writeToStream
        // rather than by writeState.
        auto old = state.getValueTreeState().copyState();
        old.removeAllProperties (nullptr);
        juce::MemoryOutputStream stream;
        old.writeToStream (stream);
        write (folder, "version-1", stream.getData(), stream.getDataSize());
    }

    void writePresetFiles (Processor& processor, const juce::File& folder)
    {
        auto& presets = processor.getPresetManager();
        const auto userFolder = presets.getUserPresetFolder();

        for (const auto& name : presets.getFactoryPresetNames())
        {
            presets.loadPreset (name);
            // Each preset overwrites the same "seed" file, which lies in the scratch
            // application-data folder; its bytes are copied out at once.
            presets.savePreset ("seed");
            const auto saved = userFolder.getChildFile ("seed" + dara::core::PresetManager::fileExtension);
            juce::MemoryBlock bytes;
            saved.loadFileAsData (bytes);
            write (folder, seedName (name) + dara::core::PresetManager::fileExtension, bytes.getData(), bytes.getSize());
        }
    }

    void writeParameterTexts (Processor& processor, const juce::File& folder)
    {
        for (auto* parameter : processor.getParameters())
        {
            // Seed names join the lower-cased parameter name and the value to three decimals, such
            // as "range-0.250".
            for (float value : { 0.0f, 0.25f, 0.5f, 0.599f, 1.0f })
            {
                const auto text = parameter->getText (value, 128);
                const auto units = text.toUTF16();
                // The byte count covers the UTF-16 units without the terminating zero, in native
                // byte order; the parameter-text target zero-fills after whatever it copies.
                const auto bytes = juce::CharPointer_UTF16::getBytesRequiredFor (text.getCharPointer());
                write (folder, parameter->getName (64).toLowerCase() + "-" + juce::String (value, 3),
                       units.getAddress(), bytes);
            }
        }
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: dara_fuzz_seeds <corpus folder>\n";
        return 2;
    }

    // A relative argument resolves against the working directory, while an absolute one is used as
    // it stands.
    const juce::File corpus (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    auto& processor = dara::fuzz::sharedProcessor();

    writeStateChunks (processor, corpus.getChildFile ("state_chunk"));
    writePresetFiles (processor, corpus.getChildFile ("preset_file"));
    writeParameterTexts (processor, corpus.getChildFile ("parameter_text"));

    // Clears the application-data override and deletes the scratch folder with the saved "seed"
    // preset; the processor itself is left undeleted.
    dara::fuzz::removeScratchFolder();
    return 0;
}

// zodaziz-snapshot: the editor's picture for hosts' plug-in browsers. Paints the real editor,
// as it opens in a host, at 100 % and 200 % into the VST3 bundle's snapshot folder, under the
// names hosts look for: <processor class ID>_snapshot.png and <ID>_snapshot_2.0x.png.
//
//   zodaziz-snapshot <bundle>/Contents/Resources/Snapshots

#include <zodaziz_Processor.h>

#include <dara_Identity.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdio>
#include <memory>

namespace
{
    // The class ID of the audio processor, as JUCE's VST3 client declares it (without the VST2
    // replacement IDs): two fixed words, then the manufacturer and plug-in codes, as 32 hex
    // digits, the form the VST3 snapshot names use on every platform.
    juce::String processorClassId()
    {
        using dara::identity::fourCharCode;
        return juce::String::formatted ("ABCDEF019182FAEB%08X%08X",
                                        (unsigned int) fourCharCode (dara::identity::manufacturerCode),
                                        (unsigned int) fourCharCode (dara::identity::pluginCode));
    }

    bool writePng (const juce::Image& image, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        return out.openedOk() && png.writeImageToStream (image, out);
    }

    // The editor sized as the host's window would be at that scale, painted as the screen
    // shows it.
    juce::Image paintAt (juce::AudioProcessorEditor& editor, int percent)
    {
        editor.setSize (560 * percent / 100, 480 * percent / 100);
        juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        return image;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: zodaziz-snapshot <folder for the snapshots>\n");
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "zodaziz-snapshot: cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());

    const auto id = processorClassId();
    const bool written = writePng (paintAt (*editor, 100), folder.getChildFile (id + "_snapshot.png"))
                      && writePng (paintAt (*editor, 200), folder.getChildFile (id + "_snapshot_2.0x.png"));

    // Back at its usual size before it closes: the editor remembers its last scale.
    editor->setSize (560, 480);
    processor->editorBeingDeleted (editor.get());
    editor.reset();

    if (! written)
    {
        std::fprintf (stderr, "zodaziz-snapshot: cannot write into %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }
    return 0;
}

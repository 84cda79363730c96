#include "render_AudioFiles.h"

namespace dara::plugins::zodaziz::render
{

void registerInputFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
   #if JUCE_USE_FLAC
    formats.registerFormat (new juce::FlacAudioFormat(), false);
   #endif
}

namespace
{
    juce::String formatList()
    {
       #if JUCE_USE_FLAC
        return "WAV, AIFF or FLAC";
       #else
        return "WAV or AIFF";
       #endif
    }

    juce::String quoted (const juce::File& file)
    {
        return file.getFullPathName().quoted();
    }
}

OpenedInput openInput (juce::AudioFormatManager& formats, const juce::File& file)
{
    if (file.isDirectory())
        return { nullptr, "cannot read " + quoted (file) + ": it is a folder" };
    if (! file.existsAsFile())
        return { nullptr, "cannot read " + quoted (file) + ": no such file" };

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return { nullptr, "cannot read " + quoted (file) + ": " + stream->getStatus().getErrorMessage() };

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        return { nullptr, "cannot read " + quoted (file) + ": not a " + formatList() + " file" };
    if (reader->numChannels < 1 || reader->numChannels > 2)
        return { nullptr, "cannot use " + quoted (file) + ": it has " + juce::String (reader->numChannels)
                              + " channels; only mono and stereo are supported" };
    if (reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
        return { nullptr, "cannot read " + quoted (file) + ": its header is damaged" };

    return { std::move (reader), {} };
}

SafeAudioWriter::SafeAudioWriter (const juce::File& destinationFile)
    : destination (destinationFile),
      temporary (destinationFile, juce::TemporaryFile::useHiddenFile)
{
}

SafeAudioWriter::~SafeAudioWriter()
{
    // The writer holds the temporary file open; close it before TemporaryFile removes it.
    writer.reset();
}

juce::String SafeAudioWriter::open (double sampleRate, int channels)
{
    const auto cannotWrite = "cannot write " + quoted (destination) + ": ";
    if (destination.isDirectory())
        return cannotWrite + "it is a folder";
    if (! destination.getParentDirectory().isDirectory())
        return cannotWrite + "the folder " + quoted (destination.getParentDirectory()) + " does not exist";

    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
    if (stream->failedToOpen())
        return cannotWrite + stream->getStatus().getErrorMessage();

    // 32 bits per sample make JUCE's WAV writer store IEEE floats.
    writer.reset (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0));
    if (writer == nullptr)
        return cannotWrite + "no WAV writer for this format";
    stream.release(); // now owned by the writer
    return {};
}

bool SafeAudioWriter::write (const juce::AudioBuffer<float>& block, int numSamples)
{
    return writer != nullptr && writer->writeFromAudioSampleBuffer (block, 0, numSamples);
}

juce::String SafeAudioWriter::commit()
{
    const auto cannotWrite = "cannot write " + quoted (destination) + ": ";
    if (writer == nullptr)
        return cannotWrite + "nothing was written";

    if (! writer->flush())
        return cannotWrite + "the disk refused the data";
    writer.reset(); // completes the WAV header and closes the file

    if (! temporary.overwriteTargetFileWithTemporary())
        return cannotWrite + "could not put the finished file in its place";
    return {};
}

} // namespace dara::plugins::zodaziz::render

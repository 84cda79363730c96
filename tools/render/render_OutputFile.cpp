#include "render_OutputFile.h"

#include "render_FileSystem.h"

#include <cmath>

namespace dara::plugins::zodaziz::render
{

namespace
{
    juce::String quoted (const juce::File& file) { return file.getFullPathName().quoted(); }

    std::optional<OutputType::Container> containerFor (const juce::File& file)
    {
        if (file.hasFileExtension ("wav;wave;bwf"))
            return OutputType::Container::wav;
        if (file.hasFileExtension ("aif;aiff;aifc"))
            return OutputType::Container::aiff;
       #if JUCE_USE_FLAC
        if (file.hasFileExtension ("flac"))
            return OutputType::Container::flac;
       #endif
        return std::nullopt;
    }

    const char* containerName (OutputType::Container c)
    {
        return c == OutputType::Container::wav ? "WAV" : c == OutputType::Container::aiff ? "AIFF" : "FLAC";
    }

    bool holds (OutputType::Container c, SampleFormat f)
    {
        if (c == OutputType::Container::wav)
            return f.isFloat ? f.bits == 32 : (f.bits == 16 || f.bits == 24);
        return ! f.isFloat && (f.bits == 16 || f.bits == 24);
    }

    /** The nearest format the container holds, never fewer bits than the input has. */
    SampleFormat keptFormat (OutputType::Container c, SampleFormat input)
    {
        if (input.isFloat || input.bits > 24)
            return c == OutputType::Container::wav ? SampleFormat { 32, true } : SampleFormat { 24, false };
        return { input.bits <= 16 ? 16 : 24, false };
    }
}

juce::String OutputType::describe() const
{
    return juce::String (format.bits) + (format.isFloat ? "-bit float " : "-bit ") + containerName (container);
}

juce::String writableExtensionsText()
{
   #if JUCE_USE_FLAC
    return ".wav, .aiff or .flac";
   #else
    return ".wav or .aiff";
   #endif
}

juce::String chooseOutput (const juce::File& destination, std::optional<SampleFormat> requested, SampleFormat input, OutputType& outputType)
{
    const auto container = containerFor (destination);
    if (! container)
    {
       #if ! JUCE_USE_FLAC
        if (destination.hasFileExtension ("flac"))
            return "cannot write " + quoted (destination) + ": this build writes no FLAC (name it .wav or .aiff)";
       #endif
        return "cannot write " + quoted (destination) + ": name it with " + writableExtensionsText()
             + ", the formats the renderer writes";
    }

    outputType.container = *container;
    if (requested && ! holds (*container, *requested))
        return "cannot write " + quoted (destination) + ": " + containerName (*container) + " holds no "
             + (requested->isFloat ? "32-bit float" : juce::String (requested->bits) + "-bit") + " samples here (--format)";
    outputType.format = requested ? *requested : keptFormat (*container, input);
    return {};
}

juce::String checkWritableKind (const juce::String& path, const juce::String& what)
{
    switch (kindOf (writeTarget (path)))
    {
        case FileKind::folder: return what + " " + path.quoted() + " is a folder";
        case FileKind::other:  return what + " " + path.quoted() + " is not a regular file (a device, pipe or socket); only files are written";
        case FileKind::regular:
        case FileKind::missing: break;
    }
    return {};
}

juce::File temporaryFileFor (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto tag = juce::String::toHexString (juce::Random().nextInt()).paddedLeft ('0', 8); // a Random of its own: batch workers name files at once
    const auto named = "." + target.getFileName() + "." + tag + ".part";
    const auto fits = (int) named.getNumBytesAsUTF8() <= longestNameIn (folder.getFullPathName());
    return folder.getChildFile (fits ? named : ".zodaziz-render." + tag + ".part");
}

SafeAudioWriter::SafeAudioWriter (const juce::File& destinationFile, const OutputType& chosenType, const juce::StringPairArray& fields)
    : destination (writeTarget (destinationFile.getFullPathName())), outputType (chosenType), metadata (fields)
{
}

SafeAudioWriter::~SafeAudioWriter()
{
    removeTemporary();
}

void SafeAudioWriter::removeTemporary()
{
    writer.reset(); // closes the file
    if (temporary != juce::File())
        temporary.deleteFile();
    temporary = juce::File();
}

juce::String SafeAudioWriter::open (double sampleRate, int channels)
{
    const auto cannotWrite = "cannot write " + quoted (destination) + ": ";
    if (checkWritableKind (destination.getFullPathName(), "OUT").isNotEmpty())
        return cannotWrite + "it is not a regular file";
    if (kindOf (destination.getParentDirectory().getFullPathName()) != FileKind::folder)
        return cannotWrite + "the folder " + quoted (destination.getParentDirectory()) + " does not exist";

    juce::String reason;
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto candidate = temporaryFileFor (destination);
        reason = createNewFile (candidate.getFullPathName());
        if (reason.isEmpty())
        {
            temporary = candidate;
            break;
        }
    }
    if (temporary == juce::File())
        return cannotWrite + "no temporary file could be made beside it (" + reason + ")";

    auto stream = std::make_unique<juce::FileOutputStream> (temporary);
    if (stream->failedToOpen())
        return cannotWrite + stream->getStatus().getErrorMessage();

    std::unique_ptr<juce::AudioFormat> format;
    if (outputType.container == OutputType::Container::wav)
        format = std::make_unique<juce::WavAudioFormat>();
    else if (outputType.container == OutputType::Container::aiff)
        format = std::make_unique<juce::AiffAudioFormat>();
   #if JUCE_USE_FLAC
    else
        format = std::make_unique<juce::FlacAudioFormat>();
   #endif
    if (format != nullptr)
        writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, outputType.format.bits,
                                               outputType.container == OutputType::Container::wav ? metadata : juce::StringPairArray(), 0));
    if (writer == nullptr)
        return cannotWrite + "no writer for " + outputType.describe() + " at " + juce::String (sampleRate) + " Hz";
    stream.release(); // now owned by the writer
    return {};
}

bool SafeAudioWriter::write (const juce::AudioBuffer<float>& block, int numSamples)
{
    if (writer == nullptr)
        return false;
    if (outputType.format.isFloat)
        return writer->writeFromAudioSampleBuffer (block, 0, numSamples);
    return writeQuantised (block, numSamples);
}

bool SafeAudioWriter::writeQuantised (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto channels = block.getNumChannels();
    if (quantisedCapacity < numSamples * channels)
    {
        quantised.malloc ((size_t) (numSamples * channels));
        quantisedCapacity = numSamples * channels;
    }

    const auto steps = (double) (1 << (outputType.format.bits - 1));
    const auto shift = 32 - outputType.format.bits;
    const int* channelData[3] = {}; // null-terminated, as some writers expect
    // Frame by frame, so the noise of a sample does not depend on how the file is cut into blocks.
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto x = (double) block.getSample (c, i) * steps;
            if (! std::isfinite (x))
                x = 0.0;
            if (x != std::floor (x))
                x += (double) dither.nextFloat() - (double) dither.nextFloat();
            const auto step = (int) juce::jlimit (-steps, steps - 1.0, std::floor (x + 0.5));
            quantised[c * numSamples + i] = (int) ((juce::uint32) step << shift);
        }
    }
    for (int c = 0; c < channels; ++c)
        channelData[c] = quantised + c * numSamples;
    return writer->write (channelData, numSamples);
}

juce::String SafeAudioWriter::commit()
{
    const auto cannotWrite = "cannot write " + quoted (destination) + ": ";
    if (writer == nullptr)
        return cannotWrite + "nothing was written";
    // Only JUCE's WAV writer can be flushed and say whether the disk took everything.
    if (outputType.container == OutputType::Container::wav && ! writer->flush())
        return cannotWrite + "the disk refused the data";
    writer.reset(); // completes the header and closes the file

    if (const auto reason = replaceWithFinishedFile (temporary.getFullPathName(), destination.getFullPathName()); reason.isNotEmpty())
        return cannotWrite + "could not put the finished file in its place (" + reason + ")";
    temporary = juce::File();
    return {};
}

} // namespace dara::plugins::zodaziz::render

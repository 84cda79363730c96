#pragma once

#include "render_AudioFiles.h"

#include <optional>

namespace dara::plugins::zodaziz::render
{

/** The file an output becomes: its container, from the name's extension, and the sample
    format it holds. */
struct OutputType
{
    enum class Container { wav, aiff, flac };

    Container container = Container::wav;
    SampleFormat format;

    /** "24-bit WAV", "32-bit float WAV", ... */
    juce::String describe() const;
};

/** Picks the output's container from OUT's extension and its sample format: the one asked
    for, else the input's where the container holds it (8-bit input gets 16 bits, 32-bit
    integer input 32-bit float in WAV, float input 24 bits in AIFF and FLAC). Empty on
    success; otherwise why OUT cannot be written like that, one line. */
juce::String chooseOutput (const juce::File& destination, std::optional<SampleFormat> requested, SampleFormat input, OutputType& outputType);

/** The extensions an output may have, for messages. */
juce::String writableExtensionsText();

/** Whether an output, or the report, may be written to `path`: only where nothing is, or a
    regular file (links followed). Empty when it may; otherwise one line naming what is in the
    way, starting with `what`. */
juce::String checkWritableKind (const juce::String& path, const juce::String& what);

/** Writes the output to a temporary file beside the destination and puts it in the
    destination's place only on commit, so a failed or interrupted render never leaves a
    half-written file under the destination's name. Without a commit the temporary file is
    removed and the destination stays as it was. A destination reached through a link is the
    linked file; one that exists keeps its access rights. Integer formats are dithered (TPDF,
    one step of the format at most, the same noise for the same file every time); samples
    that lie exactly on the format's steps pass unchanged, so silence stays silent. */
class SafeAudioWriter
{
public:
    SafeAudioWriter (const juce::File& destination, const OutputType& outputType, const juce::StringPairArray& metadata = {});
    ~SafeAudioWriter();

    /** Empty when ready; otherwise one line saying why the destination cannot be written. */
    juce::String open (double sampleRate, int channels);
    bool write (const juce::AudioBuffer<float>& block, int numSamples);
    /** Finishes the file and replaces the destination; empty on success. */
    juce::String commit();

private:
    bool writeQuantised (const juce::AudioBuffer<float>& block, int numSamples);
    void removeTemporary();

    juce::File destination, temporary;
    OutputType outputType;
    juce::StringPairArray metadata;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::HeapBlock<int> quantised;
    int quantisedCapacity = 0;
    juce::Random dither { 0x5eed };

    JUCE_DECLARE_NON_COPYABLE (SafeAudioWriter)
};

/** A temporary name for a file written beside `target`: hidden, after the target's name
    where the file system allows a name that long, otherwise short. */
juce::File temporaryFileFor (const juce::File& target);

} // namespace dara::plugins::zodaziz::render

#pragma once

#include "render_Encoding.h"
#include "render_FileSystem.h"

#include <optional>

namespace dara::plugins::zodaziz::render
{

/** Picks the output's container from OUT's extension and its sample format: the one asked
    for, else the input's where the container holds it (8-bit input gets 16 bits, float input
    24 bits in AIFF and FLAC, which hold no floats). Empty on
    success; otherwise why OUT cannot be written like that, one line. */
juce::String chooseOutput (const juce::File& destination, std::optional<SampleFormat> requested, SampleFormat input, OutputType& outputType);

/** The extensions an output may have, for messages. */
juce::String writableExtensionsText();

/** Whether an output, or the report, may be written to `path`: only where nothing is, or a
    regular file (links followed). Empty when it may; otherwise one line naming what is in the
    way, starting with `what`. */
juce::String checkWritableKind (const juce::String& path, const juce::String& what);

/** The sample frames written to a file, as a count and a checksum of their words in frame
    order: what reading the file back must give. */
class WrittenAudio
{
public:
    void add (const int* const* channels, int numChannels, int numFrames);

    juce::int64 frames() const { return frameCount; }
    std::uint64_t checksum() const { return hash; }

private:
    std::uint64_t hash = 0;
    std::uint64_t nextWeight = 0x9e3779b97f4a7c15ull;
    juce::int64 frameCount = 0;
};

/** Writes an output to a temporary file beside the destination and puts it in the
    destination's place only once it is proven: every write checked, the file synced, then
    read back with the renderer's own reader, which must find exactly the frames and samples
    that were written. Without replace() the temporary file is removed and the destination
    stays as it was. A destination reached through a link is the linked file; one that exists
    keeps its owner, group, access rights and extended attributes, given to the temporary file
    before any audio goes in. Integer formats are dithered (TPDF, one step of the format at
    most, the same noise for the same file every time); samples that lie exactly on the
    format's steps, and values that round to zero, pass without dither, so silence stays
    silent. Samples beyond full scale are counted as clipped. */
class SafeAudioWriter
{
public:
    SafeAudioWriter (const juce::File& destination, const OutputType& outputType,
                     std::shared_ptr<const CarriedMetadata> metadata);
    ~SafeAudioWriter();

    /** Empty when ready; otherwise one line saying why the destination cannot be written. */
    juce::String open (double sampleRate, int channels, juce::int64 expectedFrames,
                       const std::optional<std::array<juce::uint8, 10>>& exactAiffRate);
    /** Processed audio, quantised to the output's format. */
    bool write (const juce::AudioBuffer<float>& block, int numSamples);
    /** Words already in the output's format (left-aligned integers), written as they are. */
    bool writeWords (const int* const* words, int numSamples);
    /** Completes, syncs and proves the temporary file; empty on success, otherwise why the
        destination cannot be written. Clipped samples fail it unless `clippingAccepted`. */
    juce::String finish (bool clippingAccepted);
    /** Puts the proven file in the destination's place; empty on success. */
    juce::String replace();

    juce::int64 clippedSamples() const { return clipped; }
    const juce::StringArray& notCarried() const { return uncarried; }
    /** Why the last write failed, in a few words ("the disk is full"). */
    juce::String writeFailure() const;

private:
    bool writeChecked (const int* const* words, int numSamples);
    void quantise (const juce::AudioBuffer<float>& block, int numSamples);
    juce::String clippingRefusal() const;
    void removeTemporary();

    juce::File destination, temporary;
    OutputType outputType;
    std::shared_ptr<const CarriedMetadata> metadata;
    std::unique_ptr<NewFile> file;
    std::unique_ptr<juce::OutputStream> stream;
    std::unique_ptr<Encoder> encoder;
    juce::StringArray uncarried;
    WrittenAudio written;
    int channelCount = 0;
    juce::HeapBlock<int> words;
    int wordsCapacity = 0;
    juce::Random dither { 0x5eed };
    juce::int64 clipped = 0;
    double peak = 0.0; // of the samples written, full scale 1

    JUCE_DECLARE_NON_COPYABLE (SafeAudioWriter)
};

/** Writes `bytes` to `destination` the same way (beside it, synced, read back, then renamed);
    empty on success, otherwise one line. */
juce::String writeFileSafely (const juce::File& destination, const juce::MemoryBlock& bytes);

/** A temporary name for a file written beside `target`: hidden, after the target's name
    where the file system allows a name that long, otherwise short. */
juce::File temporaryFileFor (const juce::File& target);

} // namespace dara::plugins::zodaziz::render

#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace dara::plugins::zodaziz::render
{

/** The formats JUCE reads that the renderer reads too (for reading finished outputs back). */
void registerInputFormats (juce::AudioFormatManager& formats);

/** How the samples of a file are stored. */
struct SampleFormat
{
    int bits = 32;
    bool isFloat = true;

    bool operator== (const SampleFormat& other) const { return bits == other.bits && isFloat == other.isFloat; }
};

/** What a WAV or AIFF file's header says once its chunks are walked, with the length the file
    really holds. Built from the bytes alone, so it can be tested on any header. */
struct HeaderProbe
{
    enum class Container { unknown, wav, aiff, flac };

    Container container = Container::unknown;
    juce::String refusal;   // why the file cannot be used, in a few words; empty when it can
    int channels = 0;
    double sampleRate = 0.0;
    SampleFormat format;
    bool bigEndian = false;
    bool unsignedBytes = false; // 8-bit WAV
    juce::int64 dataStart = 0;  // byte offset of the first sample frame
    juce::int64 frames = 0;     // the frames the file holds, whatever the header declares
    juce::int64 declaredFrames = 0;
    juce::String correction; // set when the header's length was corrected from the file's

    int bytesPerFrame() const { return channels * (format.bits / 8); }
};

/** Reads the header of the file behind `stream` (the whole stream is the file). */
HeaderProbe probeHeader (juce::InputStream& stream);

/** A reader of the plain sample frames a WAV or AIFF probe found (not FLAC), taking ownership
    of `stream`, which holds the whole file. It reads exactly probe.frames frames and fails,
    rather than making up silence, where the stream ends before them. */
std::unique_ptr<juce::AudioFormatReader> createPcmReader (juce::InputStream* stream, const HeaderProbe& probe);

/** The extensions the reader takes in folders, lower case, with the dot. */
juce::StringArray readableExtensions();

/** Opens IN for reading, or says in one line why it cannot be used. */
struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;
    juce::String correction;       // a note when the header's length was corrected
    SampleFormat format;           // as stored in the file
    juce::StringPairArray metadata; // a WAV's broadcast-wave and INFO fields, as JUCE reads them
};

OpenedInput openInput (const juce::File& file);

} // namespace dara::plugins::zodaziz::render

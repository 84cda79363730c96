#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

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

/** One piece of an input file that is neither audio nor its format: a WAV or AIFF chunk, or a
    FLAC metadata block. It is copied from the input file while the output is written, never
    held in memory, so its size does not matter. */
struct CarriedPiece
{
    juce::String id;          // a chunk's four characters ("LIST", "bext", "iXML", "MARK"); for FLAC
                              // the block's type name ("VORBIS_COMMENT", "PICTURE", "APPLICATION", ...)
    juce::int64 offset = 0;   // where the piece starts in the input: its chunk or block header
    juce::int64 size = 0;     // header and payload, without a RIFF/IFF pad byte
    bool afterAudio = false;  // a chunk that stands after the sample data
    bool beforeFormat = false; // a chunk that stands before the format chunk (`fmt `, COMM)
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
    std::vector<CarriedPiece> pieces; // every chunk but the format and audio ones, in order
    std::optional<std::array<juce::uint8, 10>> exactAiffRate; // COMM's rate, as stored

    int bytesPerFrame() const { return channels * (format.bits / 8); }
};

/** Everything of the input that a render does not change, with what its text fields say for
    containers that cannot hold the pieces themselves. */
struct CarriedMetadata
{
    juce::File source;
    HeaderProbe::Container container = HeaderProbe::Container::unknown;
    std::vector<CarriedPiece> pieces;   // in the input's order

    /** Text fields with a counterpart in every container: keys "title", "artist", "comment",
        "date", "genre". */
    juce::StringPairArray tags;
    /** Fields of the pieces that hold the tags (INFO entries, Vorbis comments, AIFF text
        chunks) that have no counterpart, named for the report: "INFO ISFT", "comment ENCODER". */
    juce::StringArray fieldsWithoutCounterpart;

    /** Markers, where the input holds them in a form another container has too: a WAV's cue
        points (named by the labels of its associated-data list) or an AIFF's MARK chunk. */
    struct Marker
    {
        juce::uint32 id = 0;
        juce::int64 frame = 0;
        juce::String name;
    };
    std::vector<Marker> markers;
    /** The pieces the markers were read from: carried as markers into another container. */
    juce::StringArray markerPieceIds;
};

/** Reads the header of the file behind `stream` (the whole stream is the file). */
HeaderProbe probeHeader (juce::InputStream& stream);

/** The renderer's own readers: where a read fails, they say why rather than hand out silence. */
class InputReader : public juce::AudioFormatReader
{
public:
    using juce::AudioFormatReader::AudioFormatReader;

    /** Why the last read failed, one line without the file's name ("the FLAC frame at
        0:01.37 is damaged", "the file ends early"); empty while every read succeeded. */
    juce::String failure;
};

/** A reader of the plain sample frames a WAV or AIFF probe found (not FLAC), taking ownership
    of `stream`, which holds the whole file. It reads exactly probe.frames frames and fails,
    rather than making up silence, where the stream ends before them. */
std::unique_ptr<InputReader> createPcmReader (juce::InputStream* stream, const HeaderProbe& probe);

/** The extensions the reader takes in folders, lower case, with the dot. */
juce::StringArray readableExtensions();

/** Opens IN for reading, or says in one line why it cannot be used. */
struct OpenedInput
{
    std::unique_ptr<InputReader> reader;
    juce::String error;
    juce::String correction;       // a note when the header's length was corrected
    SampleFormat format;           // as stored in the file
    std::shared_ptr<CarriedMetadata> metadata; // what the output carries; never null once opened
    std::optional<std::array<juce::uint8, 10>> exactAiffRate; // an AIFF input's rate, as stored
};

OpenedInput openInput (const juce::File& file);

} // namespace dara::plugins::zodaziz::render

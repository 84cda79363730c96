#pragma once

#include "render_AudioFiles.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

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

/** How an encoder lays out the output. */
struct EncoderSetup
{
    OutputType type;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 expectedFrames = 0; // the input's length; a WAV expected over 4 GiB is laid out as RF64
    /** An AIFF input's sample rate exactly as its header stores it (80-bit extended), so an AIFF
        output keeps it to the last bit. */
    std::optional<std::array<juce::uint8, 10>> exactAiffRate;
};

/** Writes one output file's container: headers, the carried metadata and the sample frames. */
class Encoder
{
public:
    virtual ~Encoder() = default;

    /** Sample frames as 32-bit words: integer formats left-aligned (a 16-bit sample v as
        v << 16, as JUCE's readers hand them out), float formats as the float's bits. False
        when the stream refused them. */
    virtual bool write (const int* const* channels, int numFrames) = 0;

    /** Completes the file (sizes, totals, pieces that stand after the audio). False when the
        stream refused anything. */
    virtual bool finish() = 0;
};

/** For an output of another container than the input's: the id of every piece that holds
    neither tags nor mere filler (nor markers, where the output holds them), then the fields
    without a counterpart, added to `notCarried`. */
void nameWhatOtherContainersCannotCarry (const CarriedMetadata& metadata, bool outputHoldsMarkers, juce::StringArray& notCarried);

/** An encoder writing to `stream` (seekable; not owned, it must outlive the encoder). Pieces of
    an input of the same container are copied byte for byte and in order (a pad byte is added
    where the input left it out); for another container the tags are written in the output's
    own form, and every piece or field that cannot be carried is added to `notCarried` by name
    ("iXML", "INFO ISFT", "PICTURE"). Null, with `error` set to one line, where the setup cannot
    be written. Nothing is ever invented: an input without a field gives an output without it. */
std::unique_ptr<Encoder> createEncoder (const EncoderSetup& setup, juce::OutputStream& stream,
                                        const CarriedMetadata& metadata, juce::StringArray& notCarried,
                                        juce::String& error);

} // namespace dara::plugins::zodaziz::render

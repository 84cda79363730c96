#pragma once

#include "render_Encoding.h"

#if JUCE_USE_FLAC

namespace dara::plugins::zodaziz::render
{

/** Reads a FLAC file's samples through libFLAC and says where its stream is damaged, rather
    than play the damaged frames as silence. Samples come out left-aligned in 32-bit words
    (a 16-bit sample v as v << 16), as from JUCE's readers.

    Damage is any frame libFLAC cannot decode (lost sync, a bad header, a CRC mismatch), a
    frame missing from the sequence, bytes after the last frame that are no frame, or a frame
    shorter than the stream's block size with more frames after it. A stream that merely
    stops, its last frame cut off by the end of the file, is sound: its frames end with the
    last whole one. */
class FlacReader : public InputReader
{
public:
    /** Takes ownership of `stream` (not null), which holds the whole file; check isOpen()
        afterwards. */
    explicit FlacReader (juce::InputStream* stream);
    ~FlacReader() override;

    /** False when the stream's start (its signature and STREAMINFO) cannot be read. */
    bool isOpen() const;

    /** Decodes the whole stream once: the sample frames the file really holds. -1, with
        `failure` set, where a frame is damaged. */
    juce::int64 countHeldFrames();

    bool readSamples (int* const* destination, int numDestChannels, int destOffset,
                      juce::int64 startFrame, int numFrames) override;

private:
    class Decoding;
    std::unique_ptr<Decoding> decoding;

    bool fillFrom (juce::int64 position);
    void copyOut (int* const* destination, int numDestChannels, int destOffset, juce::int64 startFrame, int count) const;
};

/** A time in a stream as m:ss.cc, or h:mm:ss.cc from an hour on; rounded down, so that it
    never names a moment after `frame`. */
juce::String streamClock (juce::int64 frame, double sampleRate);

/** The metadata blocks of the FLAC file behind `stream` (all of it, its bytes from the
    signature on) that an output carries: every block but STREAMINFO, SEEKTABLE and
    PADDING, in the file's order, with the tags its Vorbis comments hold. Blocks are walked
    by their headers, never read whole, except a Vorbis comment block of sane size. */
CarriedMetadata readFlacMetadata (juce::InputStream& stream, const juce::File& source);

/** A FLAC encoder for createEncoder: 16, 24 or 32-bit integer samples at compression level 5,
    with no seek table and no padding. A FLAC input's metadata blocks are copied byte for byte
    right after STREAMINFO; another input's tags become a Vorbis comment block, and whatever
    else it holds is named in `notCarried`. */
std::unique_ptr<Encoder> createFlacEncoder (const EncoderSetup& setup, juce::OutputStream& stream,
                                            const CarriedMetadata& metadata, juce::StringArray& notCarried,
                                            juce::String& error);

} // namespace dara::plugins::zodaziz::render

#endif

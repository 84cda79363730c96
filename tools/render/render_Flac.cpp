/*
 * Reads FLAC through libFLAC's stream decoder one frame at a time and reports any damage as a time
 * in the stream. It also walks the metadata blocks to collect Vorbis comment tags and the blocks
 * worth carrying over, and writes FLAC with an encoder that splices those blocks in after
 * STREAMINFO. On the read side, readSamples calls fillFrom, which either steps to the next frame
 * or seeks, and then copyOut copies from the frame that Decoding holds. readFlacMetadata records
 * each carried block's offset and size. FlacEncoder later reopens the source file and copies those
 * bytes from inside libFLAC's write callback while the encoder starts. Samples travel as
 * left-aligned 32-bit ints in both directions: the decoder shifts them up and the encoder shifts
 * them back down.
 */
#include "render_Flac.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace dara::plugins::zodaziz::render
{

//==============================================================================
// Reading

juce::String streamClock (juce::int64 frame, double sampleRate)
{
    // The sample rate is truncated and clamped to at least 1, so the division below can never be
    // by zero.
    const auto rate = juce::jmax ((juce::int64) 1, (juce::int64) sampleRate); // FLAC rates are whole numbers
    // Negative frames count as 0. For example, frame 4410123 at 44100 Hz gives 441012300 / 44100 =
    // 10000 hundredths, which the lines below turn into "1:40.00".
    const auto hundredths = juce::jmax ((juce::int64) 0, frame) * 100 / rate;
    const auto cc = (int) (hundredths % 100), seconds = (int) (hundredths / 100 % 60);
    const auto minutes = (int) (hundredths / 6000 % 60), hours = (int) (hundredths / 360000);
    // The hours field appears only when nonzero, so minutes wrap at 60 only in the longer form.
    if (hours > 0)
        return juce::String::formatted ("%d:%02d:%02d.%02d", hours, minutes, seconds, cc);
    return juce::String::formatted ("%d:%02d.%02d", minutes, seconds, cc);
}

/** libFLAC's decoder over the reader's stream, one frame at a time, under the damage rules.

    libFLAC reports a damaged frame through its error callback and then carries on, handing
    out silence in place of what it could not decode; where a whole frame is missing it hands
    out silence without any error. An error is therefore held back until the next frame comes
    or the stream ends: a frame after it means the stream was damaged where the error arose.
    So does the end of the stream, unless the file ended while libFLAC was still reading a
    frame: a stream cut off in its last frame, which libFLAC reports as a lost sync (or not at
    all, where the cut falls on a 4-byte boundary). */
class FlacReader::Decoding
{
public:
    // frame: a new frame is in samples and frameStart. end: the stream ended cleanly. damaged:
    // damagedAt holds the first sample of the bad frame. unseekable: a seek or rewind failed.
    enum class Step { frame, end, damaged, unseekable };

    // The stream is referenced, not owned, so it must outlive this object.
    explicit Decoding (juce::InputStream& in) : source (in) {}

    // Rewinds the stream, then reads metadata up to the first frame. It succeeds only if a
    // STREAMINFO block with nonzero channels and sample rate arrived through takeMetadata during
    // that call.
    bool start()
    {
        if (decoder == nullptr || ! source.setPosition (0))
            return false;
        // MD5 checking would only say that something differs, not where.
        FLAC__stream_decoder_set_md5_checking (decoder.get(), false);
        // Passing this as client data lets the static callbacks reach the members through of().
        if (FLAC__stream_decoder_init_stream (decoder.get(), readBytes, seekTo, tellPosition, measureLength, isAtEnd,
                                              takeFrame, takeMetadata, noteError, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            return false;
        return FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) && hasInfo
            && info.channels > 0 && info.sample_rate > 0;
    }

    /** Decodes the frame that follows the current one. */
    Step next()
    {
        // One process_single call may consume metadata or resync without delivering a frame, so
        // the loop runs until accept sets gotFrame.
        gotFrame = false;
        while (! gotFrame)
        {
            // damagedAt sticks: once it is set, every further call returns damaged until forget
            // clears it.
            if (damagedAt >= 0)
                return Step::damaged;
            // At end of stream, atEnd decides whether an error still being held back counts as
            // damage.
            if (FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
                return atEnd();
            // This fails when accept aborted the write callback over damage, or when a read
            // failed.
            if (! FLAC__stream_decoder_process_single (decoder.get()))
            {
                // A cut in a frame header ends the stream with a failure of its own.
                if (damagedAt < 0 && FLAC__stream_decoder_get_state (decoder.get()) == FLAC__STREAM_DECODER_END_OF_STREAM)
                    return atEnd();
                // A position set by accept is kept. Otherwise the frame libFLAC was expected to
                // decode is blamed, clamped to 0 because expectedStart is -1 after a seek.
                damagedAt = damagedAt >= 0 ? damagedAt : juce::jmax ((juce::int64) 0, expectedStart); // libFLAC gave up here
                return Step::damaged;
            }
        }
        return Step::frame;
    }

    /** Decodes the frame holding `position`, from `position` on. */
    Step seek (juce::int64 position)
    {
        // Position 0 goes through a reset rather than seek_absolute, and forget(0) keeps
        // expectedStart known, so frames missing from the very start are still caught.
        if (position == 0)
            return rewind() ? next() : Step::unseekable;
        // forget(-1) marks expectedStart unknown, so the frame the seek lands on is not taken for
        // a gap.
        forget (-1);
        const auto state = FLAC__stream_decoder_get_state (decoder.get());
        if (state == FLAC__STREAM_DECODER_ABORTED || state == FLAC__STREAM_DECODER_SEEK_ERROR)
            FLAC__stream_decoder_flush (decoder.get()); // libFLAC seeks from no other state
        gotFrame = false;
        // seek_absolute decodes the frame holding the target and delivers it through takeFrame,
        // which is why gotFrame says whether a frame arrived.
        if (! FLAC__stream_decoder_seek_absolute (decoder.get(), (FLAC__uint64) position))
        {
            FLAC__stream_decoder_flush (decoder.get());
            return Step::unseekable;
        }
        reachedEnd = endedInFrame = false; // the search may have read up to the end
        return gotFrame ? Step::frame : Step::unseekable;
    }

    // libFLAC's reset makes it read the metadata again. next's loop passes over that, because no
    // frame arrives during it.
    bool rewind()
    {
        forget (0);
        return FLAC__stream_decoder_reset (decoder.get());
    }

    // A half-open range from frameStart to frameEnd. It is empty while frameLength is 0, so after
    // forget nothing counts as held.
    bool holds (juce::int64 position) const { return position >= frameStart && position < frameEnd(); }
    juce::int64 frameEnd() const { return frameStart + frameLength; }

    // Filled by takeMetadata; the FlacReader constructor copies the format from it.
    FLAC__StreamMetadata_StreamInfo info {};
    bool hasInfo = false;
    bool keepSamples = true; // off while frames are only counted
    // One vector per channel, each sample shifted so that its top bit sits at bit 31.
    std::vector<std::vector<int>> samples; // the current frame, left-aligned
    juce::int64 frameStart = 0;
    int frameLength = 0;
    // -1 while no damage has been found.
    juce::int64 damagedAt = -1; // the first sample of the damaged frame

private:
    // If the file ran out while libFLAC was inside a frame, this reports end rather than damage,
    // so the reader says the file ends early.
    Step atEnd()
    {
        if (errorAt >= 0 && ! endedInFrame)
        {
            damagedAt = errorAt;
            return Step::damaged;
        }
        return Step::end;
    }

    // Only the first end counts: libFLAC may ask again after its state has changed, and that must
    // not overwrite endedInFrame.
    void noteEnd (FLAC__StreamDecoderState state)
    {
        if (! reachedEnd)
            endedInFrame = state == FLAC__STREAM_DECODER_READ_FRAME;
        reachedEnd = true;
    }

    /** Starts over at `position` (-1: wherever a seek lands). */
    void forget (juce::int64 position)
    {
        frameStart = juce::jmax ((juce::int64) 0, position);
        frameLength = 0;
        expectedStart = position;
        errorAt = damagedAt = shortFrameAt = -1;
        reachedEnd = endedInFrame = false;
    }

    static Decoding& of (void* data) { return *static_cast<Decoding*> (data); }

    // Each read is capped at 1 MiB so the count fits the int that the stream's read takes.
    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder* decoder, FLAC__byte buffer[], size_t* bytes, void* data)
    {
        const auto got = of (data).source.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
        // A negative count aborts decoding, and next then reports damage at expectedStart.
        if (got < 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = (size_t) got;
        if (got > 0)
            return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        // Zero bytes means the end; the decoder state at this moment tells whether libFLAC was
        // partway through a frame.
        of (data).noteEnd (FLAC__stream_decoder_get_state (decoder));
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* data)
    {
        return of (data).source.setPosition ((juce::int64) offset) ? FLAC__STREAM_DECODER_SEEK_STATUS_OK
                                                                   : FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    }

    static FLAC__StreamDecoderTellStatus tellPosition (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* data)
    {
        *offset = (FLAC__uint64) of (data).source.getPosition();
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    // A stream of unknown length answers unsupported to libFLAC.
    static FLAC__StreamDecoderLengthStatus measureLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* data)
    {
        const auto total = of (data).source.getTotalLength();
        if (total < 0)
            return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
        *length = (FLAC__uint64) total;
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    // libFLAC asks this before every read, and reads nothing more once it is true.
    static FLAC__bool isAtEnd (const FLAC__StreamDecoder* decoder, void* data)
    {
        // noteEnd is called both here and in readBytes because libFLAC may notice the end through
        // either callback.
        const bool exhausted = of (data).source.isExhausted();
        if (exhausted)
            of (data).noteEnd (FLAC__stream_decoder_get_state (decoder));
        return exhausted;
    }

    static void takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* data)
    {
        // Every other block type is ignored here; readFlacMetadata walks the blocks on its own.
        if (block->type == FLAC__METADATA_TYPE_STREAMINFO)
        {
            of (data).info = block->data.stream_info;
            of (data).hasInfo = true;
        }
    }

    // Only the first error is kept, placed at the expected start of the frame being read, or at 0
    // where that is unknown after a seek.
    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    {
        auto& self = of (data);
        if (self.errorAt < 0)
            self.errorAt = juce::jmax ((juce::int64) 0, self.expectedStart);
    }

    // Returning ABORT makes process_single or seek_absolute fail; next turns that into
    // Step::damaged through damagedAt.
    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                     const FLAC__int32* const buffer[], void* data)
    {
        return of (data).accept (*frame, buffer) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                 : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    /** The first sample of the earliest damage a frame arriving at `start` reveals, or -1. */
    juce::int64 damageBefore (juce::int64 start) const
    {
        // Picks the smallest of the candidate positions, skipping any that are -1.
        juce::int64 earliest = -1;
        const auto consider = [&earliest] (juce::int64 at) {
            if (at >= 0 && (earliest < 0 || at < earliest))
                earliest = at;
        };
        consider (errorAt);
        consider (shortFrameAt); // a frame cut short, and the stream goes on
        // Where frames are missing, libFLAC makes up a silent one without an error and hands
        // it out together with the next real frame: one read of a frame, two frames.
        if (gotFrame)
            consider (frameStart);
        // For example, a frame ending at 4096 sets expectedStart to 4096. If the next frame then
        // starts at 8192, samples 4096 to 8191 are missing and the damage is placed at 4096.
        if (expectedStart >= 0 && start != expectedStart)
            consider (expectedStart); // frames left out
        return earliest;
    }

    // Records the frame and moves expectedStart past it. It returns false, and leaves the held
    // frame unchanged, when damage shows up before it.
    bool accept (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
    {
        const auto start = (juce::int64) frame.header.number.sample_number;
        const auto length = (int) frame.header.blocksize;
        damagedAt = damageBefore (start);
        if (damagedAt >= 0)
            return false;

        // After a seek the first frame starts at the target, shortened by libFLAC.
        const bool fixedBlocks = info.min_blocksize == info.max_blocksize;
        // In a fixed-block stream, a frame shorter than the block size is only noted here. It
        // becomes damage once another frame follows, since a stream's last frame may be short.
        // Example: with 4096-sample blocks, a 1000-sample frame at 40960 followed by any other
        // frame is reported as damaged at 40960.
        if (expectedStart >= 0 && fixedBlocks && (unsigned) length < info.max_blocksize)
            shortFrameAt = start;
        frameStart = start;
        frameLength = length;
        expectedStart = start + length;
        gotFrame = true;
        if (keepSamples)
            keep (frame, buffer);
        return true;
    }

    void keep (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
    {
        // For 16-bit audio the shift is 16, so sample -1 (all bits set) becomes -65536. Shifting
        // through uint32 avoids left-shifting a negative signed value.
        const auto shift = 32 - (int) frame.header.bits_per_sample;
        // The channel count is taken from each frame's own header.
        samples.resize (frame.header.channels);
        for (size_t channel = 0; channel < samples.size(); ++channel)
        {
            auto& out = samples[channel];
            out.resize (frame.header.blocksize);
            for (size_t i = 0; i < out.size(); ++i)
                out[i] = (int) ((juce::uint32) buffer[channel][i] << shift);
        }
    }

    juce::InputStream& source;
    // FLAC__stream_decoder_new may give null, in which case start returns false.
    std::unique_ptr<FLAC__StreamDecoder, decltype (&FLAC__stream_decoder_delete)> decoder { FLAC__stream_decoder_new(),
                                                                                           &FLAC__stream_decoder_delete };
    // Starting at 0 means a stream whose first frame does not begin at sample 0 is reported
    // damaged at 0.
    juce::int64 expectedStart = 0; // -1: unknown, after a seek
    juce::int64 errorAt = -1;
    juce::int64 shortFrameAt = -1;
    // Set by accept, cleared at the start of next and seek.
    bool gotFrame = false;
    bool reachedEnd = false, endedInFrame = false; // the first time the file ended, in a frame
};

// If start fails, none of the format fields are set here, and isOpen reads numChannels.
FlacReader::FlacReader (juce::InputStream* stream)
    : InputReader (stream, "FLAC"), decoding (std::make_unique<Decoding> (*stream))
{
    if (! decoding->start())
        return;
    const auto& info = decoding->info;
    sampleRate = info.sample_rate;
    bitsPerSample = info.bits_per_sample;
    numChannels = info.channels;
    // STREAMINFO gives 0 total samples when the encoder did not know the length.
    lengthInSamples = (juce::int64) info.total_samples;
    usesFloatingPointData = false;
}

FlacReader::~FlacReader() = default;

bool FlacReader::isOpen() const { return numChannels > 0; }

namespace
{
    juce::String damagedFrame (juce::int64 start, double sampleRate)
    {
        return "the FLAC frame at " + streamClock (start, sampleRate) + " is damaged";
    }
}

// Decodes the whole stream without keeping samples and returns the sample after the last good
// frame. On failure it sets failure and returns -1. It rewinds at the end so reading can begin
// again at 0.
juce::int64 FlacReader::countHeldFrames()
{
    auto& d = *decoding;
    // Frame positions are still tracked while samples are not kept.
    d.keepSamples = false;
    auto step = d.rewind() ? d.next() : Decoding::Step::unseekable;
    while (step == Decoding::Step::frame)
        step = d.next();
    // After damage this is still the end of the last accepted frame, because accept returns before
    // overwriting the held frame.
    const auto held = d.frameEnd();
    d.keepSamples = true;
    if (step == Decoding::Step::damaged)
        failure = damagedFrame (d.damagedAt, sampleRate);
    else if (step == Decoding::Step::unseekable || ! d.rewind())
        failure = "the FLAC stream cannot be read from its start again";
    return failure.isEmpty() ? held : -1;
}

// Makes the held frame contain position: it takes the next frame when position is exactly where
// the held one ends, and seeks otherwise. On failure it sets failure and returns false.
bool FlacReader::fillFrom (juce::int64 position)
{
    auto& d = *decoding;
    if (d.holds (position))
        return true;
    const auto step = position == d.frameEnd() ? d.next() : d.seek (position);
    // Any frame that arrives must also hold position, or the step counts as a failure.
    if (step == Decoding::Step::frame && d.holds (position))
        return true;
    if (step == Decoding::Step::damaged)
        failure = damagedFrame (d.damagedAt, sampleRate);
    else if (step == Decoding::Step::end)
        failure = "the file ends early";
    else
        failure = "the FLAC stream cannot be sought to " + streamClock (position, sampleRate);
    return false;
}

// from is the offset of startFrame inside the held frame; the caller keeps the whole count within
// that frame. Null destinations are skipped, and channels beyond the frame's own are zero-filled.
void FlacReader::copyOut (int* const* destination, int numDestChannels, int destOffset, juce::int64 startFrame, int count) const
{
    const auto& d = *decoding;
    const auto from = (size_t) (startFrame - d.frameStart);
    for (int channel = 0; channel < numDestChannels; ++channel)
    {
        auto* out = destination[channel];
        if (out == nullptr)
            continue;
        if (channel < (int) d.samples.size())
            std::memcpy (out + destOffset, d.samples[(size_t) channel].data() + from, (size_t) count * sizeof (int));
        else
            std::memset (out + destOffset, 0, (size_t) count * sizeof (int));
    }
}

bool FlacReader::readSamples (int* const* destination, int numDestChannels, int destOffset,
                              juce::int64 startFrame, int numFrames)
{
    clearSamplesBeyondAvailableLength (destination, numDestChannels, destOffset, startFrame, numFrames, lengthInSamples);
    // The loop spans frames. With 4096-sample frames, startFrame 4000 and numFrames 200, it copies
    // 96 samples from the frame at 0, then 104 from the frame at 4096, which fillFrom reaches
    // through next.
    while (numFrames > 0)
    {
        if (! fillFrom (startFrame))
            return false;
        const auto count = (int) juce::jmin ((juce::int64) numFrames, decoding->frameEnd() - startFrame);
        copyOut (destination, numDestChannels, destOffset, startFrame, count);
        destOffset += count;
        startFrame += count;
        numFrames -= count;
    }
    return true;
}

//==============================================================================
// Metadata

namespace
{
    // Comment blocks of 1 MiB or more are still carried but not parsed for tags.
    constexpr juce::int64 largestCommentBlock = 1 << 20;
    // One byte holds the last-block flag and the type; three bytes hold a big-endian length.
    constexpr int blockHeaderSize = 4;

    // These names appear in metadata pieces and in carry-failure messages.
    juce::String blockName (int type)
    {
        switch (type)
        {
            case FLAC__METADATA_TYPE_APPLICATION:    return "APPLICATION";
            case FLAC__METADATA_TYPE_VORBIS_COMMENT: return "VORBIS_COMMENT";
            case FLAC__METADATA_TYPE_CUESHEET:       return "CUESHEET";
            case FLAC__METADATA_TYPE_PICTURE:        return "PICTURE";
            default:                                 return "block " + juce::String (type);
        }
    }

    /** STREAMINFO is written anew, a seek table would point into the old frames and padding
        holds nothing. */
    bool isCarried (int type)
    {
        // Every other block type, including unknown ones, is copied into the output.
        return type != FLAC__METADATA_TYPE_STREAMINFO && type != FLAC__METADATA_TYPE_SEEKTABLE
            && type != FLAC__METADATA_TYPE_PADDING;
    }

    struct VorbisField
    {
        const char* name; // as Vorbis comments spell it
        const char* key;  // in CarriedMetadata::tags
    };

    constexpr VorbisField vorbisFields[] = {
        { "TITLE", "title" }, { "ARTIST", "artist" }, { "COMMENT", "comment" }, { "DATE", "date" }, { "GENRE", "genre" },
    };

    // DESCRIPTION also maps to comment. The comparison is case-sensitive; noteComment uppercases
    // the name first.
    const char* tagKeyOf (const juce::String& fieldName)
    {
        if (fieldName == "DESCRIPTION")
            return "comment";
        for (const auto& field : vorbisFields)
            if (fieldName == field.name)
                return field.key;
        return nullptr;
    }

    /** Little-endian fields of a block held in memory, never read past its end. */
    class LittleEndianCursor
    {
    public:
        explicit LittleEndianCursor (const juce::MemoryBlock& b) : block (b) {}

        // Vorbis comment lengths are little-endian, unlike FLAC block headers.
        bool number (juce::uint32& value)
        {
            const char* bytes = nullptr;
            if (! take (4, bytes))
                return false;
            value = juce::ByteOrder::littleEndianInt (bytes);
            return true;
        }

        bool take (juce::uint32 count, const char*& bytes)
        {
            // Comparing against the remaining size, rather than adding count to position, cannot
            // overflow, because position never passes the block's size.
            if (count > block.getSize() - position)
                return false;
            bytes = static_cast<const char*> (block.getData()) + position;
            position += count;
            return true;
        }

    private:
        const juce::MemoryBlock& block;
        size_t position = 0;
    };

    /** A "NAME=value" comment: a tag where it has a counterpart in every container and its
        field is not taken yet, else a field named for the report. */
    void noteComment (const juce::String& comment, CarriedMetadata& metadata)
    {
        const auto equals = comment.indexOfChar ('=');
        // A comment with no '=' or with an empty name is ignored.
        if (equals <= 0)
            return;
        const auto name = comment.substring (0, equals).toUpperCase();
        const auto* key = tagKeyOf (name);
        // The first field to claim a key wins. For example, COMMENT followed by DESCRIPTION lists
        // the second as "comment DESCRIPTION".
        if (key != nullptr && ! metadata.tags.containsKey (key))
            metadata.tags.set (key, comment.substring (equals + 1));
        else
            metadata.fieldsWithoutCounterpart.addIfNotAlreadyThere ("comment " + name);
    }

    void readVorbisComments (const juce::MemoryBlock& payload, CarriedMetadata& metadata)
    {
        LittleEndianCursor cursor (payload);
        juce::uint32 vendorLength = 0, count = 0;
        const char* text = nullptr;
        // The vendor string is skipped. A truncated block stops the parse, keeping whatever tags
        // came before it.
        if (! cursor.number (vendorLength) || ! cursor.take (vendorLength, text) || ! cursor.number (count))
            return;
        for (juce::uint32 i = 0; i < count; ++i)
        {
            juce::uint32 length = 0;
            if (! cursor.number (length) || ! cursor.take (length, text))
                return;
            noteComment (juce::String::fromUTF8 (text, (int) length), metadata);
        }
    }

    struct BlockHeader
    {
        bool isLast = false;
        int type = 0;
        juce::int64 length = 0;
    };

    bool readBlockHeader (juce::InputStream& stream, juce::int64 position, BlockHeader& header)
    {
        juce::uint8 bytes[blockHeaderSize] = {};
        if (! stream.setPosition (position) || stream.read (bytes, blockHeaderSize) != blockHeaderSize)
            return false;
        header.isLast = (bytes[0] & 0x80) != 0;
        header.type = bytes[0] & 0x7f;
        // For example, bytes 0x84 0x00 0x01 0x00 decode as the last block, type 4
        // (VORBIS_COMMENT), length 256.
        header.length = (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
        return true;
    }
}

// The walk starts at offset 4, just past the signature. It stops after the last-flagged block, on
// a failed header read, or at a block that would run past the end of the file.
CarriedMetadata readFlacMetadata (juce::InputStream& stream, const juce::File& source)
{
    CarriedMetadata metadata;
    metadata.source = source;
    metadata.container = HeaderProbe::Container::flac;

    const auto fileSize = stream.getTotalLength();
    BlockHeader header;
    for (juce::int64 position = 4; ! header.isLast && readBlockHeader (stream, position, header);)
    {
        const auto size = blockHeaderSize + header.length;
        // A negative total length, meaning unknown, also ends the walk at once.
        if (position + size > fileSize)
            break;
        if (isCarried (header.type))
            metadata.pieces.push_back ({ blockName (header.type), position, size, false });
        if (header.type == FLAC__METADATA_TYPE_VORBIS_COMMENT && header.length < largestCommentBlock)
        {
            // readBlockHeader has left the stream just past the header, so the payload read starts
            // right there.
            juce::MemoryBlock payload ((size_t) header.length);
            if (stream.read (payload.getData(), (int) header.length) == (int) header.length)
                readVorbisComments (payload, metadata);
        }
        position += size;
    }
    return metadata;
}

//==============================================================================
// Writing

namespace
{
    using MetadataObject = std::unique_ptr<FLAC__StreamMetadata, decltype (&FLAC__metadata_object_delete)>;

    /** A Vorbis comment block of the tags, null when there are none. libFLAC puts in its own
        vendor string. */
    MetadataObject commentBlockFor (const juce::StringPairArray& tags)
    {
        // Builds the block from the tags in vorbisFields order. Tags with no counterpart field are
        // not written.
        MetadataObject block (FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT), &FLAC__metadata_object_delete);
        if (block == nullptr)
            return block;
        for (const auto& field : vorbisFields)
        {
            const auto value = tags.getValue (field.key, {});
            FLAC__StreamMetadata_VorbisComment_Entry entry {};
            if (value.isEmpty())
                continue;
            // append_comment is given false, so the block takes over the entry's memory instead of
            // copying it.
            if (! FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair (&entry, field.name, value.toRawUTF8())
                || ! FLAC__metadata_object_vorbiscomment_append_comment (block.get(), entry, false))
                return { nullptr, &FLAC__metadata_object_delete };
        }
        // With no non-empty tags the block is dropped, leaving libFLAC's own empty block for place
        // to leave out.
        if (block->data.vorbis_comment.num_comments == 0)
            block.reset();
        return block;
    }

    juce::uint8 withLastFlag (juce::uint8 headerByte, bool isLast)
    {
        // Keeps the seven type bits and sets or clears the top bit.
        return (juce::uint8) ((headerByte & 0x7f) | (isLast ? 0x80 : 0));
    }

    juce::String initFailure (FLAC__StreamEncoderInitStatus status, const EncoderSetup& setup)
    {
        switch (status)
        {
            case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_BITS_PER_SAMPLE:
                return "this libFLAC writes no " + juce::String (setup.type.format.bits) + "-bit FLAC";
            case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE:
                return "FLAC holds no sample rate of " + juce::String (setup.sampleRate) + " Hz";
            case FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_NUMBER_OF_CHANNELS:
                return "FLAC holds no " + juce::String (setup.channels) + " channels";
            default:
                // The status indexes libFLAC's table of status names.
                return juce::String ("libFLAC cannot start the stream (") + FLAC__StreamEncoderInitStatusString[status] + ")";
        }
    }

    // Used once through start, then write any number of times, then finish once. It takes
    // left-aligned 32-bit samples and shifts them down to the target bit depth.
    class FlacEncoder : public Encoder
    {
    public:
        FlacEncoder (const EncoderSetup& s, juce::OutputStream& out) : setup (s), stream (out) {}

        /** Sets the encoder up and writes the stream's header: empty, or why it cannot. */
        juce::String start (const CarriedMetadata& metadata, juce::StringArray& notCarried)
        {
            const auto& format = setup.type.format;
            // Float input and unsupported bit depths are refused before libFLAC sees them.
            if (format.isFloat || (format.bits != 16 && format.bits != 24 && format.bits != 32))
                return "FLAC holds no " + (format.isFloat ? juce::String ("float") : juce::String (format.bits) + "-bit") + " samples";
            // The rate must be a whole number of at least 1 because configure passes it to libFLAC
            // as unsigned.
            if (setup.sampleRate != std::floor (setup.sampleRate) || setup.sampleRate < 1.0)
                return "FLAC holds no sample rate of " + juce::String (setup.sampleRate) + " Hz";
            if (encoder == nullptr)
                return "libFLAC cannot make an encoder";

            planMetadata (metadata, notCarried);
            configure();
            // While this is true, place treats each write as a piece of the header.
            initialising = true;
            const auto status = FLAC__stream_encoder_init_stream (encoder.get(), writeBytes, seekTo, tellPosition, nullptr, this);
            initialising = false;
            // A failure to copy a carried block is reported ahead of libFLAC's own status, since
            // it is what made the init fail.
            if (carryFailure.isNotEmpty())
                return carryFailure;
            if (streamFailed)
                return "the stream refused the FLAC header";
            return status == FLAC__STREAM_ENCODER_INIT_STATUS_OK ? juce::String() : initFailure (status, setup);
        }

        bool write (const int* const* channels, int numFrames) override
        {
            // For 24-bit output the shift is 8, so 0x12345600 becomes 0x123456.
            const auto shift = 32 - setup.type.format.bits;
            for (int done = 0; done < numFrames;)
            {
                // converted holds framesPerCall samples per channel, so longer writes are fed in
                // chunks.
                const auto count = juce::jmin (numFrames - done, framesPerCall);
                // One input channel is read per configured channel, so the caller must pass
                // setup.channels pointers.
                for (size_t channel = 0; channel < converted.size(); ++channel)
                    for (int i = 0; i < count; ++i)
                        converted[channel][(size_t) i] = channels[channel][done + i] >> shift;
                if (! FLAC__stream_encoder_process (encoder.get(), pointers.data(), (unsigned) count))
                    return false;
                done += count;
            }
            return ! streamFailed;
        }

        bool finish() override
        {
            // A second call returns false without touching libFLAC again.
            if (finished)
                return false;
            finished = true;
            const bool completed = FLAC__stream_encoder_finish (encoder.get()); // rewrites STREAMINFO
            stream.flush();
            return completed && ! streamFailed;
        }

    private:
        static constexpr int framesPerCall = 4096;
        static constexpr size_t copyChunk = 64 * 1024;

        // FLAC input has its blocks carried byte for byte, and no comment block is built. Input in
        // another container has its tags turned into a new comment block, and the fields that
        // cannot follow are named in notCarried.
        void planMetadata (const CarriedMetadata& metadata, juce::StringArray& notCarried)
        {
            source = metadata.source;
            if (metadata.container == HeaderProbe::Container::flac)
            {
                carried = metadata.pieces;
                return;
            }
            nameWhatOtherContainersCannotCarry (metadata, false, notCarried);
            comments = commentBlockFor (metadata.tags);
        }

        void configure()
        {
            auto* e = encoder.get();
            FLAC__stream_encoder_set_channels (e, (unsigned) setup.channels);
            FLAC__stream_encoder_set_bits_per_sample (e, (unsigned) setup.type.format.bits);
            FLAC__stream_encoder_set_sample_rate (e, (unsigned) setup.sampleRate);
            FLAC__stream_encoder_set_compression_level (e, 5);
            // The streamable subset stops at 24 bits.
            FLAC__stream_encoder_set_streamable_subset (e, setup.type.format.bits <= 24);
            if (comments != nullptr)
            {
                // commentList is a member because libFLAC keeps the pointer array it is given.
                commentList[0] = comments.get();
                FLAC__stream_encoder_set_metadata (e, commentList, 1);
            }
            // pointers aims into these per-channel buffers, so converted must not be resized again
            // after this.
            converted.assign ((size_t) juce::jmax (0, setup.channels), std::vector<FLAC__int32> ((size_t) framesPerCall));
            pointers.clear();
            for (auto& channel : converted)
                pointers.push_back (channel.data());
        }

        static FlacEncoder& of (void* data) { return *static_cast<FlacEncoder*> (data); }

        static FLAC__StreamEncoderWriteStatus writeBytes (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                                          unsigned samples, unsigned, void* data)
        {
            // libFLAC passes 0 samples for header writes; place relies on that.
            return of (data).place (buffer, bytes, samples) ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK
                                                            : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }

        static FLAC__StreamEncoderSeekStatus seekTo (const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data)
        {
            return of (data).stream.setPosition ((juce::int64) offset) ? FLAC__STREAM_ENCODER_SEEK_STATUS_OK
                                                                       : FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }

        static FLAC__StreamEncoderTellStatus tellPosition (const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data)
        {
            *offset = (FLAC__uint64) of (data).stream.getPosition();
            return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
        }

        bool put (const void* bytes, size_t count)
        {
            // Once a write fails, streamFailed stays true and every later put fails.
            if (! stream.write (bytes, count))
                streamFailed = true;
            return ! streamFailed;
        }

        /** While the encoder starts, libFLAC hands over its signature and then one metadata
            block per call. Its own empty Vorbis comment block, written where it is given
            none, is left out: nothing of the input's. */
        bool place (const FLAC__byte* bytes, size_t count, unsigned samples)
        {
            const bool isSignature = count == 4 && std::memcmp (bytes, "fLaC", 4) == 0;
            // Frames, the signature, anything too short to be a block, and every write after init
            // pass straight through.
            if (! initialising || samples != 0 || isSignature || count < (size_t) blockHeaderSize)
                return put (bytes, count);
            const auto type = bytes[0] & 0x7f;
            if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT && comments == nullptr)
                return true;
            // A comment block built here, like any other non-STREAMINFO block, is written as
            // libFLAC hands it over.
            if (type != FLAC__METADATA_TYPE_STREAMINFO)
                return put (bytes, count);

            std::vector<FLAC__byte> streamInfo (bytes, bytes + count);
            // STREAMINFO is marked last only when neither carried blocks nor a comment block will
            // follow it. The carried blocks are copied right after it.
            streamInfo[0] = withLastFlag (streamInfo[0], carried.empty() && comments == nullptr);
            return put (streamInfo.data(), count) && copyCarried();
        }

        bool copyCarried()
        {
            if (carried.empty())
                return true;
            // The source is reopened by path, because the input stream read earlier is not kept.
            juce::FileInputStream in (source);
            for (size_t i = 0; i < carried.size(); ++i)
                if (in.failedToOpen() || ! copyPiece (in, carried[i], i + 1 == carried.size() && comments == nullptr))
                {
                    carryFailure = "the " + carried[i].id + " block of " + source.getFullPathName().quoted() + " cannot be read again";
                    return false;
                }
            return true;
        }

        /** The block streamed from the input, its header checked against the one read when
            the input was opened, so that a file changed since is not copied half. */
        bool copyPiece (juce::InputStream& in, const CarriedPiece& piece, bool isLast)
        {
            if (! in.setPosition (piece.offset))
                return false;
            juce::HeapBlock<juce::uint8> buffer (copyChunk);
            for (juce::int64 done = 0; done < piece.size;)
            {
                // The block is streamed in 64 KiB chunks, so a large picture block is never held
                // whole.
                const auto count = (int) juce::jmin ((juce::int64) copyChunk, piece.size - done);
                if (in.read (buffer.get(), count) != count)
                    return false;
                if (done == 0)
                {
                    const auto length = (buffer[1] << 16) | (buffer[2] << 8) | buffer[3];
                    if (count < blockHeaderSize || length + blockHeaderSize != piece.size)
                        return false;
                    // The last flag is rewritten to match the block's new place in the output.
                    buffer[0] = withLastFlag (buffer[0], isLast);
                }
                if (! put (buffer.get(), (size_t) count))
                    return false;
                done += count;
            }
            return true;
        }

        EncoderSetup setup;
        juce::OutputStream& stream;
        // Owns the comment block; commentList points into it.
        MetadataObject comments { nullptr, &FLAC__metadata_object_delete };
        FLAC__StreamMetadata* commentList[1] = {};
        juce::File source;
        std::vector<CarriedPiece> carried;
        std::vector<std::vector<FLAC__int32>> converted;
        std::vector<const FLAC__int32*> pointers;
        juce::String carryFailure;
        bool initialising = false, streamFailed = false, finished = false;
        // Last, so that it goes first, while what its callbacks use is still there.
        std::unique_ptr<FLAC__StreamEncoder, decltype (&FLAC__stream_encoder_delete)> encoder { FLAC__stream_encoder_new(),
                                                                                               &FLAC__stream_encoder_delete };
    };
}

// Returns null and sets error on failure. notCarried may be filled before start fails.
std::unique_ptr<Encoder> createFlacEncoder (const EncoderSetup& setup, juce::OutputStream& stream,
                                            const CarriedMetadata& metadata, juce::StringArray& notCarried,
                                            juce::String& error)
{
    auto encoder = std::make_unique<FlacEncoder> (setup, stream);
    error = encoder->start (metadata, notCarried);
    if (error.isNotEmpty())
        return nullptr;
    return encoder;
}

} // namespace dara::plugins::zodaziz::render

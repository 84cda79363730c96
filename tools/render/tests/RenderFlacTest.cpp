// FLAC through libFLAC: samples come back exactly as written, damage in a stream is reported
// where it starts instead of being played as silence, a stream cut at its end keeps its whole
// frames, and metadata blocks reach the output byte for byte or as Vorbis comments.
#include <render_Flac.h>

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace dara::plugins::zodaziz::render;

namespace
{
    using Samples = std::vector<std::vector<int>>; // per channel, left-aligned as readers hand them out
    using Container = HeaderProbe::Container;

    // Frame boundaries below are multiples of this, so damaged frame n begins at sample n × 4096:
    // frame 3 begins at 12288, which is 0.2786 s at 44100 Hz and appears in the reports as
    // 0:00.27.
    constexpr int blockSize = 4096; // libFLAC's at compression level 5

    /** Noise over the whole range of `bits`, with the extremes in it, left-aligned. */
    Samples noise (int bits, int channels, int frames, int seed = 1)
    {
        // A fixed seed makes the same arguments give the same samples on every run, so one call
        // can be encoded and its result compared with what is read back.
        juce::Random random (seed);
        // This is 2^(bits−1), for example 32768 for 16 bits. It is computed in 64 bits so that
        // 32-bit samples do not overflow the shift.
        const auto top = (juce::int64) 1 << (bits - 1);
        Samples samples ((size_t) channels, std::vector<int> ((size_t) frames));
        for (auto& channel : samples)
            for (size_t i = 0; i < channel.size(); ++i)
            {
                // The first two samples are the most negative and most positive values, so every
                // case covers both extremes. The remainder of a signed 64-bit value keeps its
                // sign, which puts the rest strictly inside (−top, top).
                const auto value = i == 0 ? -top : i == 1 ? top - 1 : (juce::int64) (random.nextInt64() % top);
                // Moves the value into the top bits, as readers hand samples out. The shift goes
                // through uint32 so a negative value is shifted as bits. For 24 bits, −8388608
                // becomes 0x80000000, the lowest int; for 32 bits the shift is zero.
                channel[i] = (int) ((juce::uint32) value << (32 - bits));
            }
        return samples;
    }

    // Integer FLAC of the given width. Tests that need a float format or an odd rate adjust the
    // returned copy.
    EncoderSetup setupFor (int bits, int channels, double sampleRate = 44100.0)
    {
        EncoderSetup setup;
        setup.type = { OutputType::Container::flac, { bits, false } };
        setup.sampleRate = sampleRate;
        setup.channels = channels;
        return setup;
    }

    // The encoded stream, and the names the encoder reported in its notCarried list.
    struct Encoded
    {
        juce::MemoryBlock bytes;
        juce::StringArray notCarried;
    };

    Encoded encode (const Samples& samples, int bits, const CarriedMetadata& metadata = {})
    {
        Encoded encoded;
        // The stream writes from the start of the block instead of appending. Flushing it, further
        // down, sizes the block to the bytes written.
        juce::MemoryOutputStream out (encoded.bytes, false);
        juce::String error;
        // On failure the encoder is null and the reason is in error, which the expectation prints.
        auto encoder = createFlacEncoder (setupFor (bits, (int) samples.size()), out, metadata, encoded.notCarried, error);
        EXPECT_NE (encoder, nullptr) << error;
        // Returns empty bytes, so the caller's later checks fail instead of reaching a null
        // encoder.
        if (encoder == nullptr)
            return encoded;
        // One pointer per channel. Every channel has as many frames as the first, which gives the
        // count.
        std::vector<const int*> channels;
        for (const auto& channel : samples)
            channels.push_back (channel.data());
        EXPECT_TRUE (encoder->write (channels.data(), (int) samples[0].size()));
        EXPECT_TRUE (encoder->finish());
        // The encoder is released before the flush, so the block is sized only after the encoder's
        // last use of out.
        encoder.reset();
        out.flush();
        return encoded;
    }

    std::unique_ptr<FlacReader> readerOf (const juce::MemoryBlock& bytes)
    {
        // The input stream keeps its own copy of the bytes, so the reader does not depend on the
        // caller's block staying alive.
        auto reader = std::make_unique<FlacReader> (new juce::MemoryInputStream (bytes, true));
        // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT. The
        // caller still gets the reader.
        EXPECT_TRUE (reader->isOpen());
        return reader;
    }

    /** Reads `frames` frames in blocks of `step`, as the renderer does; stops at the first
        read that fails, so `read` holds what came before it. */
    struct Reading
    {
        Samples read;
        bool complete = false;
    };

    // Reads start at 0, step, 2·step and so on, and the last count is cut to what remains. With
    // 41960 frames and a step of 4096, the last read takes 1000. With step equal to blockSize,
    // each read covers exactly one FLAC frame.
    Reading readAll (juce::AudioFormatReader& reader, juce::int64 frames, int step = 1000)
    {
        Reading r;
        // Each channel is sized to the full length up front, so every read writes into place at
        // its start offset.
        r.read.assign (reader.numChannels, std::vector<int> ((size_t) frames));
        for (juce::int64 start = 0; start < frames; start += step)
        {
            const auto count = (int) juce::jmin ((juce::int64) step, frames - start);
            std::vector<int*> channels;
            for (auto& channel : r.read)
                channels.push_back (channel.data() + start);
            // The last argument asks the reader not to fill extra channels with copies of the left
            // one.
            if (! reader.read (channels.data(), (int) channels.size(), start, count, false))
            {
                // Drops the failed read and everything after it, so read holds only the blocks
                // that succeeded before it.
                for (auto& channel : r.read)
                    channel.resize ((size_t) start);
                return r;
            }
        }
        r.complete = true;
        return r;
    }

    // The first `frames` frames of each channel. `frames` must not exceed the channel length.
    Samples head (const Samples& samples, juce::int64 frames)
    {
        Samples cut;
        for (const auto& channel : samples)
            cut.emplace_back (channel.begin(), channel.begin() + (std::ptrdiff_t) frames);
        return cut;
    }

    /** Where each audio frame of a FLAC stream starts, as libFLAC's own decoder finds them. */
    std::vector<size_t> frameOffsets (const juce::MemoryBlock& bytes)
    {
        // libFLAC's file interface is used, so the bytes go through a temporary file, which is
        // deleted at the end.
        const auto file = juce::File::createTempFile (".flac");
        file.replaceWithData (bytes.getData(), bytes.getSize());
        auto* decoder = FLAC__stream_decoder_new();
        // The decoder needs a write callback, but only positions matter here, so decoded audio is
        // discarded. Errors are ignored as well.
        auto ignoreFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        auto ignoreError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};
        FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), ignoreFrame, nullptr, ignoreError, nullptr);
        // After the metadata, the decode position is the offset of the first audio frame.
        FLAC__stream_decoder_process_until_end_of_metadata (decoder);
        std::vector<size_t> offsets;
        // Each offset is recorded before one frame is skipped without decoding. The loop ends at
        // the end of the bytes or when a skip fails. Ten full frames plus 1000 samples give 11
        // offsets.
        for (FLAC__uint64 position = 0; FLAC__stream_decoder_get_decode_position (decoder, &position) && position < bytes.getSize();)
        {
            offsets.push_back ((size_t) position);
            if (! FLAC__stream_decoder_skip_single_frame (decoder))
                break;
        }
        FLAC__stream_decoder_delete (decoder);
        file.deleteFile();
        return offsets;
    }

    // The size is given explicitly, so zero bytes inside the text are kept.
    juce::MemoryBlock bytesOf (const char* text, size_t size) { return { text, size }; }

    // Lengths inside a Vorbis comment block are little-endian, unlike FLAC block headers. For
    // example, 0x01020304 gives the bytes 04 03 02 01.
    juce::MemoryBlock littleEndian (juce::uint32 value)
    {
        const char bytes[] = { (char) value, (char) (value >> 8), (char) (value >> 16), (char) (value >> 24) };
        return bytesOf (bytes, 4);
    }

    /** A metadata block with its header (the last flag is set where it is put in place). */
    juce::MemoryBlock block (int type, const juce::MemoryBlock& payload)
    {
        // The header is the type byte followed by the payload length as 24 bits, big-endian. A
        // 40-byte payload gives 00 00 28, so payloads must stay below 2^24 bytes.
        const auto size = payload.getSize();
        juce::MemoryBlock b (4);
        b[0] = (char) type;
        b[1] = (char) (size >> 16);
        b[2] = (char) (size >> 8);
        b[3] = (char) size;
        b.append (payload.getData(), size);
        return b;
    }

    // Layout: vendor length 1, vendor "x", comment count, then each comment prefixed with its
    // length. A nonzero declaredCount replaces the true count, so a block can claim more entries
    // than it holds.
    juce::MemoryBlock vorbisComments (std::initializer_list<const char*> comments, juce::uint32 declaredCount = 0)
    {
        juce::MemoryBlock payload = littleEndian (1);
        payload.append ("x", 1);
        payload.append (littleEndian (declaredCount > 0 ? declaredCount : (juce::uint32) comments.size()).getData(), 4);
        for (const auto* comment : comments)
        {
            payload.append (littleEndian ((juce::uint32) std::strlen (comment)).getData(), 4);
            payload.append (comment, std::strlen (comment));
        }
        return block (FLAC__METADATA_TYPE_VORBIS_COMMENT, payload);
    }

    // Seeded, so the same size and seed always give the same bytes.
    juce::MemoryBlock pattern (size_t size, int seed)
    {
        juce::MemoryBlock b (size);
        juce::Random random (seed);
        for (size_t i = 0; i < size; ++i)
            b[i] = (char) random.nextInt (256);
        return b;
    }

    /** A PICTURE block as the format lays it out, its image `size` bytes of noise. */
    juce::MemoryBlock picture (size_t size)
    {
        juce::MemoryOutputStream payload;
        // Picture type 3, MIME length and text, description length 0, then width 1, height 1,
        // depth 24 and 0 colours, then the data length and the data. That makes the payload 41 +
        // size bytes.
        payload.writeIntBigEndian (3); // front cover
        payload.writeIntBigEndian (9);
        payload.write ("image/png", 9);
        payload.writeIntBigEndian (0); // no description
        for (const int field : { 1, 1, 24, 0 })
            payload.writeIntBigEndian (field);
        payload.writeIntBigEndian ((int) size);
        payload << pattern (size, 2);
        return block (FLAC__METADATA_TYPE_PICTURE, payload.getMemoryBlock());
    }

    // Keys in the array's order, as "key=value" joined by "|", so one comparison checks names,
    // values and order.
    juce::String describe (const juce::StringPairArray& pairs)
    {
        juce::StringArray lines;
        for (const auto& key : pairs.getAllKeys())
            lines.add (key + "=" + pairs[key]);
        return lines.joinIntoString ("|");
    }

    // The "fLaC" marker (4 bytes), the STREAMINFO header (4) and its 34-byte payload: audio or
    // further metadata starts at byte 42.
    constexpr size_t streamInfoEnd = 4 + 4 + 34;

    /** A FLAC stream as the encoder writes it without metadata, with `blocks` put after its
        STREAMINFO. */
    juce::MemoryBlock withBlocks (const juce::MemoryBlock& plain, const std::vector<juce::MemoryBlock>& blocks)
    {
        juce::MemoryBlock out (plain.getData(), streamInfoEnd);
        // Byte 4 is STREAMINFO's header byte. STREAMINFO has type 0, so the byte is just the
        // last-block flag, set only when nothing follows.
        out[4] = (char) (blocks.empty() ? 0x80 : 0);
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto at = out.getSize();
            out.append (blocks[i].getData(), blocks[i].getSize());
            // Each inserted block keeps its type in the low seven bits and carries the last flag
            // only if it is the final one. block() leaves that flag clear for this reason.
            out[at] = (char) ((blocks[i][0] & 0x7f) | (i + 1 == blocks.size() ? 0x80 : 0));
        }
        // The audio frames follow unchanged. This assumes `plain` holds no metadata block after
        // STREAMINFO.
        out.append (static_cast<const char*> (plain.getData()) + streamInfoEnd, plain.getSize() - streamInfoEnd);
        return out;
    }

    // One metadata block as found in a file, with its 4-byte header included in bytes so it can be
    // compared with a block built here.
    struct Block
    {
        int type = 0;
        bool isLast = false;
        juce::MemoryBlock bytes; // header and payload
    };

    /** The metadata blocks of a file as libFLAC's metadata interface lists them. */
    std::vector<Block> blocksOf (const juce::File& file)
    {
        juce::MemoryBlock whole;
        // The whole file is loaded so each block's bytes can be cut out at the offset the iterator
        // reports.
        file.loadFileAsData (whole);
        std::vector<Block> blocks;
        auto* iterator = FLAC__metadata_simple_iterator_new();
        // The iterator is opened read-only, without preserving file stats. It lists every block,
        // STREAMINFO included.
        if (FLAC__metadata_simple_iterator_init (iterator, file.getFullPathName().toRawUTF8(), true, false))
            do
            {
                const auto offset = (size_t) FLAC__metadata_simple_iterator_get_block_offset (iterator);
                const auto length = FLAC__metadata_simple_iterator_get_block_length (iterator);
                blocks.push_back ({ (int) FLAC__metadata_simple_iterator_get_block_type (iterator),
                                    (bool) FLAC__metadata_simple_iterator_is_last (iterator),
                                    juce::MemoryBlock (static_cast<const char*> (whole.getData()) + offset, 4 + length) });
            } while (FLAC__metadata_simple_iterator_next (iterator));
        FLAC__metadata_simple_iterator_delete (iterator);
        return blocks;
    }

    juce::StringArray commentsOf (const juce::File& file)
    {
        juce::StringArray comments;
        FLAC__StreamMetadata* tags = nullptr;
        // libFLAC reads the first VORBIS_COMMENT block. Without one the call fails, and the result
        // is empty.
        if (! FLAC__metadata_get_tags (file.getFullPathName().toRawUTF8(), &tags))
            return comments;
        const auto& vc = tags->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < vc.num_comments; ++i)
            comments.add (juce::String::fromUTF8 ((const char*) vc.comments[i].entry, (int) vc.comments[i].length));
        // The vendor string goes first, so one joined string compares it along with the comments.
        comments.insert (0, juce::String::fromUTF8 ((const char*) vc.vendor_string.entry, (int) vc.vendor_string.length));
        FLAC__metadata_object_delete (tags);
        return comments;
    }

    class RenderFlac : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fresh, previously nonexistent folder per test, removed with everything in it on
            // teardown.
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zodaziz-flac-test", {}, false);
            ASSERT_TRUE (folder.createDirectory());
        }

        void TearDown() override { folder.deleteRecursively(); }

        // Writes under a fixed name. Tests that loop reuse the same name, replacing the previous
        // case's file.
        juce::File save (const juce::String& name, const juce::MemoryBlock& bytes) const
        {
            const auto f = folder.getChildFile (name);
            EXPECT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
            return f;
        }

        juce::File folder;
    };
}

TEST_F (RenderFlac, EncodedSamplesComeBackIdentical)
{
    // The 32-bit case is exactly one 4096-frame block. The other cases end in a short last frame.
    const struct { int bits, channels, frames; } cases[] = { { 16, 1, 10000 }, { 24, 2, 9000 }, { 32, 2, 4096 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bits) + "-bit, " + juce::String (c.channels) + " channels");
        const auto samples = noise (c.bits, c.channels, c.frames);
        const auto file = save ("round-trip.flac", encode (samples, c.bits).bytes);

        auto opened = openInput (file);
        ASSERT_NE (opened.reader, nullptr) << opened.error;
        // An empty correction means the frame count in the header matched what was decoded.
        EXPECT_EQ (opened.correction, "");
        EXPECT_TRUE (opened.format == (SampleFormat { c.bits, false }));
        EXPECT_FALSE (opened.reader->usesFloatingPointData);
        ASSERT_EQ (opened.reader->lengthInSamples, c.frames);
        // Steps of 1000 do not line up with the 4096-frame FLAC frames, so reads straddle frame
        // boundaries.
        const auto back = readAll (*opened.reader, c.frames, 1000);
        EXPECT_TRUE (back.complete) << opened.reader->failure;
        EXPECT_TRUE (back.read == samples);
    }
}

TEST_F (RenderFlac, TheReferenceDecoderAcceptsWhatIsWritten)
{
    juce::ChildProcess probe;
    // An empty version output is taken to mean the program did not run, and the test is skipped
    // instead of failed.
    if (! probe.start (juce::StringArray { "flac", "--version" }) || probe.readAllProcessOutput().isEmpty())
        GTEST_SKIP() << "the flac program is not installed";

    // The metadata is read from a stream that carries a comment block and a 90000-byte picture, so
    // every file written below also carries them for the reference decoder to check.
    const auto carried = withBlocks (encode (noise (16, 1, 3000), 16).bytes,
                                     { vorbisComments ({ "TITLE=t" }), picture (90000) });
    const auto source = save ("carried.flac", carried);
    juce::MemoryInputStream in (carried, false);
    const auto metadata = readFlacMetadata (in, source);

    for (const int bits : { 16, 24, 32 })
    {
        SCOPED_TRACE (bits);
        // The seed equals the width, so each width encodes different noise. `flac -t -s` decodes
        // quietly and exits with a nonzero code on any error.
        const auto file = save ("written.flac", encode (noise (bits, 2, 20000, bits), bits, metadata).bytes);
        juce::ChildProcess flac;
        ASSERT_TRUE (flac.start (juce::StringArray { "flac", "-t", "-s", file.getFullPathName() }));
        const auto output = flac.readAllProcessOutput();
        EXPECT_EQ (flac.getExitCode(), 0u) << output;
    }
}

TEST_F (RenderFlac, DamageFailsTheReadWhereTheDamagedFrameStarts)
{
    // 10 × 4096 + 1000 frames, giving ten full frames and a short eleventh.
    const int frames = 10 * blockSize + 1000;
    const auto samples = noise (16, 1, frames);
    const auto whole = encode (samples, 16).bytes;
    const auto starts = frameOffsets (whole);
    ASSERT_EQ (starts.size(), 11u);

    auto flipped = whole;
    // A byte halfway through frame 3 is changed, so the frame's stored CRC no longer matches its
    // content.
    flipped[(starts[3] + starts[4]) / 2] ^= 0x40; // a frame CRC mismatch
    auto noHeader = whole;
    // Zeroing the first 8 bytes of frame 5 removes its sync code.
    std::memset (static_cast<char*> (noHeader.getData()) + starts[5], 0, 8); // lost sync
    // Frame 2 is dropped, so frame 3 follows frame 1. The damage is reported at frame 2's start,
    // 8192 samples.
    juce::MemoryBlock frameLeftOut (whole.getData(), starts[2]);
    frameLeftOut.append (static_cast<const char*> (whole.getData()) + starts[3], whole.getSize() - starts[3]);
    // A frame as short as a last one, in the middle: the first frames of a shorter stream.
    const auto shorter = encode (head (samples, blockSize + 1000), 16).bytes;
    const auto shorterStarts = frameOffsets (shorter);
    juce::MemoryBlock shortFrame (whole.getData(), starts[1]);
    shortFrame.append (static_cast<const char*> (shorter.getData()) + shorterStarts[1], shorter.getSize() - shorterStarts[1]);
    shortFrame.append (static_cast<const char*> (whole.getData()) + starts[2], whole.getSize() - starts[2]);
    auto lastFrameFlipped = whole;
    // The last frame starts at 40960, which is 0.9288 s, shown as 0:00.92.
    lastFrameFlipped[(starts[10] + whole.getSize()) / 2] ^= 0x40;

    const struct { const char* name; juce::MemoryBlock bytes; int damagedFrame; const char* clock; } cases[] = {
        { "flipped-byte.flac", flipped, 3, "0:00.27" },        // 12288 / 44100 s
        { "zeroed-header.flac", noHeader, 5, "0:00.46" },      // 20480 / 44100 s
        { "frame-left-out.flac", frameLeftOut, 2, "0:00.18" }, // 8192 / 44100 s
        { "short-frame.flac", shortFrame, 1, "0:00.09" },          // 4096 / 44100 s
        { "last-frame-flipped.flac", lastFrameFlipped, 10, "0:00.92" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // openInput refuses the damaged stream outright. The bare reader, further down, fails only
        // on the read that reaches the damage.
        const auto message = "the FLAC frame at " + juce::String (c.clock) + " is damaged";
        const auto file = save (c.name, c.bytes);
        const auto opened = openInput (file);
        EXPECT_EQ (opened.reader, nullptr);
        EXPECT_EQ (opened.error, "cannot read " + file.getFullPathName().quoted() + ": " + message);

        // Read without the count at opening: the frames before the damage, then the failure.
        auto reader = readerOf (c.bytes);
        const auto damagedAt = c.damagedFrame * blockSize;
        // Reading in 4096-frame steps makes every read one frame, so what precedes the failure is
        // exactly the frames before the damage: damagedFrame × 4096 samples.
        const auto back = readAll (*reader, frames, blockSize);
        EXPECT_FALSE (back.complete);
        EXPECT_EQ (reader->failure, message);
        EXPECT_TRUE (back.read == head (samples, damagedAt));
    }
}

TEST_F (RenderFlac, AStreamCutAtItsEndKeepsItsWholeFrames)
{
    // 8 full frames give 8 offsets. Every cut lies within frame 6, so frames 0 to 5 (24576
    // samples) stay whole while the header still declares 32768.
    const int frames = 8 * blockSize;
    const auto samples = noise (24, 2, frames);
    const auto whole = encode (samples, 24).bytes;
    const auto starts = frameOffsets (whole);
    ASSERT_EQ (starts.size(), 8u);

    // libFLAC reports a lost sync in an incomplete last frame, or nothing at all where the cut
    // falls on a 4-byte boundary: both are the end of the stream, not damage.
    const size_t cuts[] = { starts[6], starts[6] + 2, starts[6] + 1000, starts[6] + 1001, starts[7] - 1 };
    for (const auto cut : cuts)
    {
        // The trace names how far into frame 6 the cut lies, from 0 to one byte short of frame 7.
        SCOPED_TRACE (juce::String ((int) (cut - starts[6])) + " bytes into frame 6");
        const auto file = save ("cut.flac", juce::MemoryBlock (whole.getData(), cut));
        const auto held = 6 * blockSize;
        auto opened = openInput (file);
        ASSERT_NE (opened.reader, nullptr) << opened.error;
        EXPECT_EQ (opened.correction, "the header declares 32768 sample frames, the file holds 24576; all 24576 are rendered");
        ASSERT_EQ (opened.reader->lengthInSamples, held);
        const auto back = readAll (*opened.reader, held);
        EXPECT_TRUE (back.complete) << opened.reader->failure;
        EXPECT_TRUE (back.read == head (samples, held));
    }
}

TEST_F (RenderFlac, ReadsFromAnyStartAsFromTheStart)
{
    // 5 × 4096 + 777 = 21257 frames, in six FLAC frames.
    const int frames = 5 * blockSize + 777;
    const auto samples = noise (16, 2, frames);
    const auto known = encode (samples, 16).bytes;
    auto unknown = known; // STREAMINFO without the total, as a streaming encoder leaves it
    // The STREAMINFO payload starts at byte 8. Its 36-bit total is the low four bits of payload
    // byte 13 plus bytes 14 to 17, and zeroing them makes the total unknown. The high four bits of
    // byte 13 belong to the bit depth and are kept.
    unknown[8 + 13] = (char) (unknown[8 + 13] & 0xf0);
    std::memset (static_cast<char*> (unknown.getData()) + 8 + 14, 0, 4);

    const struct { juce::int64 start; int count; } reads[] = {
        { 5000, 3000 }, { 100, 50 }, { 0, 10 }, { 4096, 4096 }, { frames - 700, 700 }, { 2 * blockSize - 1, 2 }, { 10, 10 },
    };
    const juce::MemoryBlock* files[] = { &known, &unknown };
    for (const auto* bytes : files)
    {
        SCOPED_TRACE (bytes == &known ? "total known" : "total unknown");
        auto reader = readerOf (*bytes);
        // The length is set by hand because a stream with an unknown total cannot supply it. Each
        // read lies within it.
        reader->lengthInSamples = frames;
        // The starts jump backwards and forwards, so the reader must seek. 2 × 4096 − 1 straddles
        // the boundary of frames 1 and 2, and frames − 700 reaches the end of the short last
        // frame.
        for (const auto& r : reads)
        {
            SCOPED_TRACE (r.start);
            std::vector<int> left ((size_t) r.count), right ((size_t) r.count);
            int* channels[] = { left.data(), right.data() };
            ASSERT_TRUE (reader->read (channels, 2, r.start, r.count, false)) << reader->failure;
            EXPECT_TRUE (left == std::vector<int> (samples[0].begin() + r.start, samples[0].begin() + r.start + r.count));
            EXPECT_TRUE (right == std::vector<int> (samples[1].begin() + r.start, samples[1].begin() + r.start + r.count));
        }
    }
}

TEST (RenderFlacClock, NamesTheTimeOfAFrame)
{
    // 60417 / 44100 is exactly 1.37 s. One frame less is 1.36997 s, which truncates to 1.36. 48000
    // × 7275 + 3360 frames is 2 h 1 min 15 s plus 0.07 s, and from one hour on the clock shows
    // hours.
    const struct { juce::int64 frame; double rate; const char* text; } cases[] = {
        { 0, 44100.0, "0:00.00" },
        { 60417, 44100.0, "0:01.37" },
        { 60416, 44100.0, "0:01.36" }, // never a moment after the frame
        { 44100 * 61 + 22050, 44100.0, "1:01.50" },
        { 48000 * 3599 + 47999, 48000.0, "59:59.99" },
        { (juce::int64) 48000 * (2 * 3600 + 75) + 480 * 7, 48000.0, "2:01:15.07" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (streamClock (c.frame, c.rate), c.text) << c.frame;
}

TEST_F (RenderFlac, MetadataBlocksAreFoundByTheirHeaders)
{
    const auto plain = encode (noise (16, 1, 2000), 16).bytes;
    // Keys in mixed case, a duplicated ENCODER, and an entry without "=". The expectations below
    // give the tags and the fields without counterpart that result from these.
    const auto comments = vorbisComments ({ "TITLE=Take 3", "artist=Ann", "DESCRIPTION=first", "COMMENT=second", "ENCODER=a",
                                            "Encoder=b", "GENRE=Talk", "no equals sign" });
    const auto application = block (FLAC__METADATA_TYPE_APPLICATION, pattern (40, 1));
    const auto cover = picture (70000 - 41);
    const auto unknownType = block (9, pattern (5, 3));
    // SEEKTABLE and PADDING come first and third. Only the other four blocks appear among the
    // expected pieces.
    const auto bytes = withBlocks (plain, { block (FLAC__METADATA_TYPE_SEEKTABLE, pattern (18, 4)), comments,
                                            block (FLAC__METADATA_TYPE_PADDING, juce::MemoryBlock (100, true)),
                                            application, cover, unknownType });
    juce::MemoryInputStream in (bytes, false);
    const auto source = folder.getChildFile ("in.flac");
    const auto metadata = readFlacMetadata (in, source);

    EXPECT_EQ (metadata.source, source);
    EXPECT_EQ (metadata.container, Container::flac);
    // 42 + 4 + 18 = 64: after STREAMINFO and the seek table's header and 18-byte payload. Offsets
    // and sizes include each block's 4-byte header, so APPLICATION is 4 + 40 = 44 and PICTURE is 4
    // + 70000 = 70004.
    const auto commentsAt = (juce::int64) streamInfoEnd + 4 + 18;
    const auto applicationAt = commentsAt + (juce::int64) comments.getSize() + 4 + 100;
    const struct { const char* id; juce::int64 offset, size; } expected[] = {
        { "VORBIS_COMMENT", commentsAt, (juce::int64) comments.getSize() },
        { "APPLICATION", applicationAt, 44 },
        { "PICTURE", applicationAt + 44, 70004 },
        { "block 9", applicationAt + 44 + 70004, 9 },
    };
    ASSERT_EQ (metadata.pieces.size(), std::size (expected));
    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (metadata.pieces[i].id, expected[i].id);
        EXPECT_EQ (metadata.pieces[i].offset, expected[i].offset) << expected[i].id;
        EXPECT_EQ (metadata.pieces[i].size, expected[i].size) << expected[i].id;
        EXPECT_FALSE (metadata.pieces[i].afterAudio);
    }
    EXPECT_EQ (describe (metadata.tags), "title=Take 3|artist=Ann|comment=first|genre=Talk");
    EXPECT_EQ (metadata.fieldsWithoutCounterpart.joinIntoString ("|"), "comment COMMENT|comment ENCODER");

    // A block running past the end of the file ends the walk; a comment list claiming more
    // entries than it holds gives those it holds.
    const auto cutInPicture = withBlocks (plain, { vorbisComments ({ "TITLE=a", "DATE=2024" }, 5), application, cover });
    // The stream ends tens of thousands of bytes into the PICTURE block, which runs on past it, so
    // only the comments and APPLICATION remain as pieces.
    juce::MemoryInputStream cut (cutInPicture.getData(), (size_t) (applicationAt - 4 - 18 - 100 + 60000), false);
    const auto partial = readFlacMetadata (cut, source);
    ASSERT_EQ (partial.pieces.size(), 2u);
    EXPECT_EQ (partial.pieces[1].id, "APPLICATION");
    // The block declares five comments but holds two, and both are returned.
    EXPECT_EQ (describe (partial.tags), "title=a|date=2024");
}

TEST_F (RenderFlac, FlacBlocksAreCarriedByteForByte)
{
    const auto samples = noise (16, 2, 6000);
    const auto comments = vorbisComments ({ "TITLE=Take 3", "ENCODER=a" });
    const auto application = block (FLAC__METADATA_TYPE_APPLICATION, pattern (40, 1));
    // The 200000-byte picture is far larger than any single copy step.
    const auto cover = picture (200000); // copied in several chunks
    const auto unknownType = block (9, pattern (5, 3));
    const auto input = save ("in.flac", withBlocks (encode (noise (16, 2, 100), 16).bytes,
                                                    { comments, block (FLAC__METADATA_TYPE_PADDING, juce::MemoryBlock (64, true)),
                                                      application, cover, unknownType }));
    juce::FileInputStream in (input);
    const auto metadata = readFlacMetadata (in, input);

    const auto encoded = encode (samples, 16, metadata);
    EXPECT_TRUE (encoded.notCarried.isEmpty()) << encoded.notCarried.joinIntoString (", ");
    const auto output = save ("out.flac", encoded.bytes);

    const auto blocks = blocksOf (output);
    const juce::MemoryBlock* carried[] = { &comments, &application, &cover, &unknownType };
    ASSERT_EQ (blocks.size(), 1 + std::size (carried));
    EXPECT_EQ (blocks[0].type, FLAC__METADATA_TYPE_STREAMINFO);
    EXPECT_FALSE (blocks[0].isLast);
    for (size_t i = 0; i < std::size (carried); ++i)
    {
        SCOPED_TRACE (i);
        auto expected = *carried[i];
        // Each carried block is expected unchanged, except that the last-block flag is set only on
        // the final one.
        expected[0] = (char) (expected[0] | (i + 1 == std::size (carried) ? 0x80 : 0));
        EXPECT_TRUE (blocks[i + 1].bytes == expected);
    }

    // STREAMINFO, rewritten by libFLAC at the end, holds the true total before the carried blocks.
    auto reader = readerOf (encoded.bytes);
    // The 6000 read here comes from STREAMINFO, which sits before the carried blocks.
    EXPECT_EQ (reader->lengthInSamples, 6000);
    EXPECT_TRUE (readAll (*reader, 6000).read == samples);
}

TEST_F (RenderFlac, TagsOfOtherContainersBecomeVorbisComments)
{
    // A source whose chunks the pieces point at: only a LIST's type is read from it.
    const auto source = save ("source.bin", juce::MemoryBlock (bytesOf ("LIST\x10\0\0\0INFO............LIST\x10\0\0\0adtl............", 48)));
    // Each piece names an id, an offset and a size in the source. The two LIST pieces cover the
    // first and second 24 bytes, and only their list types, INFO and adtl, differ.
    const CarriedPiece infoList { "LIST", 0, 24 }, adtlList { "LIST", 24, 24 };

    juce::StringPairArray allTags;
    // Each value ends in a non-ASCII character, so the comments must come out in UTF-8.
    for (const auto* key : { "genre", "date", "comment", "artist", "title" })
        allTags.set (key, juce::String (key).toUpperCase() + juce::String::fromUTF8 (" \xc3\xa9"));
    juce::StringPairArray titleOnly;
    titleOnly.set ("title", "Take");

    const struct
    {
        const char* name;
        Container container;
        std::vector<CarriedPiece> pieces;
        juce::StringPairArray tags;
        juce::StringArray withoutCounterpart, notCarried;
        std::vector<const char*> comments; // UTF-8
    } cases[] = {
        { "WAV", Container::wav, { infoList, adtlList, { "bext", 48, 10 } }, allTags, { "INFO ISFT" },
          { "LIST", "bext", "INFO ISFT" },
          { "TITLE=TITLE \xc3\xa9", "ARTIST=ARTIST \xc3\xa9", "COMMENT=COMMENT \xc3\xa9", "DATE=DATE \xc3\xa9", "GENRE=GENRE \xc3\xa9" } },
        { "AIFF", Container::aiff, { { "NAME", 0, 12 }, { "AUTH", 0, 12 }, { "ANNO", 0, 12 }, { "(c) ", 0, 12 }, { "MARK", 0, 12 } },
          titleOnly, {}, { "(c) ", "MARK" }, { "TITLE=Take" } },
        { "WAV without tags", Container::wav, { { "iXML", 0, 12 } }, {}, {}, { "iXML" }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CarriedMetadata metadata;
        metadata.source = source;
        metadata.container = c.container;
        metadata.pieces = c.pieces;
        metadata.tags = c.tags;
        metadata.fieldsWithoutCounterpart = c.withoutCounterpart;

        const auto encoded = encode (noise (16, 1, 1000), 16, metadata);
        EXPECT_EQ (encoded.notCarried.joinIntoString ("|"), c.notCarried.joinIntoString ("|"));
        const auto output = save ("out.flac", encoded.bytes);
        const auto blocks = blocksOf (output);
        // Without comments, STREAMINFO is the only block and carries the last flag. Otherwise one
        // comment block follows it.
        ASSERT_EQ (blocks.size(), c.comments.empty() ? 1u : 2u);
        EXPECT_EQ (blocks[0].isLast, c.comments.empty());
        if (c.comments.empty())
            continue;
        // libFLAC's vendor string is expected first, as commentsOf puts the vendor ahead of the
        // comments.
        juce::StringArray expected (FLAC__VENDOR_STRING);
        for (const auto& comment : c.comments)
            expected.add (juce::String::fromUTF8 (comment));
        EXPECT_EQ (commentsOf (output).joinIntoString ("|"), expected.joinIntoString ("|"));
    }
}

TEST_F (RenderFlac, WhatCannotBeWrittenIsRefused)
{
    // Each setup is refused when the encoder is created, with the reason in error and no encoder
    // returned.
    const struct { const char* name; EncoderSetup setup; const char* error; } cases[] = {
        { "float", [] { auto s = setupFor (32, 2); s.type.format.isFloat = true; return s; }(), "FLAC holds no float samples" },
        { "8-bit", setupFor (8, 2), "FLAC holds no 8-bit samples" },
        { "fractional rate", setupFor (16, 2, 44100.5), "FLAC holds no sample rate of 44100.5 Hz" },
    };
    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        juce::StringArray notCarried;
        juce::String error;
        EXPECT_EQ (createFlacEncoder (c.setup, out, {}, notCarried, error), nullptr) << c.name;
        EXPECT_EQ (error, c.error);
    }
}

TEST_F (RenderFlac, AStreamThatRefusesBytesFailsTheEncoder)
{
    /** Takes `capacity` bytes, then refuses. */
    struct FullStream : juce::OutputStream
    {
        // Accepts writes until `capacity` bytes would be exceeded. Positioning always succeeds, so
        // only writing can fail.
        explicit FullStream (size_t bytes) : capacity (bytes) {}
        void flush() override {}
        bool setPosition (juce::int64 p) override { position = p; return true; }
        juce::int64 getPosition() override { return position; }
        bool write (const void*, size_t count) override
        {
            if ((size_t) position + count > capacity)
                return false;
            position += (juce::int64) count;
            return true;
        }
        size_t capacity;
        juce::int64 position = 0;
    };

    juce::StringArray notCarried;
    juce::String error;
    // With no room at all, the first write fails, and creation returns null.
    FullStream none (0);
    EXPECT_EQ (createFlacEncoder (setupFor (16, 1), none, {}, notCarried, error), nullptr);
    EXPECT_EQ (error, "the stream refused the FLAC header");

    // 1000 bytes are enough for creation to succeed. The expectations that follow require three
    // frames of noise to fail in write and then in finish.
    FullStream small (1000);
    auto encoder = createFlacEncoder (setupFor (16, 1), small, {}, notCarried, error);
    ASSERT_NE (encoder, nullptr) << error;
    const auto samples = noise (16, 1, 3 * blockSize);
    const int* channels[] = { samples[0].data() };
    EXPECT_FALSE (encoder->write (channels, 3 * blockSize));
    EXPECT_FALSE (encoder->finish());
}

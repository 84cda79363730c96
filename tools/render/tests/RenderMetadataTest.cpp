// What of an input besides its audio reaches the output: the header walk finds the chunks
// of a WAV or AIFF, and the encoders write them again, byte for byte within a container and
// as tags in the output's own form across containers.
#include <render_Encoding.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

using namespace dara::plugins::zodaziz::render;

namespace
{
    using Container = OutputType::Container;

    // With an explicit size the bytes are copied as given, so bytes ("Zz", 3) yields 'Z', 'Z' and
    // the string's terminating zero. That is how the tests build payloads of odd length.
    juce::MemoryBlock bytes (const char* text, size_t size) { return { text, size }; }
    // Stops at the first zero byte, so a text with embedded zeros needs the two-argument form.
    juce::MemoryBlock bytes (const char* text) { return bytes (text, std::strlen (text)); }

    // Takes the left block by value, appends the right one to that copy and returns it. Long
    // chains of + therefore build a new block at each step and leave their operands untouched.
    juce::MemoryBlock operator+ (juce::MemoryBlock a, const juce::MemoryBlock& b)
    {
        a.append (b.getData(), b.getSize());
        return a;
    }

    // Writes the low `size` bytes of `value` in the byte order asked for. For example, number (1,
    // 2, false) gives 01 00 and number (300, 2, true) gives 01 2c. Bits above 8 * size are
    // dropped.
    juce::MemoryBlock number (juce::uint32 value, int size, bool bigEndian)
    {
        juce::MemoryBlock block ((size_t) size);
        for (int i = 0; i < size; ++i)
            block[(size_t) i] = (char) (value >> (8 * (bigEndian ? size - 1 - i : i)));
        return block;
    }

    /** A chunk: its id, its size and its payload, padded to an even length. */
    juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& payload, bool bigEndian)
    {
        // The size field counts only the payload and never the pad. A 3-byte payload gives a
        // 12-byte chunk whose size field reads 3. The pad comes from bytes ("", 1), which copies
        // the empty literal's terminator and so is a zero byte.
        auto block = bytes (id) + number ((juce::uint32) payload.getSize(), 4, bigEndian) + payload;
        if (payload.getSize() % 2 != 0)
            block = block + bytes ("", 1);
        return block;
    }

    juce::MemoryBlock wavChunk (const char* id, const juce::MemoryBlock& payload) { return chunk (id, payload, false); }
    juce::MemoryBlock aiffChunk (const char* id, const juce::MemoryBlock& payload) { return chunk (id, payload, true); }

    // The RIFF size counts "WAVE" plus every chunk, which is the whole file less its first 8
    // bytes. declaredFileSize checks the same rule on the output.
    juce::MemoryBlock riff (const juce::MemoryBlock& chunks)
    {
        return bytes ("RIFF") + number ((juce::uint32) (4 + chunks.getSize()), 4, false) + bytes ("WAVE") + chunks;
    }

    // The FORM header follows the same layout as riff, with its size in big-endian order.
    juce::MemoryBlock form (const juce::MemoryBlock& chunks)
    {
        return bytes ("FORM") + number ((juce::uint32) (4 + chunks.getSize()), 4, true) + bytes ("AIFF") + chunks;
    }

    /** 16-bit stereo at 44.1 kHz. */
    juce::MemoryBlock wavFormat()
    {
        // Fields in standard WAV order: format tag 1 (integer PCM), channels, sample rate, bytes
        // per second (44100 * 4), block align of 4 bytes per stereo frame, and 16 bits. The
        // payload is 16 bytes, so the chunk is 24 bytes with no pad.
        return wavChunk ("fmt ", number (1, 2, false) + number (2, 2, false) + number (44100, 4, false)
                                     + number (44100 * 4, 4, false) + number (4, 2, false) + number (16, 2, false));
    }

    // Stored verbatim as the 10-byte rate field of a COMM chunk by aiffFormat.
    const juce::uint8 rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
    // 22254.5454...: more digits than a double holds.
    const juce::uint8 rateOfOldMacs[10] = { 0x40, 0x0d, 0xad, 0xdd, 0x17, 0x45, 0xd1, 0x74, 0x5d, 0x17 };

    /** 16-bit stereo. */
    juce::MemoryBlock aiffFormat (juce::uint32 frames, const juce::uint8* rate = rate44100)
    {
        // Payload of channels (2), frame count (4), bits (2) and rate (10) is 18 bytes. It is
        // even, so the chunk takes no pad and can be compared whole against an output's first
        // chunk.
        return aiffChunk ("COMM", number (2, 2, true) + number (frames, 4, true) + number (16, 2, true) + juce::MemoryBlock (rate, 10));
    }

    /** Stereo frames of distinct 16-bit values. */
    juce::MemoryBlock pcm16 (int frames)
    {
        // Two little-endian 16-bit samples per frame, so 301 frames give 1204 bytes. That is even,
        // so a data chunk of them has no pad.
        juce::MemoryBlock block;
        for (int i = 0; i < frames * 2; ++i)
            block = block + number ((juce::uint32) (i * 2654435761u >> 16), 2, false);
        return block;
    }

    juce::MemoryBlock ssnd (const juce::MemoryBlock& samples)
    {
        // The offset and block-size words ahead of the samples are both zero.
        return aiffChunk ("SSND", number (0, 4, true) + number (0, 4, true) + samples);
    }

    // One chunk as found by chunksOf, with its id text and its raw bytes.
    struct Chunk
    {
        juce::String id;
        juce::MemoryBlock bytes; // header and payload
    };

    /** A finished file's chunks, by a walk of its own: sizes as declared, pads where due. */
    std::vector<Chunk> chunksOf (const juce::File& file, bool bigEndian)
    {
        // Reads the file on its own, independent of the code under test, so the tests check the
        // encoders' layout rather than the renderer's own parsing.
        juce::MemoryBlock all;
        file.loadFileAsData (all);
        const auto* data = static_cast<const juce::uint8*> (all.getData());
        std::vector<Chunk> chunks;
        // Starts after the 12-byte RIFF/FORM header and goes on while a whole 8-byte chunk header
        // still fits.
        for (size_t position = 12; position + 8 <= all.getSize();)
        {
            const auto* header = data + position;
            const auto size = bigEndian ? juce::ByteOrder::bigEndianInt (header + 4) : juce::ByteOrder::littleEndianInt (header + 4);
            // The bytes keep the header plus the declared payload, clipped at the end of the file.
            // The pad byte is never included, which is why expected chunks pass through
            // withoutPad.
            chunks.push_back ({ juce::String ((const char*) header, 4), juce::MemoryBlock (header, juce::jmin ((size_t) size + 8, all.getSize() - position)) });
            // An odd size skips one pad byte. An iXML chunk of size 3 at offset 36 is followed by
            // the next chunk at 36 + 8 + 3 + 1 = 48.
            position += 8 + (size_t) size + (size & 1);
        }
        return chunks;
    }

    juce::StringArray idsOf (const std::vector<Chunk>& chunks)
    {
        juce::StringArray ids;
        for (const auto& c : chunks)
            ids.add (c.id);
        return ids;
    }

    // Returns the first chunk with that id, or nullptr when none is found. Callers that
    // dereference the result rely on the chunk being present.
    const Chunk* find (const std::vector<Chunk>& chunks, const char* id)
    {
        for (const auto& c : chunks)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    /** A chunk as a file holds it, without the pad byte that follows an odd payload. */
    juce::MemoryBlock withoutPad (const juce::MemoryBlock& c, bool bigEndian)
    {
        // Reads the size field at offset 4 and keeps 8 + size bytes. A 12-byte padded chunk
        // declaring 3 comes back as 11 bytes.
        const auto* size = static_cast<const juce::uint8*> (c.getData()) + 4;
        return { c.getData(), 8 + (size_t) (bigEndian ? juce::ByteOrder::bigEndianInt (size) : juce::ByteOrder::littleEndianInt (size)) };
    }

    juce::String payloadText (const Chunk* c)
    {
        // On a missing chunk it yields a readable text, so a failed EXPECT_EQ shows the gap rather
        // than crashing. Otherwise it decodes everything after the 8-byte header as UTF-8.
        return c == nullptr ? "(missing)" : juce::String::fromUTF8 ((const char*) c->bytes.getData() + 8, (int) c->bytes.getSize() - 8);
    }

    /** The container's size field counts the whole file but its first 8 bytes. */
    juce::uint32 declaredFileSize (const juce::File& file, bool bigEndian)
    {
        juce::MemoryBlock head;
        // Reads only the id and the size field. The size sits at offset 4 in both containers.
        file.createInputStream()->readIntoMemoryBlock (head, 8);
        const auto* b = static_cast<const juce::uint8*> (head.getData()) + 4;
        return bigEndian ? juce::ByteOrder::bigEndianInt (b) : juce::ByteOrder::littleEndianInt (b);
    }

    struct Frames
    {
        std::vector<int> left, right;
    };

    Frames readAll (InputReader& reader)
    {
        // Both vectors are sized to the reader's length even for mono input. Only the first
        // numChannels buffers are filled, so a mono read leaves right as zeros.
        Frames f { std::vector<int> ((size_t) reader.lengthInSamples), std::vector<int> ((size_t) reader.lengthInSamples) };
        int* channels[] = { f.left.data(), f.right.data() };
        EXPECT_TRUE (reader.read (channels, (int) reader.numChannels, 0, (int) reader.lengthInSamples, true)) << reader.failure;
        return f;
    }

    int floatBits (float value)
    {
        // Copies the float's bit pattern into an int. Float sample formats travel through the same
        // int buffers as integer ones.
        int bits = 0;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    // error stays empty on success. notCarried is filled by createEncoder with the input fields
    // the output cannot hold.
    struct Written
    {
        juce::String error;
        juce::StringArray notCarried;
    };

    bool writeFrames (Encoder& encoder, const Frames& frames)
    {
        const int* channels[] = { frames.left.data(), frames.right.data() };
        // finish is called only when write succeeds, by the short-circuit of &&.
        return encoder.write (channels, (int) frames.left.size()) && encoder.finish();
    }

    /** The input's frames and metadata through the encoder for `type`, as a render writes them. */
    Written reencode (const juce::File& input, const OutputType& type, const juce::File& output)
    {
        // Mirrors a render: open, read every frame, then build the encoder from the reader's rate,
        // channels and length.
        auto opened = openInput (input);
        if (opened.reader == nullptr)
            return { "cannot open: " + opened.error, {} };
        const auto frames = readAll (*opened.reader);
        // exactAiffRate, when the input held one, lets an AIFF output keep the input's 10-byte
        // rate instead of one rebuilt from the double.
        const EncoderSetup setup { type, opened.reader->sampleRate, (int) opened.reader->numChannels,
                                   opened.reader->lengthInSamples, opened.exactAiffRate };
        Written written;
        // The stream closes when reencode returns, so the output file is complete once the caller
        // reads it.
        juce::FileOutputStream stream (output);
        // A null encoder leaves createEncoder's own message in written.error, and no frames are
        // written.
        const auto encoder = createEncoder (setup, stream, *opened.metadata, written.notCarried, written.error);
        if (encoder != nullptr && ! writeFrames (*encoder, frames))
            written.error = "the encoder refused the frames";
        return written;
    }

    // 16-bit integer samples; the second field of the format is the float flag, as the sample
    // tests use it.
    const OutputType wav16 { Container::wav, { 16, false } };
    const OutputType aiff16 { Container::aiff, { 16, false } };

    class RenderMetadata : public ::testing::Test
    {
    protected:
        // Each test gets a fresh, not yet existing temp folder, which is removed with all its
        // files afterwards.
        void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File file (const char* name) const { return folder.getChildFile (name); }

        // Writes the content and returns the file, so an input can be built and opened in one
        // expression.
        juce::File make (const char* name, const juce::MemoryBlock& content) const
        {
            EXPECT_TRUE (file (name).replaceWithData (content.getData(), content.getSize()));
            return file (name);
        }

        juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zodaziz-metadata", "", false);
    };

    /** A broadcast-wave chunk: Latin-1 in its description, a UMID, a coding history. */
    juce::MemoryBlock bext()
    {
        // Fixed-width fields zero-filled: 256 bytes of description, 32 of originator and 32 of
        // originator reference. The Latin-1 description carries a single 0xe9 byte.
        juce::MemoryBlock description (256, true), originator (32, true), umid (64, true), reserved (190, true);
        description.copyFrom ("Interview caf\xe9, take 3", 0, 23);
        originator.copyFrom ("Studio B", 0, 8);
        for (size_t i = 0; i < umid.getSize(); ++i)
            umid[i] = (char) (0x06 + i * 37);
        // After the 18-byte date and time come the 64-bit time reference (low word, then high),
        // the version, the UMID, 190 reserved bytes and the coding history. The payload totals 631
        // bytes, so this chunk also ends in a pad byte.
        return wavChunk ("bext", description + originator + juce::MemoryBlock (32, true) + bytes ("2026-11-1409:30:00")
                                     + number (158760000, 4, false) + number (0, 4, false) + number (1, 2, false)
                                     + umid + reserved + bytes ("A=PCM,F=44100,W=16,M=stereo\r\n"));
    }

    /** INFO entries, the first of odd length and so followed by a pad byte. */
    juce::MemoryBlock infoList()
    {
        // The sizes count each text's terminating zero. INAM holds Latin-1 while IART holds the
        // same kind of accented text as UTF-8, so reading must tell the two apart.
        return wavChunk ("LIST", bytes ("INFO") + wavChunk ("ISFT", bytes ("Zz", 3)) + wavChunk ("INAM", bytes ("Caf\xe9 talk", 10))
                                     + wavChunk ("IART", bytes ("Zo\xc3\xab", 5)) + wavChunk ("ICMT", bytes ("episode 12", 11))
                                     + wavChunk ("ICRD", bytes ("2026-11-14", 11)) + wavChunk ("IGNR", bytes ("Speech", 7)));
    }
}

TEST_F (RenderMetadata, WavChunksComeThroughByteForByteAndInOrder)
{
    // Every chunk type here must reach the output unchanged, in this order, between fmt and data.
    const std::vector<juce::MemoryBlock> carried {
        bext(), infoList(),
        wavChunk ("iXML", bytes ("<BWFXML><SCENE>1</SCENE></BWFXML>")), // odd length
        wavChunk ("axml", bytes ("<ebuCoreMain/>")),
        wavChunk ("id3 ", bytes ("ID3\x04\0\0\0\0\0\0", 10)),
        wavChunk ("acid", number (1, 4, false) + number (60, 2, false) + juce::MemoryBlock (18, true)),
    };
    // Placed after the data chunk, to check that chunks following the audio stay after it.
    const auto after = wavChunk ("_PMX", bytes ("<x:xmpmeta/>"));
    juce::MemoryBlock chunks = wavFormat();
    for (const auto& c : carried)
        chunks = chunks + c;
    const auto samples = pcm16 (301);
    const auto input = make ("in.wav", riff (chunks + wavChunk ("data", samples) + after));

    // The tags are read past the odd-length entry; fields without a counterpart are named.
    const auto opened = openInput (input);
    ASSERT_NE (opened.metadata, nullptr) << opened.error;
    // The Latin-1 INAM is read as if decoded from Latin-1, and the UTF-8 IART as UTF-8, both
    // ending in the same String form.
    EXPECT_EQ (opened.metadata->tags["title"], juce::String::fromUTF8 ("Caf\xc3\xa9 talk")); // Latin-1
    EXPECT_EQ (opened.metadata->tags["artist"], juce::String::fromUTF8 ("Zo\xc3\xab"));      // UTF-8
    EXPECT_EQ (opened.metadata->tags["genre"], "Speech");
    // ISFT has no tag of its own, so it is reported under its list and entry ids.
    EXPECT_EQ (opened.metadata->fieldsWithoutCounterpart, juce::StringArray ("INFO ISFT"));

    const auto written = reencode (input, wav16, file ("out.wav"));
    ASSERT_EQ (written.error, "");
    EXPECT_TRUE (written.notCarried.isEmpty()) << written.notCarried.joinIntoString (", ");
    const auto out = chunksOf (file ("out.wav"), false);
    ASSERT_EQ (idsOf (out).joinIntoString ("|"), "fmt |bext|LIST|iXML|axml|id3 |acid|data|_PMX");
    for (size_t i = 0; i < carried.size(); ++i)
        EXPECT_EQ (out[i + 1].bytes, withoutPad (carried[i], false)) << out[i + 1].id;
    EXPECT_EQ (out.back().bytes, withoutPad (after, false));
    // The data chunk is compared whole, which proves the samples are byte-identical after a read
    // and a rewrite.
    EXPECT_EQ (find (out, "data")->bytes, wavChunk ("data", samples));
    // The container size must count the chunks actually written, pads included.
    EXPECT_EQ (declaredFileSize (file ("out.wav"), false), file ("out.wav").getSize() - 8);

    // JUCE's reader, which stops at the odd entry, still finds the broadcast-wave fields.
    const std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file ("out.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavOriginator], "Studio B");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference], "158760000");
}

TEST_F (RenderMetadata, AiffChunksComeThroughByteForByteAndInOrder)
{
    // The COMT, MARK, INST and APPL payloads have no tag counterpart, so only a byte-for-byte copy
    // keeps them.
    const std::vector<juce::MemoryBlock> carried {
        aiffChunk ("MARK", number (1, 2, true) + number (1, 2, true) + number (100, 4, true) + bytes ("\x05start", 6)),
        aiffChunk ("COMT", number (1, 2, true) + number (0xd2e4c600, 4, true) + number (1, 2, true) + number (9, 2, true) + bytes ("retake it")),
        aiffChunk ("NAME", bytes ("Take 3")),
        aiffChunk ("AUTH", bytes ("Dana Host")), // odd length
        aiffChunk ("ANNO", bytes ("first note")),
        aiffChunk ("(c) ", bytes ("2026 Studio B")),
        aiffChunk ("INST", juce::MemoryBlock (20, true)),
        aiffChunk ("APPL", bytes ("pdosHi there")),
    };
    // Placed after SSND, to check that chunks following the audio stay after it.
    const auto after = aiffChunk ("ID3 ", bytes ("ID3\x03\0\0\0\0\0\0", 10));
    auto chunks = aiffFormat (301);
    for (const auto& c : carried)
        chunks = chunks + c;
    const auto samples = pcm16 (301);
    const auto input = make ("in.aiff", form (chunks + ssnd (samples) + after));

    const auto opened = openInput (input);
    ASSERT_NE (opened.metadata, nullptr) << opened.error;
    EXPECT_EQ (opened.metadata->tags["title"], "Take 3");
    EXPECT_EQ (opened.metadata->tags["artist"], "Dana Host");
    EXPECT_EQ (opened.metadata->tags["comment"], "first note");

    const auto written = reencode (input, aiff16, file ("out.aiff"));
    ASSERT_EQ (written.error, "");
    EXPECT_TRUE (written.notCarried.isEmpty()) << written.notCarried.joinIntoString (", ");
    const auto out = chunksOf (file ("out.aiff"), true);
    // COMM comes first, followed by the carried chunks in input order, then SSND and the trailing
    // chunk.
    ASSERT_EQ (idsOf (out).joinIntoString ("|"), "COMM|MARK|COMT|NAME|AUTH|ANNO|(c) |INST|APPL|SSND|ID3 ");
    for (size_t i = 0; i < carried.size(); ++i)
        EXPECT_EQ (out[i + 1].bytes, withoutPad (carried[i], true)) << out[i + 1].id;
    EXPECT_EQ (out.back().bytes, withoutPad (after, true));
    // COMM is rebuilt by the encoder, yet it must match the input's exactly, frame count and rate
    // bytes included.
    EXPECT_EQ (out[0].bytes, aiffFormat (301));
    EXPECT_EQ (declaredFileSize (file ("out.aiff"), true), file ("out.aiff").getSize() - 8);
}

TEST_F (RenderMetadata, PadBytesLeftOutByTheInputAreAddedInTheOutput)
{
    // The writer of this file left out the pad after its odd-sized chunk.
    const auto odd = bytes ("iXML") + number (3, 4, false) + bytes ("<a>");
    // Without a pad the data chunk starts at offset 47 in the input instead of 48, so reading it
    // means tolerating the missing byte.
    const auto input = make ("in.wav", riff (wavFormat() + odd + wavChunk ("data", pcm16 (10))));
    ASSERT_EQ (reencode (input, wav16, file ("out.wav")).error, "");
    const auto out = chunksOf (file ("out.wav"), false);
    ASSERT_EQ (idsOf (out).joinIntoString ("|"), "fmt |iXML|data");
    // The iXML bytes match; that chunksOf then finds data at all shows the pad was written, since
    // it steps 8 + 3 + 1 bytes.
    EXPECT_EQ (out[1].bytes, odd);
    EXPECT_EQ (find (out, "data")->bytes, wavChunk ("data", pcm16 (10)));
}

TEST_F (RenderMetadata, AnInputWithoutMetadataGetsAnOutputWithout)
{
    make ("plain.wav", riff (wavFormat() + wavChunk ("data", pcm16 (50))));
    make ("plain.aiff", form (aiffFormat (50) + ssnd (pcm16 (50))));
    struct Case { const char* input; OutputType type; const char* chunks; };
    // Each input goes to both containers. A plain input must yield only the format and audio
    // chunks, with nothing reported as lost.
    for (const auto& c : { Case { "plain.wav", wav16, "fmt |data" }, Case { "plain.wav", aiff16, "COMM|SSND" },
                           Case { "plain.aiff", wav16, "fmt |data" }, Case { "plain.aiff", aiff16, "COMM|SSND" } })
    {
        const auto written = reencode (file (c.input), c.type, file ("out"));
        ASSERT_EQ (written.error, "") << c.input;
        EXPECT_TRUE (written.notCarried.isEmpty()) << c.input << ": " << written.notCarried.joinIntoString (", ");
        // The byte order for the walk follows the output container, not the input.
        EXPECT_EQ (idsOf (chunksOf (file ("out"), c.type.container == Container::aiff)).joinIntoString ("|"), c.chunks) << c.input;
        file ("out").deleteFile();
    }
}

TEST_F (RenderMetadata, WavTagsBecomeAiffTextChunksAndTheRestIsNamed)
{
    // The second LIST is an adtl list holding a single label with no cue points.
    const auto input = make ("in.wav", riff (wavFormat() + bext() + infoList() + wavChunk ("iXML", bytes ("<BWFXML/>"))
                                             + wavChunk ("LIST", bytes ("adtl") + wavChunk ("labl", number (1, 4, false) + bytes ("x", 2)))
                                             + wavChunk ("data", pcm16 (20))));
    const auto written = reencode (input, aiff16, file ("out.aiff"));
    ASSERT_EQ (written.error, "");

    const auto out = chunksOf (file ("out.aiff"), true);
    // Only the title, artist and comment tags have AIFF text chunks. The order is NAME, AUTH, ANNO
    // regardless of the INFO order.
    EXPECT_EQ (idsOf (out).joinIntoString ("|"), "COMM|NAME|AUTH|ANNO|SSND");
    // The Latin-1 INAM comes out as UTF-8 text in NAME.
    EXPECT_EQ (payloadText (find (out, "NAME")), juce::String::fromUTF8 ("Caf\xc3\xa9 talk"));
    EXPECT_EQ (payloadText (find (out, "AUTH")), juce::String::fromUTF8 ("Zo\xc3\xab"));
    EXPECT_EQ (payloadText (find (out, "ANNO")), "episode 12");
    // Whole chunks are named by id, and the adtl LIST appears as plain LIST. ISFT keeps its
    // list-qualified name, while date and genre are named as tags.
    EXPECT_EQ (written.notCarried.joinIntoString (", "), "bext, iXML, LIST, INFO ISFT, date, genre");
    EXPECT_EQ (declaredFileSize (file ("out.aiff"), true), file ("out.aiff").getSize() - 8);
}

TEST_F (RenderMetadata, AiffTagsBecomeAnInfoListAndTheRestIsNamed)
{
    // The MARK chunk declares zero markers. Two ANNO chunks test how several comments merge into
    // one INFO entry.
    const auto input = make ("in.aiff", form (aiffFormat (20) + aiffChunk ("NAME", bytes ("Take 3"))
                                              + aiffChunk ("MARK", number (0, 2, true)) + aiffChunk ("AUTH", bytes ("Dana Host"))
                                              + aiffChunk ("ANNO", bytes ("first")) + aiffChunk ("ANNO", bytes ("second"))
                                              + aiffChunk ("(c) ", bytes ("2026")) + ssnd (pcm16 (20))));
    const auto written = reencode (input, wav16, file ("out.wav"));
    ASSERT_EQ (written.error, "");
    EXPECT_EQ (written.notCarried.joinIntoString (", "), "MARK, (c) ");

    const auto out = chunksOf (file ("out.wav"), false);
    EXPECT_EQ (idsOf (out).joinIntoString ("|"), "fmt |LIST|data");
    const std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file ("out.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoTitle], "Take 3");
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoArtist], "Dana Host");
    // Both ANNO texts are joined with a newline into the single ICMT entry.
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::riffInfoComment2], "first\nsecond"); // ICMT
    EXPECT_FALSE (reader->metadataValues.containsKey (juce::WavAudioFormat::riffInfoDateCreated)); // nothing invented
}

TEST_F (RenderMetadata, AiffSampleRateIsKeptToTheLastBit)
{
    // The rate bytes go through openInput's exactAiffRate into the encoder, bypassing the double
    // sample rate.
    const auto input = make ("in.aiff", form (aiffFormat (40, rateOfOldMacs) + ssnd (pcm16 (40))));
    ASSERT_EQ (reencode (input, aiff16, file ("out.aiff")).error, "");
    // Chunk 0 is COMM, and its 18-byte payload must match the input's bit for bit.
    EXPECT_EQ (chunksOf (file ("out.aiff"), true)[0].bytes, aiffFormat (40, rateOfOldMacs));
}

TEST_F (RenderMetadata, AiffSampleRateWithoutAnAiffInputIsConvertedExactly)
{
    struct Case { double rate; std::array<juce::uint8, 10> stored; };
    const Case cases[] = {
        { 44100.0, { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 } },
        { 8000.0, { 0x40, 0x0b, 0xfa, 0, 0, 0, 0, 0, 0, 0 } },
        { 192000.0, { 0x40, 0x10, 0xbb, 0x80, 0, 0, 0, 0, 0, 0 } },
        { 22254.545454545456, { 0x40, 0x0d, 0xad, 0xdd, 0x17, 0x45, 0xd1, 0x74, 0x60, 0x00 } }, // the double's 53 bits
    };
    for (const auto& c : cases)
    {
        juce::MemoryOutputStream stream;
        juce::StringArray notCarried;
        juce::String error;
        // No input supplies exact rate bytes here, so the encoder has to derive the 10-byte rate
        // from the double. Mono with zero frames needs no writes before finish.
        const auto encoder = createEncoder ({ aiff16, c.rate, 1, 0, std::nullopt }, stream, CarriedMetadata(), notCarried, error);
        ASSERT_NE (encoder, nullptr) << error;
        ASSERT_TRUE (encoder->finish());
        // The rate starts at byte 28: the 12-byte FORM header, the 8-byte COMM header, then
        // channels (2), frames (4) and bits (2). The last case differs from rateOfOldMacs only in
        // its final two bytes.
        EXPECT_EQ (juce::MemoryBlock (static_cast<const char*> (stream.getData()) + 28, 10), juce::MemoryBlock (c.stored.data(), 10)) << c.rate;
    }
}

TEST_F (RenderMetadata, SamplesComeBackAsWritten)
{
    // Odd frame counts of odd-sized frames: the pad byte after the audio must not become one.
    struct Case { OutputType type; int channels; int frames; };
    // 24-bit mono over 999 frames gives 2997 bytes, an odd size whose pad byte must not be read
    // back as sample data.
    const Case cases[] = {
        { { Container::wav, { 32, true } }, 2, 1000 },
        { { Container::wav, { 32, false } }, 2, 1000 },
        { { Container::wav, { 24, false } }, 1, 999 },
        { { Container::wav, { 16, false } }, 1, 999 },
        { { Container::aiff, { 24, false } }, 1, 999 },
        { { Container::aiff, { 32, false } }, 2, 1000 },
    };
    for (const auto& c : cases)
    {
        // Integer formats store the top bits of a 32-bit word. A 24-bit format gets shift 8 and a
        // 16-bit one shift 16.
        const auto shift = c.type.format.isFloat ? 0 : 32 - c.type.format.bits;
        Frames frames { std::vector<int> ((size_t) c.frames), std::vector<int> ((size_t) c.frames) };
        const auto word = [&] (double value)
        {
            if (c.type.format.isFloat)
                return floatBits ((float) value);
            // Scales to the full 32-bit range, then clears the low bits the format cannot hold.
            // The cast to unsigned makes the right shift logical, so negative values keep their
            // two's-complement bits.
            return (int) ((juce::uint32) (juce::int64) (value * 2147483647.0) >> shift << shift);
        };
        for (int i = 0; i < c.frames; ++i)
        {
            // Alternating signs and a peak short of full scale give values that differ from one
            // frame to the next.
            frames.left[(size_t) i] = word (std::sin (i * 0.37) * (i % 2 == 0 ? 1.0 : -0.99));
            frames.right[(size_t) i] = word (std::cos (i * 0.11) * -0.5);
        }
        const auto out = file (c.type.container == Container::wav ? "samples.wav" : "samples.aiff");
        {
            // The block scope destroys the stream before openInput, so the file is complete on
            // disk.
            juce::FileOutputStream stream (out);
            juce::StringArray notCarried;
            juce::String error;
            // expected equals the frames actually written, so no length correction should be
            // needed.
            const auto encoder = createEncoder ({ c.type, 48000.0, c.channels, c.frames, std::nullopt }, stream, CarriedMetadata(), notCarried, error);
            ASSERT_NE (encoder, nullptr) << error;
            ASSERT_TRUE (writeFrames (*encoder, frames));
        }

        const auto context = c.type.describe() + ", " + juce::String (c.channels) + " channels";
        auto opened = openInput (out);
        ASSERT_NE (opened.reader, nullptr) << context << ": " << opened.error;
        EXPECT_EQ (opened.format, c.type.format) << context;
        // An empty correction means the header's sizes agreed with the file.
        EXPECT_EQ (opened.correction, "") << context;
        const auto back = readAll (*opened.reader);
        EXPECT_EQ (back.left, frames.left) << context;
        // Only stereo outputs hold a right channel. A mono read leaves it zero, so it is not
        // compared.
        if (c.channels == 2)
        {
            EXPECT_EQ (back.right, frames.right) << context;
        }
        // JUCE's readers take the file too.
        juce::AudioFormatManager formats;
        // The renderer's registered formats must open the file too, and report the same frame
        // count.
        registerInputFormats (formats);
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (out));
        ASSERT_NE (reader, nullptr) << context;
        EXPECT_EQ (reader->lengthInSamples, c.frames) << context;
        out.deleteFile();
    }
}

TEST_F (RenderMetadata, EncodersRefuseWhatTheirContainerCannotHold)
{
    struct Case { EncoderSetup setup; const char* error; };
    // 1 << 30 frames of 16-bit stereo are 4 GiB of samples, one frame past what the AIFF header's
    // sizes can hold.
    const Case cases[] = {
        { { { Container::aiff, { 32, true } }, 44100.0, 2, 100, std::nullopt }, "AIFF holds no float samples" },
        { { aiff16, 44100.0, 2, (juce::int64) 1 << 30, std::nullopt }, "an AIFF file holds at most 4 GiB; write this one as WAV" },
        { { { Container::wav, { 8, false } }, 44100.0, 2, 100, std::nullopt }, "8-bit WAV is not a format the renderer writes" },
    };
    for (const auto& c : cases)
    {
        juce::MemoryOutputStream stream;
        juce::StringArray notCarried;
        juce::String error;
        EXPECT_EQ (createEncoder (c.setup, stream, CarriedMetadata(), notCarried, error), nullptr) << c.error;
        EXPECT_EQ (error, c.error);
        // A refused setup must leave the stream untouched, with no header written ahead of the
        // refusal.
        EXPECT_EQ (stream.getDataSize(), 0u) << c.error;
    }
}

namespace
{
    /** Keeps a file's first bytes and counts the rest: a file past 4 GiB without the disk. */
    class HeadOnlyStream : public juce::OutputStream
    {
    public:
        // Copies only the part of a write that falls within the 128-byte head and counts the rest.
        // Position and length still track the full file size.
        bool write (const void* data, size_t size) override
        {
            if (position < (juce::int64) head.getSize())
                head.copyFrom (data, (int) position, (size_t) juce::jmin ((juce::int64) size, (juce::int64) head.getSize() - position));
            position += (juce::int64) size;
            length = juce::jmax (length, position);
            return true;
        }
        // Seeking beyond the furthest byte written fails, just as past the end of a file.
        bool setPosition (juce::int64 newPosition) override
        {
            position = newPosition;
            return newPosition <= length;
        }
        juce::int64 getPosition() override { return position; }
        void flush() override {}

        // 128 bytes cover every header field the RF64 test reads, up to data's size field at
        // offset 76.
        juce::MemoryBlock head { 128, true };
        juce::int64 length = 0;

    private:
        juce::int64 position = 0;
    };

    // Reads from the highest byte down, shifting each in. Bytes 1c 00 00 00 give 28.
    juce::uint64 littleEndianAt (const juce::MemoryBlock& block, int offset, int size)
    {
        juce::uint64 value = 0;
        for (int i = size; --i >= 0;)
            value = (value << 8) | (juce::uint8) block[offset + i];
        return value;
    }
}

TEST_F (RenderMetadata, WavPast4GiBBecomesRf64AndOneExpectedNearItKeepsRoomForThat)
{
    // 16-bit stereo: 2^30 frames are 4 GiB of samples.
    constexpr juce::int64 nearly4GiB = (juce::int64) 1 << 30, past4GiB = nearly4GiB + 1000;
    struct Case { juce::int64 expected, written; const char* layout; };
    // The frames expected at creation choose the header room up front. The frames actually written
    // decide at finish whether the file becomes RF64.
    const Case cases[] = {
        { past4GiB, past4GiB, "RF64 ds64" },
        { past4GiB, 1000, "RIFF JUNK" },      // the render came out shorter than expected
        { nearly4GiB - (1 << 28), 1000, "RIFF JUNK" }, // within 1 GiB of the limit
        { 1000, 1000, "RIFF fmt " },
    };
    // One 65536-frame buffer of zeros serves both channels and is reused for every write.
    const std::vector<int> silence (1 << 16);
    const int* channels[] = { silence.data(), silence.data() };
    for (const auto& c : cases)
    {
        HeadOnlyStream stream;
        juce::StringArray notCarried;
        juce::String error;
        const auto encoder = createEncoder ({ wav16, 48000.0, 2, c.expected, std::nullopt }, stream, CarriedMetadata(), notCarried, error);
        ASSERT_NE (encoder, nullptr) << error;
        // Writes whole buffers and then a short final block; past4GiB takes 16385 writes.
        for (juce::int64 done = 0; done < c.written; done += (int) silence.size())
            ASSERT_TRUE (encoder->write (channels, (int) juce::jmin ((juce::int64) silence.size(), c.written - done)));
        ASSERT_TRUE (encoder->finish());

        const auto& head = stream.head;
        // Bytes 0 and 12 show the container id and the first chunk's id, for example "RF64 ds64"
        // or "RIFF JUNK".
        const auto layout = juce::String (static_cast<const char*> (head.getData()), 4) + " " + juce::String (static_cast<const char*> (head.getData()) + 12, 4);
        EXPECT_EQ (layout, c.layout) << c.expected;
        const auto rf64 = layout.startsWith ("RF64");
        // RF64 sets the 32-bit RIFF size to all ones and keeps the true size in ds64. Otherwise
        // the field holds the file length less 8.
        EXPECT_EQ (littleEndianAt (head, 4, 4), rf64 ? 0xffffffffu : (juce::uint64) stream.length - 8);
        const auto dataSize = (juce::uint64) c.written * 4;
        // With fmt first, data starts at 12 + 24 = 36. A 36-byte ds64 or JUNK chunk ahead of fmt
        // moves it to 72.
        const auto dataAt = layout.endsWith ("fmt ") ? 36 : 72;
        EXPECT_EQ (juce::String (static_cast<const char*> (head.getData()) + dataAt, 4), "data");
        EXPECT_EQ (littleEndianAt (head, dataAt + 4, 4), rf64 ? 0xffffffffu : dataSize);
        if (rf64)
        {
            // ds64's payload is 28 bytes: 64-bit RIFF size at 20, data size at 28 and sample count
            // at 36.
            EXPECT_EQ (littleEndianAt (head, 16, 4), 28u);
            EXPECT_EQ (littleEndianAt (head, 20, 8), (juce::uint64) stream.length - 8);
            EXPECT_EQ (littleEndianAt (head, 28, 8), dataSize);
            EXPECT_EQ (littleEndianAt (head, 36, 8), (juce::uint64) c.written);
        }
        // Four bytes per frame keeps the data size even, so no pad follows the audio.
        EXPECT_EQ (stream.length, dataAt + 8 + (juce::int64) dataSize);
    }
}

TEST_F (RenderMetadata, WrappedRiffSizesPast4GiBAreReadToTheEnd)
{
   #if JUCE_WINDOWS
    // Skipped on Windows.
    GTEST_SKIP() << "a file past 4 GiB would be written out in full: NTFS files are not sparse by default";
   #else
    constexpr juce::int64 fourGiB = (juce::int64) 1 << 32;
    // 16-bit stereo; the data chunk holds 4 GiB more than its 32-bit size says, give or take
    // a partial frame. A chunk-like run of bytes in the audio is audio, not a chunk.
    struct Case { juce::uint32 declared; juce::int64 held; bool wrapped; };
    const Case cases[] = {
        { 4000, fourGiB + 4000, true },
        { 4000, fourGiB + 4002, true },  // a partial frame at the end
        { 3000, fourGiB + 4000, false }, // 1000 bytes more than a wrap explains
    };
    for (const auto& c : cases)
    {
        const auto big = file ("big.wav");
        // The header declares c.declared bytes of data. The file is then grown to c.held bytes
        // after it without writing them.
        const auto header = riff (wavFormat() + bytes ("data") + number (c.declared, 4, false));
        make ("big.wav", header);
        std::error_code failure;
        // resize_file fills the added bytes with zeros. File systems that allocate them lazily
        // keep the test from writing 4 GiB.
        std::filesystem::resize_file (big.getFullPathName().toStdString(), (std::uintmax_t) ((juce::int64) header.getSize() + c.held), failure);
        if (failure)
            GTEST_SKIP() << "the file system refused a sparse file past 4 GiB: " << failure.message();
        {
            juce::FileOutputStream stream (big);
            // This 12-byte LIST lies inside the audio when sizes wrapped, and right after the
            // declared data otherwise.
            ASSERT_TRUE (stream.setPosition ((juce::int64) header.getSize() + c.declared));
            ASSERT_TRUE (stream.write (wavChunk ("LIST", bytes ("INFO")).getData(), 12));
        }

        juce::FileInputStream in (big);
        const auto probe = probeHeader (in);
        ASSERT_EQ (probe.refusal, "");
        // Wrapped cases hold exactly 4 GiB more than declared, rounded down to whole frames.
        // Declaring 4000 but holding 2^32 + 4002 bytes gives 1073741824 + 1000 = 1073742824
        // frames.
        const auto frames = c.wrapped ? c.held / 4 : (juce::int64) c.declared / 4;
        EXPECT_EQ (probe.frames, frames);
        EXPECT_EQ (probe.correction, c.wrapped ? "the header's 32-bit sizes wrapped past 4 GiB; the file holds " + juce::String (frames)
                                                     + " sample frames; all " + juce::String (frames) + " are rendered"
                                               : juce::String());
        // Only the unwrapped file yields one entry in pieces. In the wrapped ones the chunk-like
        // bytes count as audio.
        EXPECT_EQ (probe.pieces.size(), c.wrapped ? 0u : 1u);
        big.deleteFile();
    }
   #endif
}

TEST_F (RenderMetadata, MarkersCrossBetweenWavAndAiff)
{
    // Two cue points, the first named by a label of odd length.
    const auto cuePoint = [] (juce::uint32 id, juce::uint32 frame)
    { return number (id, 4, false) + number (frame, 4, false) + bytes ("data") + number (0, 4, false) + number (0, 4, false) + number (frame, 4, false); };
    // Cue 7 is labelled "Intro" with its terminator, 6 bytes with its id, so 10 in all. Cue 9 has
    // no label.
    const auto input = make ("in.wav", riff (wavFormat() + wavChunk ("cue ", number (2, 4, false) + cuePoint (7, 5) + cuePoint (9, 12))
                                             + wavChunk ("LIST", bytes ("adtl") + wavChunk ("labl", number (7, 4, false) + bytes ("Intro", 6)))
                                             + wavChunk ("data", pcm16 (20))));
    const auto toAiff = reencode (input, aiff16, file ("out.aiff"));
    ASSERT_EQ (toAiff.error, "");
    EXPECT_TRUE (toAiff.notCarried.isEmpty()) << toAiff.notCarried.joinIntoString (", ");
    const auto aiff = chunksOf (file ("out.aiff"), true);
    // Both cue points and the label fit into a single MARK chunk, so nothing is reported lost.
    EXPECT_EQ (idsOf (aiff).joinIntoString ("|"), "COMM|MARK|SSND");

    // And back: the same frames and name, as cue points with a label.
    const auto toWav = reencode (file ("out.aiff"), wav16, file ("back.wav"));
    ASSERT_EQ (toWav.error, "");
    EXPECT_TRUE (toWav.notCarried.isEmpty()) << toWav.notCarried.joinIntoString (", ");
    // Markers keep their input order. The unlabelled one comes back with an empty name, so no name
    // is invented.
    const auto markers = openInput (file ("back.wav")).metadata->markers;
    ASSERT_EQ (markers.size(), 2u);
    EXPECT_EQ (markers[0].frame, 5);
    EXPECT_EQ (markers[0].name, "Intro");
    EXPECT_EQ (markers[1].frame, 12);
    EXPECT_EQ (markers[1].name, "");
    EXPECT_EQ (idsOf (chunksOf (file ("back.wav"), false)).joinIntoString ("|"), "fmt |cue |LIST|data");
}

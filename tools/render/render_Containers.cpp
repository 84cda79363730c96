#include "render_Containers.h"

#include "render_Encoding.h"
#include "render_Flac.h"

#include <cmath>
#include <vector>

namespace dara::plugins::zodaziz::render
{

namespace
{
    using Container = OutputType::Container;
    using InputContainer = HeaderProbe::Container;

    constexpr juce::int64 largest32BitSize = 0xffffffffLL;
    constexpr juce::int64 oneGiB = (juce::int64) 1 << 30;
    constexpr int ds64PayloadSize = 28; // RIFF size, data size, frame count, an empty table
    constexpr int copyBlockSize = 64 * 1024;
    /** The chunks of a WAV or AIFF that are not carried pieces, tags or audio, counted high. */
    constexpr juce::int64 fixedHeaderBytes = 12 + 8 + ds64PayloadSize + 8 + 18 + 8 + 4 + 8 + 8 + 1;

    /** Header fields in the container's byte order, assembled in memory and written at once. */
    class Fields
    {
    public:
        explicit Fields (bool bigEndianOrder) : bigEndian (bigEndianOrder) {}

        Fields& id (const char* fourCharacters) { return raw (fourCharacters, 4); }
        Fields& u16 (juce::uint64 value) { return number (value, 2); }
        Fields& u32 (juce::uint64 value) { return number (value, 4); }
        Fields& u64 (juce::uint64 value) { return number (value, 8); }
        Fields& raw (const void* data, size_t size)
        {
            block.append (data, size);
            return *this;
        }
        Fields& zeros (size_t count)
        {
            block.setSize (block.getSize() + count, true);
            return *this;
        }
        Fields& padIfOdd (juce::int64 chunkSize) { return zeros ((size_t) (chunkSize & 1)); }

        const void* data() const { return block.getData(); }
        juce::int64 size() const { return (juce::int64) block.getSize(); }

    private:
        Fields& number (juce::uint64 value, int bytes)
        {
            for (int i = 0; i < bytes; ++i)
            {
                const auto byte = (juce::uint8) (value >> (8 * (bigEndian ? bytes - 1 - i : i)));
                block.append (&byte, 1);
            }
            return *this;
        }

        bool bigEndian;
        juce::MemoryBlock block;
    };

    /** The output stream, remembering whether it ever refused a write or a seek. Offsets count
        from where the file starts in the stream. */
    class Sink
    {
    public:
        explicit Sink (juce::OutputStream& output) : stream (output), start (output.getPosition()) {}

        void put (const void* data, size_t size) { ok = ok && (size == 0 || stream.write (data, size)); }
        void put (const Fields& fields) { put (fields.data(), (size_t) fields.size()); }
        void padIfOdd (juce::int64 chunkSize) { put (Fields (false).padIfOdd (chunkSize)); }
        void seek (juce::int64 offset) { ok = ok && stream.setPosition (start + offset); }
        void putAt (juce::int64 offset, const Fields& fields)
        {
            seek (offset);
            put (fields);
        }
        juce::int64 offset() const { return stream.getPosition() - start; }

        bool ok = true;

    private:
        juce::OutputStream& stream;
        juce::int64 start;
    };

    /** Reads carried pieces back from the input file, a block at a time, so that no piece is
        ever held whole. */
    class PieceSource
    {
    public:
        explicit PieceSource (const juce::File& source) : file (source) {}

        /** The piece, with a pad byte where its size is odd. False where the input could not
            be read or the output refused it. */
        bool copy (const CarriedPiece& piece, Sink& sink)
        {
            if (! seek (piece.offset))
                return false;
            juce::HeapBlock<char> block (copyBlockSize);
            for (auto left = piece.size; left > 0 && sink.ok; )
            {
                const auto count = (int) juce::jmin (left, (juce::int64) copyBlockSize);
                if (input->read (block, count) != count)
                    return false;
                sink.put (block, (size_t) count);
                left -= count;
            }
            sink.padIfOdd (piece.size);
            return sink.ok;
        }

        /** The four characters after a chunk's header: a LIST's type. */
        juce::String listType (const CarriedPiece& piece)
        {
            char type[4] = {};
            const bool read = piece.size >= 12 && seek (piece.offset + 8) && input->read (type, 4) == 4;
            return read ? juce::String (type, 4) : juce::String();
        }

    private:
        bool seek (juce::int64 position)
        {
            if (input == nullptr)
                input = file.createInputStream();
            return input != nullptr && input->setPosition (position);
        }

        juce::File file;
        std::unique_ptr<juce::FileInputStream> input;
    };

    /** Sample words, left-aligned in 32 bits, as the format's bytes in the container's order:
        the top `bytesPerSample` bytes of each word. */
    template <int bytesPerSample, bool bigEndian>
    void packSamplesAs (const int* const* channels, int numChannels, int numFrames, char* out)
    {
        constexpr auto shift = 32 - 8 * bytesPerSample;
        for (int i = 0; i < numFrames; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const auto word = (juce::uint32) channels[c][i] >> shift;
                for (int k = 0; k < bytesPerSample; ++k)
                    *out++ = (char) (word >> (8 * (bigEndian ? bytesPerSample - 1 - k : k)));
            }
        }
    }

    template <bool bigEndian>
    void packSamplesIn (const int* const* channels, int numChannels, int numFrames, int bytesPerSample, char* out)
    {
        if (bytesPerSample == 2)
            packSamplesAs<2, bigEndian> (channels, numChannels, numFrames, out);
        else if (bytesPerSample == 3)
            packSamplesAs<3, bigEndian> (channels, numChannels, numFrames, out);
        else
            packSamplesAs<4, bigEndian> (channels, numChannels, numFrames, out);
    }

    void packSamples (const int* const* channels, int numChannels, int numFrames, int bytesPerSample, bool bigEndian,
                      std::vector<char>& out)
    {
        out.resize ((size_t) numFrames * (size_t) numChannels * (size_t) bytesPerSample);
        if (bigEndian)
            packSamplesIn<true> (channels, numChannels, numFrames, bytesPerSample, out.data());
        else
            packSamplesIn<false> (channels, numChannels, numFrames, bytesPerSample, out.data());
    }

    /** An 80-bit IEEE extended number, as AIFF stores its sample rate. */
    std::array<juce::uint8, 10> extendedFrom (double value)
    {
        std::array<juce::uint8, 10> bytes {};
        if (! (value > 0.0 && std::isfinite (value)))
            return bytes;
        int exponent = 0;
        const auto fraction = std::frexp (value, &exponent); // value = fraction * 2^exponent, 0.5 <= fraction < 1
        const auto biased = exponent - 1 + 16383;
        const auto mantissa = (juce::uint64) std::ldexp (fraction, 64); // the integer bit is explicit
        bytes[0] = (juce::uint8) (biased >> 8);
        bytes[1] = (juce::uint8) biased;
        for (int i = 0; i < 8; ++i)
            bytes[(size_t) (2 + i)] = (juce::uint8) (mantissa >> (56 - 8 * i));
        return bytes;
    }

    /** A WAV's tags: one LIST of type INFO. Each text ends in a NUL, and in a second one where
        that makes its size even: readers that forget the pad byte after an odd-sized entry
        lose every entry after it. Empty without tags. */
    Fields infoList (const juce::StringPairArray& tags)
    {
        Fields entries (false);
        for (const auto& field : tagFields)
        {
            const auto text = tags[field.tag];
            if (text.isEmpty())
                continue;
            const auto length = (juce::int64) text.getNumBytesAsUTF8();
            const auto size = (length + 2) & ~(juce::int64) 1;
            entries.id (field.infoId).u32 ((juce::uint64) size).raw (text.toRawUTF8(), (size_t) length).zeros ((size_t) (size - length));
        }
        Fields list (false);
        if (entries.size() > 0)
            list.id ("LIST").u32 ((juce::uint64) (4 + entries.size())).id ("INFO").raw (entries.data(), (size_t) entries.size());
        return list;
    }

    /** An AIFF's tags: its NAME, AUTH and ANNO text chunks. Empty without tags. */
    Fields aiffTextChunks (const juce::StringPairArray& tags)
    {
        Fields chunks (true);
        for (const auto& field : tagFields)
        {
            const auto text = tags[field.tag];
            if (*field.aiffId == 0 || text.isEmpty())
                continue;
            const auto size = (juce::int64) text.getNumBytesAsUTF8();
            chunks.id (field.aiffId).u32 ((juce::uint64) size).raw (text.toRawUTF8(), (size_t) size).padIfOdd (size);
        }
        return chunks;
    }

    bool isAiffTextChunk (const juce::String& id)
    {
        for (const auto& field : tagFields)
            if (*field.aiffId != 0 && id == field.aiffId)
                return true;
        return false;
    }

    /** A WAV's markers: a cue chunk (each point in the data chunk at its frame) and, where
        any has a name, a LIST of type adtl with a label for each. Empty without markers. */
    Fields wavMarkerChunks (const std::vector<CarriedMetadata::Marker>& markers)
    {
        Fields chunks (false);
        if (markers.empty())
            return chunks;
        chunks.id ("cue ").u32 (4 + 24 * (juce::uint64) markers.size()).u32 (markers.size());
        for (const auto& m : markers)
            chunks.u32 (m.id).u32 ((juce::uint64) m.frame).id ("data").u32 (0).u32 (0).u32 ((juce::uint64) m.frame);

        Fields labels (false);
        for (const auto& m : markers)
        {
            if (m.name.isEmpty())
                continue;
            const auto length = (juce::int64) m.name.getNumBytesAsUTF8() + 1; // with its NUL
            labels.id ("labl").u32 ((juce::uint64) (4 + length)).u32 (m.id).raw (m.name.toRawUTF8(), (size_t) length).padIfOdd (length);
        }
        if (labels.size() > 0)
            chunks.id ("LIST").u32 ((juce::uint64) (4 + labels.size())).id ("adtl").raw (labels.data(), (size_t) labels.size());
        return chunks;
    }

    /** An AIFF's markers: one MARK chunk, names as Pascal strings of at most 255 bytes. Ids are
        AIFF's positive 16-bit numbers, so they are numbered afresh from 1 in order. */
    Fields aiffMarkerChunk (const std::vector<CarriedMetadata::Marker>& markers)
    {
        Fields body (true);
        if (markers.empty())
            return body;
        body.u16 (markers.size());
        juce::uint64 id = 0;
        for (const auto& m : markers)
        {
            const auto name = m.name.toStdString().substr (0, 255);
            const auto length = (juce::uint8) name.size();
            body.u16 (++id).u32 ((juce::uint64) m.frame).raw (&length, 1).raw (name.data(), name.size());
            if ((name.size() + 1) % 2 != 0)
                body.zeros (1);
        }
        Fields chunk (true);
        chunk.id ("MARK").u32 ((juce::uint64) body.size()).raw (body.data(), (size_t) body.size());
        return chunk;
    }

    /** Whether a piece holds the markers, which the other of WAV and AIFF gets in its own form. */
    bool holdsMarkers (const CarriedPiece& piece, const CarriedMetadata& metadata, PieceSource& source)
    {
        const auto& ids = metadata.markerPieceIds;
        if (piece.id == "LIST")
            return ids.contains ("LIST adtl") && source.listType (piece) == "adtl";
        return ids.contains (piece.id);
    }

    /** Whether a piece holds the tags, which another container gets in its own form. */
    bool holdsTags (const CarriedPiece& piece, InputContainer from, PieceSource& source)
    {
        switch (from)
        {
            case InputContainer::wav:     return piece.id == "LIST" && source.listType (piece) == "INFO";
            case InputContainer::aiff:    return isAiffTextChunk (piece.id);
            case InputContainer::flac:    return piece.id == "VORBIS_COMMENT";
            case InputContainer::unknown: break;
        }
        return false;
    }

    /** For an AIFF output, the tags its own form has no place for. */
    void nameTagsAiffCannotHold (const CarriedMetadata& metadata, juce::StringArray& notCarried)
    {
        for (const auto& field : tagFields)
            if (*field.aiffId == 0 && metadata.tags[field.tag].isNotEmpty())
                notCarried.addIfNotAlreadyThere (field.tag);
    }

    /** Chunks and blocks that only keep room in a file: nothing of them is lost. */
    bool isFiller (const juce::String& id)
    {
        return id == "PADDING" || id == "JUNK" || id == "junk" || id == "PAD " || id == "FLLR";
    }

    bool carriesPieces (const CarriedMetadata& metadata, Container to)
    {
        return (to == Container::wav && metadata.container == InputContainer::wav)
            || (to == Container::aiff && metadata.container == InputContainer::aiff);
    }

    /** What the WAV and AIFF encoders share: the header, the carried pieces before the audio,
        the sample frames, the pieces after them, then the sizes patched in. */
    class ChunkEncoder : public Encoder
    {
    public:
        ChunkEncoder (const EncoderSetup& encoderSetup, juce::OutputStream& stream, const CarriedMetadata& metadata,
                      bool bigEndianOrder)
            : setup (encoderSetup), sink (stream), source (metadata.source), bigEndian (bigEndianOrder)
        {
            if (carriesPieces (metadata, setup.type.container))
                for (const auto& piece : metadata.pieces)
                    (piece.afterAudio ? after : before).push_back (piece);
            else
            {
                const auto toAiff = setup.type.container == Container::aiff;
                tagChunks = toAiff ? aiffTextChunks (metadata.tags) : infoList (metadata.tags);
                const auto markers = toAiff ? aiffMarkerChunk (metadata.markers) : wavMarkerChunks (metadata.markers);
                tagChunks.raw (markers.data(), (size_t) markers.size());
            }
        }

        /** Writes everything before the audio: empty, or why it could not. */
        juce::String start()
        {
            // Pieces keep their place around the format chunk too, so a file rendered into
            // its own format changes in its audio alone.
            sink.put (containerHeader());
            if (! copyPieces (true))
                return "the input's chunks could not be read again";
            sink.put (formatChunks());
            if (! copyPieces (false))
                return "the input's chunks could not be read again";
            sink.put (tagChunks);
            sink.put (audioHeader());
            return sink.ok ? juce::String() : juce::String ("the output refused its header");
        }

        bool write (const int* const* channels, int numFrames) override
        {
            if (numFrames <= 0)
                return sink.ok;
            packSamples (channels, setup.channels, numFrames, setup.type.format.bits / 8, bigEndian, packed);
            sink.put (packed.data(), packed.size());
            framesWritten += numFrames;
            return sink.ok;
        }

        bool finish() override
        {
            sink.padIfOdd (audioBytes());
            for (const auto& piece : after)
                if (! source.copy (piece, sink))
                    return false;
            const auto end = sink.offset();
            return sink.ok && patchSizes (end);
        }

        /** The file's size were the expected frames all written, counted high. */
        juce::int64 expectedFileSize() const
        {
            auto bytes = fixedHeaderBytes + tagChunks.size() + setup.expectedFrames * bytesPerFrame();
            for (const auto* pieces : { &before, &after })
                for (const auto& piece : *pieces)
                    bytes += piece.size + 1;
            return bytes;
        }

    protected:
        virtual Fields containerHeader() = 0;
        virtual Fields formatChunks() = 0;
        virtual Fields audioHeader() = 0;
        /** Writes the sizes and counts into the header of a file `end` bytes long. */
        virtual bool patchSizes (juce::int64 end) = 0;

        int bytesPerFrame() const { return setup.channels * setup.type.format.bits / 8; }
        juce::int64 audioBytes() const { return framesWritten * bytesPerFrame(); }

        EncoderSetup setup;
        Sink sink;
        juce::int64 framesWritten = 0;

    private:
        bool copyPieces (bool beforeFormat)
        {
            for (const auto& piece : before)
                if (piece.beforeFormat == beforeFormat && ! source.copy (piece, sink) && sink.ok)
                    return false;
            return true;
        }

        PieceSource source;
        bool bigEndian;
        std::vector<CarriedPiece> before, after;
        Fields tagChunks { bigEndian };
        std::vector<char> packed;
    };

    /** RIFF WAV; RF64 once the file outgrows 32-bit sizes, for which a file expected to come
        near them keeps room for the ds64 chunk in a JUNK chunk. */
    class WavEncoder final : public ChunkEncoder
    {
    public:
        using ChunkEncoder::ChunkEncoder;

    private:
        Fields containerHeader() override
        {
            Fields f (false);
            f.id ("RIFF").u32 (0).id ("WAVE");
            if (expectedFileSize() > largest32BitSize - oneGiB)
            {
                slotAt = f.size();
                f.id ("JUNK").u32 (ds64PayloadSize).zeros (ds64PayloadSize);
            }
            return f;
        }

        Fields formatChunks() override
        {
            const auto isFloat = setup.type.format.isFloat;
            const auto rate = (juce::uint64) std::lround (setup.sampleRate);
            Fields f (false);
            f.id ("fmt ").u32 (isFloat ? 18 : 16).u16 (isFloat ? 3 : 1).u16 ((juce::uint64) setup.channels)
             .u32 (rate).u32 (rate * (juce::uint64) bytesPerFrame()).u16 ((juce::uint64) bytesPerFrame())
             .u16 ((juce::uint64) setup.type.format.bits);
            if (isFloat)
            {
                f.u16 (0); // no extra format bytes
                factAt = sink.offset() + f.size() + 8;
                f.id ("fact").u32 (4).u32 (0);
            }
            return f;
        }

        Fields audioHeader() override
        {
            dataSizeAt = sink.offset() + 4;
            Fields f (false);
            f.id ("data").u32 (0);
            return f;
        }

        bool patchSizes (juce::int64 end) override
        {
            const auto riffSize = end - 8;
            const auto rf64 = riffSize > largest32BitSize;
            if (rf64 && slotAt == 0)
                return false;
            const auto sized = [rf64] (juce::int64 size) { return (juce::uint64) (rf64 ? largest32BitSize : size); };
            sink.putAt (0, Fields (false).id (rf64 ? "RF64" : "RIFF").u32 (sized (riffSize)));
            if (slotAt > 0)
                sink.putAt (slotAt, rf64 ? ds64 (riffSize) : junk());
            if (factAt > 0)
                sink.putAt (factAt, Fields (false).u32 ((juce::uint64) juce::jmin (framesWritten, largest32BitSize)));
            sink.putAt (dataSizeAt, Fields (false).u32 (sized (audioBytes())));
            sink.seek (end);
            return sink.ok;
        }

        Fields ds64 (juce::int64 riffSize) const
        {
            Fields f (false);
            f.id ("ds64").u32 (ds64PayloadSize).u64 ((juce::uint64) riffSize).u64 ((juce::uint64) audioBytes())
             .u64 ((juce::uint64) framesWritten).u32 (0);
            return f;
        }

        static Fields junk()
        {
            Fields f (false);
            f.id ("JUNK").u32 (ds64PayloadSize).zeros (ds64PayloadSize);
            return f;
        }

        juce::int64 slotAt = 0, factAt = 0, dataSizeAt = 0;
    };

    /** AIFF: big-endian integer samples in a file of at most 4 GiB. */
    class AiffEncoder final : public ChunkEncoder
    {
    public:
        using ChunkEncoder::ChunkEncoder;

    private:
        Fields containerHeader() override
        {
            Fields f (true);
            f.id ("FORM").u32 (0).id ("AIFF");
            return f;
        }

        Fields formatChunks() override
        {
            const auto rate = setup.exactAiffRate ? *setup.exactAiffRate : extendedFrom (setup.sampleRate);
            Fields f (true);
            f.id ("COMM").u32 (18).u16 ((juce::uint64) setup.channels);
            framesAt = sink.offset() + f.size();
            f.u32 (0).u16 ((juce::uint64) setup.type.format.bits).raw (rate.data(), rate.size());
            return f;
        }

        Fields audioHeader() override
        {
            ssndSizeAt = sink.offset() + 4;
            Fields f (true);
            f.id ("SSND").u32 (0).u32 (0).u32 (0); // no offset, no block size
            return f;
        }

        bool patchSizes (juce::int64 end) override
        {
            if (end - 8 > largest32BitSize)
                return false;
            sink.putAt (4, Fields (true).u32 ((juce::uint64) (end - 8)));
            sink.putAt (framesAt, Fields (true).u32 ((juce::uint64) framesWritten));
            sink.putAt (ssndSizeAt, Fields (true).u32 ((juce::uint64) (8 + audioBytes())));
            sink.seek (end);
            return sink.ok;
        }

        juce::int64 framesAt = 0, ssndSizeAt = 0;
    };

    /** Why the setup cannot be written as WAV or AIFF; empty when it can. */
    juce::String refusal (const EncoderSetup& setup)
    {
        const auto& format = setup.type.format;
        if (setup.channels < 1 || ! (setup.sampleRate > 0.0))
            return "no channels or no sample rate to write";
        if (setup.type.container == Container::aiff && format.isFloat)
            return "AIFF holds no float samples";
        if (format.isFloat ? format.bits != 32 : (format.bits != 16 && format.bits != 24 && format.bits != 32))
            return setup.type.describe() + " is not a format the renderer writes";
        return {};
    }
}

void nameWhatOtherContainersCannotCarry (const CarriedMetadata& metadata, bool outputHoldsMarkers, juce::StringArray& notCarried)
{
    PieceSource source (metadata.source);
    for (const auto& piece : metadata.pieces)
        if (! isFiller (piece.id) && ! holdsTags (piece, metadata.container, source)
            && ! (outputHoldsMarkers && holdsMarkers (piece, metadata, source)))
            notCarried.addIfNotAlreadyThere (piece.id);
    for (const auto& field : metadata.fieldsWithoutCounterpart)
        notCarried.addIfNotAlreadyThere (field);
}

std::unique_ptr<Encoder> createEncoder (const EncoderSetup& setup, juce::OutputStream& stream,
                                        const CarriedMetadata& metadata, juce::StringArray& notCarried,
                                        juce::String& error)
{
    if (setup.type.container == Container::flac)
    {
       #if JUCE_USE_FLAC
        return createFlacEncoder (setup, stream, metadata, notCarried, error);
       #else
        error = "this build writes no FLAC";
        return nullptr;
       #endif
    }
    error = refusal (setup);
    if (error.isNotEmpty())
        return nullptr;

    std::unique_ptr<ChunkEncoder> encoder;
    if (setup.type.container == Container::wav)
        encoder = std::make_unique<WavEncoder> (setup, stream, metadata, false);
    else
        encoder = std::make_unique<AiffEncoder> (setup, stream, metadata, true);
    if (setup.type.container == Container::aiff && encoder->expectedFileSize() > largest32BitSize)
    {
        error = "an AIFF file holds at most 4 GiB; write this one as WAV";
        return nullptr;
    }
    if (! carriesPieces (metadata, setup.type.container))
    {
        nameWhatOtherContainersCannotCarry (metadata, true, notCarried);
        if (setup.type.container == Container::aiff)
            nameTagsAiffCannotHold (metadata, notCarried);
    }
    error = encoder->start();
    if (error.isNotEmpty())
        return nullptr;
    return encoder;
}

} // namespace dara::plugins::zodaziz::render

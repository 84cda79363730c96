#include "render_AudioFiles.h"

#include "render_Containers.h"
#include "render_FileSystem.h"
#include "render_Flac.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace dara::plugins::zodaziz::render
{

void registerInputFormats (juce::AudioFormatManager& formats)
{
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (new juce::AiffAudioFormat(), false);
   #if JUCE_USE_FLAC
    formats.registerFormat (new juce::FlacAudioFormat(), false);
   #endif
}

juce::StringArray readableExtensions()
{
   #if JUCE_USE_FLAC
    return { ".wav", ".wave", ".bwf", ".aif", ".aiff", ".aifc", ".flac" };
   #else
    return { ".wav", ".wave", ".bwf", ".aif", ".aiff", ".aifc" };
   #endif
}

namespace
{
    using Container = HeaderProbe::Container;

    /** The header's bytes, read once; the walk below never reads past what the file holds. */
    class Bytes
    {
    public:
        explicit Bytes (juce::InputStream& in) : stream (in), size (in.getTotalLength()) {}

        juce::int64 fileSize() const { return size; }

        bool read (juce::int64 position, void* destination, int count)
        {
            if (position < 0 || position + count > size || ! stream.setPosition (position))
                return false;
            return stream.read (destination, count) == count;
        }

        juce::String id (juce::int64 position)
        {
            char text[4] = {};
            return read (position, text, 4) ? juce::String (text, 4) : juce::String();
        }

        juce::uint32 u32 (juce::int64 position, bool bigEndian)
        {
            juce::uint8 b[4] = {};
            if (! read (position, b, 4))
                return 0;
            return bigEndian ? juce::ByteOrder::bigEndianInt (b) : juce::ByteOrder::littleEndianInt (b);
        }

        juce::uint16 u16 (juce::int64 position, bool bigEndian)
        {
            juce::uint8 b[2] = {};
            if (! read (position, b, 2))
                return 0;
            return bigEndian ? juce::ByteOrder::bigEndianShort (b) : juce::ByteOrder::littleEndianShort (b);
        }

        juce::uint64 u64 (juce::int64 position)
        {
            return (juce::uint64) u32 (position, false) | ((juce::uint64) u32 (position + 4, false) << 32);
        }

    private:
        juce::InputStream& stream;
        juce::int64 size;
    };

    bool isChunkId (const juce::String& id)
    {
        if (id.length() != 4)
            return false;
        for (auto c : id)
            if (c < 0x20 || c > 0x7e)
                return false;
        return true;
    }

    /** A whole chunk header, naming a chunk that ends within the file, starts at `position`. */
    bool chunkFitsAt (Bytes& bytes, juce::int64 position, bool bigEndian)
    {
        return isChunkId (bytes.id (position)) && position + 8 + (juce::int64) bytes.u32 (position + 4, bigEndian) <= bytes.fileSize();
    }

    struct Chunk
    {
        juce::String id;
        juce::int64 payload = 0; // offset of the chunk's data
        juce::uint64 declaredSize = 0;
    };

    /** A chunk that ends within the file and is followed by another chunk's name or by the
        end of the file (a pad byte allowed for). */
    bool chunkChainsAt (Bytes& bytes, juce::int64 position, bool bigEndian)
    {
        if (! chunkFitsAt (bytes, position, bigEndian))
            return false;
        const auto end = position + 8 + (juce::int64) bytes.u32 (position + 4, bigEndian);
        return end + 1 >= bytes.fileSize() || isChunkId (bytes.id (end)) || isChunkId (bytes.id (end + 1));
    }

    /** Where the chunk after one ending at `end` starts: past the pad byte of an odd size,
        unless the writer left the pad out, which shows in a chunk found one byte earlier
        where none is found past the pad. */
    juce::int64 nextChunkAt (Bytes& bytes, juce::int64 end, bool oddSize, bool bigEndian)
    {
        const auto padded = end + 1;
        if (! oddSize)
            return end;
        if (chunkChainsAt (bytes, padded, bigEndian))
            return padded;
        if (chunkChainsAt (bytes, end, bigEndian))
            return end;
        return ! isChunkId (bytes.id (padded)) && isChunkId (bytes.id (end)) ? end : padded;
    }

    /** Walks a RIFF or IFF chunk list from `start` to `limit`, forgiving a pad byte left out.
        The chunk named `openEnded` (the sample data) is the last one taken when its size runs
        past the end of the file. */
    std::vector<Chunk> walkChunks (Bytes& bytes, juce::int64 start, juce::int64 limit, bool bigEndian, const char* openEnded)
    {
        std::vector<Chunk> chunks;
        auto position = start;
        while (position + 8 <= limit && chunks.size() < 4096)
        {
            const auto id = bytes.id (position);
            if (! isChunkId (id))
                break;
            Chunk chunk { id, position + 8, bytes.u32 (position + 4, bigEndian) };
            chunks.push_back (chunk);
            const auto end = chunk.payload + (juce::int64) chunk.declaredSize;
            if (end > limit || (id == openEnded && chunk.declaredSize == 0 && ! chunkFitsAt (bytes, end, bigEndian)))
                break;
            position = nextChunkAt (bytes, end, (chunk.declaredSize & 1) != 0, bigEndian);
        }
        return chunks;
    }

    /** The chunks an output carries: all but the audio and the ones that describe it, in
        order, each marked by whether it stands after the audio. A chunk that runs past the end
        of the file is left behind: its bytes are not all there. */
    std::vector<CarriedPiece> carriedPieces (const std::vector<Chunk>& chunks, juce::int64 fileSize, const char* audioId,
                                             const char* formatId, std::initializer_list<const char*> describingIds)
    {
        std::vector<CarriedPiece> pieces;
        bool afterAudio = false, afterFormat = false;
        for (const auto& chunk : chunks)
        {
            afterAudio = afterAudio || chunk.id == audioId;
            afterFormat = afterFormat || chunk.id == formatId;
            const bool describing = chunk.id == audioId
                                 || std::any_of (describingIds.begin(), describingIds.end(), [&] (auto id) { return chunk.id == id; });
            if (! describing && chunk.payload + (juce::int64) chunk.declaredSize <= fileSize)
                pieces.push_back ({ chunk.id, chunk.payload - 8, 8 + (juce::int64) chunk.declaredSize, afterAudio, ! afterFormat });
        }
        return pieces;
    }

    const Chunk* find (const std::vector<Chunk>& chunks, const char* id)
    {
        for (const auto& chunk : chunks)
            if (chunk.id == id)
                return &chunk;
        return nullptr;
    }

    HeaderProbe refused (HeaderProbe probe, const juce::String& reason)
    {
        probe.refusal = reason;
        return probe;
    }

    juce::String damaged (const juce::String& what) { return "its header is damaged (" + what + ")"; }

    /** Channels, rate and sample size, once known, must describe audio this renderer takes. */
    juce::String checkShape (const HeaderProbe& p)
    {
        if (p.channels == 0)
            return damaged ("0 channels");
        if (p.channels > 2)
            return "it has " + juce::String (p.channels) + " channels; only mono and stereo are supported";
        if (! (p.sampleRate >= 1.0 && p.sampleRate <= 1.0e6))
            return damaged ("sample rate " + juce::String (p.sampleRate));
        if (p.format.bits == 0)
            return damaged ("0 bits per sample");
        return {};
    }

    /** The sample frames from `dataStart` to `declaredEnd`, or to the end of the file when
        the declared size is missing (0 or all ones, as streaming writers leave it) or runs
        past the file. A partial frame at the end is not audio. */
    void measureData (HeaderProbe& p, juce::int64 fileSize, juce::uint64 declaredBytes, bool sizeUnknown)
    {
        const auto available = juce::jmax ((juce::int64) 0, fileSize - p.dataStart);
        const auto frameBytes = (juce::int64) p.bytesPerFrame();
        const bool usesDeclared = ! sizeUnknown && declaredBytes > 0 && declaredBytes <= (juce::uint64) available;
        p.frames = (usesDeclared ? (juce::int64) declaredBytes : available) / frameBytes;
    }

    juce::String lengthNote (juce::int64 declared, juce::int64 held, bool unknown)
    {
        const auto declaredText = unknown ? juce::String ("no length") : juce::String (declared) + " sample frames";
        return "the header declares " + declaredText + ", the file holds " + juce::String (held) + "; all " + juce::String (held) + " are rendered";
    }

    juce::String wavEncodingRefusal (int tag, int bits)
    {
        switch (tag)
        {
            case 1:      return bits == 8 || bits == 16 || bits == 24 || bits == 32 ? juce::String() : juce::String (bits) + "-bit integer WAV is not supported";
            case 3:      return bits == 32 ? juce::String() : juce::String (bits) + "-bit float WAV is not supported";
            case 2:
            case 0x11:   return "ADPCM WAV is not supported";
            case 6:      return "A-law WAV is not supported";
            case 7:      return juce::String::fromUTF8 ("\xc2\xb5-law WAV is not supported");
            case 0x55:   return "MP3 in WAV is not supported";
            default:     return "WAV with encoding 0x" + juce::String::toHexString (tag).paddedLeft ('0', 4) + " is not supported";
        }
    }

    /** The format chunk's channels, rate and encoding; why they cannot be read, or empty. */
    juce::String readWavFormat (Bytes& bytes, const Chunk& fmt, HeaderProbe& p)
    {
        int tag = bytes.u16 (fmt.payload, false);
        p.channels = bytes.u16 (fmt.payload + 2, false);
        p.sampleRate = bytes.u32 (fmt.payload + 4, false);
        p.format.bits = bytes.u16 (fmt.payload + 14, false);
        if (tag == 0xfffe && fmt.declaredSize >= 26)
            tag = bytes.u16 (fmt.payload + 24, false); // the sub-format's first two bytes
        if (const auto shape = checkShape (p); shape.isNotEmpty())
            return shape;
        if (const auto encoding = wavEncodingRefusal (tag, p.format.bits); encoding.isNotEmpty())
            return encoding;
        p.format.isFloat = tag == 3;
        p.unsignedBytes = p.format.bits == 8;
        return {};
    }

    /** A plain RIFF counts its sizes in 32 bits. A data chunk that runs to the end of a file
        past 4 GiB, holding more than it declares by whole multiples of 4 GiB (to within one
        frame), is the last chunk of a recording whose sizes wrapped. */
    bool sizeWrapped (juce::int64 available, juce::uint64 declared, int frameBytes)
    {
        constexpr juce::int64 wrap = (juce::int64) 1 << 32;
        const auto beyond = available - (juce::int64) declared;
        return beyond >= wrap && beyond % wrap < frameBytes;
    }

    HeaderProbe measureWrappedData (HeaderProbe p, juce::int64 fileSize, juce::uint64 declared)
    {
        p.declaredFrames = (juce::int64) declared / p.bytesPerFrame();
        p.frames = (fileSize - p.dataStart) / p.bytesPerFrame();
        p.correction = "the header's 32-bit sizes wrapped past 4 GiB; the file holds " + juce::String (p.frames)
                     + " sample frames; all " + juce::String (p.frames) + " are rendered";
        return p;
    }

    HeaderProbe probeWav (Bytes& bytes, HeaderProbe p, bool rf64)
    {
        auto chunks = walkChunks (bytes, 12, bytes.fileSize(), false, "data");
        const auto* fmt = find (chunks, "fmt ");
        const auto* data = find (chunks, "data");
        if (fmt == nullptr || fmt->declaredSize < 16)
            return refused (p, damaged ("no format chunk"));
        if (data == nullptr)
            return refused (p, damaged ("no data chunk"));
        if (const auto reason = readWavFormat (bytes, *fmt, p); reason.isNotEmpty())
            return refused (p, reason);

        auto declared = data->declaredSize;
        if (const auto* ds64 = find (chunks, "ds64"); rf64 && ds64 != nullptr && declared == 0xffffffffu)
            declared = bytes.u64 (ds64->payload + 8);
        const bool unknown = declared == 0xffffffffu || declared == 0xffffffffffffffffull;
        p.dataStart = data->payload;
        const bool wrapped = ! rf64 && sizeWrapped (bytes.fileSize() - p.dataStart, declared, p.bytesPerFrame());
        if (wrapped)
            chunks.resize ((size_t) (data - chunks.data()) + 1); // what the walk found in the audio beyond is audio
        p.pieces = carriedPieces (chunks, bytes.fileSize(), "data", "fmt ", { "fmt ", "fact", "ds64" });
        if (wrapped)
            return measureWrappedData (p, bytes.fileSize(), declared);

        // An empty data chunk with the next chunk right behind it is a file without audio; one
        // with anything else behind it is a recording whose header was never finished.
        if (declared == 0 && chunkFitsAt (bytes, data->payload, false))
            return p;
        p.declaredFrames = unknown ? 0 : (juce::int64) juce::jmin (declared / (juce::uint64) p.bytesPerFrame(), (juce::uint64) std::numeric_limits<juce::int64>::max());
        measureData (p, bytes.fileSize(), declared, unknown);
        if (p.frames != p.declaredFrames)
            p.correction = lengthNote (p.declaredFrames, p.frames, unknown);
        return p;
    }

    /** AIFF's sample rate: an 80-bit IEEE extended number. */
    double extendedToDouble (const juce::uint8 b[10])
    {
        const int exponent = ((b[0] & 0x7f) << 8) | b[1];
        juce::uint64 mantissa = 0;
        for (int i = 2; i < 10; ++i)
            mantissa = (mantissa << 8) | b[i];
        if (exponent == 0 && mantissa == 0)
            return 0.0;
        const auto value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (b[0] & 0x80) != 0 ? -value : value;
    }

    juce::String aifcEncodingRefusal (const juce::String& type, HeaderProbe& p)
    {
        const auto t = type.toLowerCase();
        if (t == "none" || t == "twos" || t == "in24" || t == "in32")
            return {};
        if (t == "sowt")
        {
            p.bigEndian = false;
            return {};
        }
        if (t == "fl32")
        {
            p.format = { 32, true };
            return {};
        }
        if (t == "fl64")
            return "64-bit float AIFF is not supported";
        if (t == "ulaw")
            return juce::String::fromUTF8 ("\xc2\xb5-law AIFF is not supported");
        if (t == "alaw")
            return "A-law AIFF is not supported";
        if (t == "ima4")
            return "ADPCM AIFF is not supported";
        return "AIFF-C compression \"" + type + "\" is not supported";
    }

    HeaderProbe probeAiff (Bytes& bytes, HeaderProbe p, bool compressed)
    {
        const auto chunks = walkChunks (bytes, 12, bytes.fileSize(), true, "SSND");
        const auto* comm = find (chunks, "COMM");
        const auto* ssnd = find (chunks, "SSND");
        if (comm == nullptr || comm->declaredSize < 18)
            return refused (p, damaged ("no COMM chunk"));

        p.bigEndian = true;
        p.channels = bytes.u16 (comm->payload, true);
        p.declaredFrames = bytes.u32 (comm->payload + 2, true);
        p.format = { bytes.u16 (comm->payload + 6, true), false };
        std::array<juce::uint8, 10> rate {};
        bytes.read (comm->payload + 8, rate.data(), 10);
        p.sampleRate = extendedToDouble (rate.data());
        p.exactAiffRate = rate;
        p.pieces = carriedPieces (chunks, bytes.fileSize(), "SSND", "COMM", { "COMM", "FVER" });
        if (compressed && comm->declaredSize >= 22)
            if (const auto encoding = aifcEncodingRefusal (bytes.id (comm->payload + 18), p); encoding.isNotEmpty())
                return refused (p, encoding);
        if (const auto shape = checkShape (p); shape.isNotEmpty())
            return refused (p, shape);
        if (p.format.bits % 8 != 0 || p.format.bits > 32)
            return refused (p, juce::String (p.format.bits) + "-bit AIFF is not supported");
        if (p.declaredFrames > 0 && ssnd == nullptr)
            return refused (p, damaged ("no SSND chunk"));
        if (ssnd == nullptr)
            return p; // an empty file

        p.dataStart = ssnd->payload + 8 + bytes.u32 (ssnd->payload, true);
        if (p.dataStart > bytes.fileSize())
        {
            if (p.declaredFrames > 0)
                return refused (p, damaged ("its sound data starts beyond the end of the file"));
            p.dataStart = bytes.fileSize(); // an empty file with a stray offset
            return p;
        }
        const bool sizeKnown = ssnd->declaredSize >= 8 && ssnd->payload + (juce::int64) ssnd->declaredSize <= bytes.fileSize();
        measureData (p, bytes.fileSize(), sizeKnown ? ssnd->declaredSize - 8 : 0, ! sizeKnown);
        // The COMM count rules when the sound data holds at least that much; an unfinished
        // recording declares 0 frames, a cut one more than are there.
        if (p.declaredFrames > 0 && p.declaredFrames <= p.frames)
            p.frames = p.declaredFrames;
        else if (p.frames != p.declaredFrames)
            p.correction = lengthNote (p.declaredFrames, p.frames, false);
        return p;
    }
}

HeaderProbe probeHeader (juce::InputStream& stream)
{
    Bytes bytes (stream);
    HeaderProbe probe;
    const auto magic = bytes.id (0), kind = bytes.id (8);

    if ((magic == "RIFF" || magic == "RF64" || magic == "BW64") && kind == "WAVE")
    {
        probe.container = Container::wav;
        return probeWav (bytes, probe, magic != "RIFF");
    }
    if (magic == "FORM" && (kind == "AIFF" || kind == "AIFC"))
    {
        probe.container = Container::aiff;
        return probeAiff (bytes, probe, kind == "AIFC");
    }
    if (magic == "fLaC")
    {
        probe.container = Container::flac;
       #if ! JUCE_USE_FLAC
        probe.refusal = "FLAC is not supported by this build";
       #endif
        // STREAMINFO, always the first block: the total is the last 36 bits before the MD5.
        juce::uint8 info[18] = {};
        if (bytes.read (8, info, 18))
            probe.declaredFrames = ((juce::int64) (info[13] & 0x0f) << 32) | (juce::int64) juce::ByteOrder::bigEndianInt (info + 14);
        return probe;
    }
    if (magic == "riff" && bytes.id (24) == "wave")
        return refused (probe, "W64 is not supported");
    if (magic == "RIFX")
        return refused (probe, "big-endian WAV (RIFX) is not supported");
    return refused (probe, "not a WAV, AIFF or FLAC file");
}

namespace
{
    /** Plain sample frames from a known region of a file, as the probe found them. */
    class PcmReader : public InputReader
    {
    public:
        PcmReader (juce::InputStream* in, const HeaderProbe& p)
            : InputReader (in, p.container == Container::wav ? "WAV" : "AIFF"), probe (p)
        {
            sampleRate = p.sampleRate;
            bitsPerSample = (unsigned int) p.format.bits;
            usesFloatingPointData = p.format.isFloat;
            numChannels = (unsigned int) p.channels;
            lengthInSamples = p.frames;
        }

        bool readSamples (int* const* destination, int numDestChannels, int destOffset,
                          juce::int64 startFrame, int numFrames) override
        {
            clearSamplesBeyondAvailableLength (destination, numDestChannels, destOffset, startFrame, numFrames, lengthInSamples);
            if (numFrames <= 0)
                return true;

            const auto frameBytes = probe.bytesPerFrame();
            // The file shrank since it was opened: say so rather than make up silence.
            if (! input->setPosition (probe.dataStart + startFrame * frameBytes))
                return fail ("the file ends early");
            while (numFrames > 0)
            {
                const auto count = juce::jmin (numFrames, (int) sizeof (buffer) / frameBytes);
                if (input->read (buffer, count * frameBytes) != count * frameBytes)
                    return fail ("the file ends early");
                convert (destination, numDestChannels, destOffset, count);
                destOffset += count;
                numFrames -= count;
            }
            return true;
        }

    private:
        bool fail (const juce::String& reason)
        {
            failure = reason;
            return false;
        }

        template <typename Source, typename Endianness>
        void convertFrom (int* const* destination, int numDestChannels, int destOffset, int count)
        {
            using namespace juce;
            if (usesFloatingPointData)
                ReadHelper<AudioData::Float32, Source, Endianness>::read (destination, destOffset, numDestChannels, buffer, (int) numChannels, count);
            else
                ReadHelper<AudioData::Int32, Source, Endianness>::read (destination, destOffset, numDestChannels, buffer, (int) numChannels, count);
        }

        template <typename Endianness>
        void convertWith (int* const* destination, int numDestChannels, int destOffset, int count)
        {
            using namespace juce;
            switch (bitsPerSample)
            {
                case 8:
                    if (probe.unsignedBytes)
                        convertFrom<AudioData::UInt8, Endianness> (destination, numDestChannels, destOffset, count);
                    else
                        convertFrom<AudioData::Int8, Endianness> (destination, numDestChannels, destOffset, count);
                    break;
                case 16: convertFrom<AudioData::Int16, Endianness> (destination, numDestChannels, destOffset, count); break;
                case 24: convertFrom<AudioData::Int24, Endianness> (destination, numDestChannels, destOffset, count); break;
                default:
                    if (usesFloatingPointData)
                        convertFrom<AudioData::Float32, Endianness> (destination, numDestChannels, destOffset, count);
                    else
                        convertFrom<AudioData::Int32, Endianness> (destination, numDestChannels, destOffset, count);
                    break;
            }
        }

        void convert (int* const* destination, int numDestChannels, int destOffset, int count)
        {
            if (probe.bigEndian)
                convertWith<juce::AudioData::BigEndian> (destination, numDestChannels, destOffset, count);
            else
                convertWith<juce::AudioData::LittleEndian> (destination, numDestChannels, destOffset, count);
        }

        HeaderProbe probe;
        char buffer[6 * 4 * 512]; // a multiple of every frame size: 1 to 4 bytes, 1 or 2 channels
    };

}

std::unique_ptr<InputReader> createPcmReader (juce::InputStream* stream, const HeaderProbe& probe)
{
    return std::make_unique<PcmReader> (stream, probe);
}

namespace
{
    juce::String quoted (const juce::File& file) { return file.getFullPathName().quoted(); }

    OpenedInput failed (const juce::String& error)
    {
        OpenedInput opened;
        opened.error = error;
        return opened;
    }

    /** Text fields are stored as bytes: UTF-8 where they are valid UTF-8, otherwise Latin-1.
        The NULs that end or pad them are not text. */
    juce::String decodeText (const juce::MemoryBlock& block)
    {
        const auto* text = static_cast<const char*> (block.getData());
        auto size = block.getSize();
        while (size > 0 && text[size - 1] == 0)
            --size;
        if (juce::CharPointer_UTF8::isValidString (text, (int) size))
            return juce::String::fromUTF8 (text, (int) size);
        juce::String latin1;
        for (size_t i = 0; i < size; ++i)
            latin1 += (juce::juce_wchar) (juce::uint8) text[i];
        return latin1;
    }

    juce::String readText (Bytes& bytes, juce::int64 position, juce::int64 size)
    {
        juce::MemoryBlock block ((size_t) juce::jmax ((juce::int64) 0, size));
        return bytes.read (position, block.getData(), (int) block.getSize()) ? decodeText (block) : juce::String();
    }

    /** A field met twice (AIFF allows several ANNO chunks) keeps both texts, one per line. */
    void addTag (juce::StringPairArray& tags, const juce::String& key, const juce::String& text)
    {
        if (text.isNotEmpty())
            tags.set (key, tags[key].isEmpty() ? text : tags[key] + "\n" + text);
    }

    const TagField* fieldWith (const juce::String& id, const char* TagField::* where)
    {
        for (const auto& field : tagFields)
            if (id == field.*where)
                return &field;
        return nullptr;
    }

    /** Pieces larger than this hold no tags worth reading. */
    constexpr juce::int64 largestTagPiece = 1 << 20;

    bool isInfoList (Bytes& bytes, const CarriedPiece& piece)
    {
        return piece.id == "LIST" && piece.size >= 12 && bytes.id (piece.offset + 8) == "INFO";
    }

    /** The entries of a LIST of type INFO: chunks of their own, padded to even lengths. */
    void readInfoList (Bytes& bytes, const CarriedPiece& list, CarriedMetadata& metadata)
    {
        const auto end = list.offset + list.size;
        for (const auto& entry : walkChunks (bytes, list.offset + 12, end, false, ""))
        {
            if (const auto* field = fieldWith (entry.id, &TagField::infoId))
                addTag (metadata.tags, field->tag, readText (bytes, entry.payload, juce::jmin ((juce::int64) entry.declaredSize, end - entry.payload)));
            else
                metadata.fieldsWithoutCounterpart.addIfNotAlreadyThere ("INFO " + entry.id);
        }
    }

    /** A WAV's cue points: a count, then 24 bytes each (id, position, chunk, chunk start,
        block start, sample offset), the sample offset being the frame. */
    void readCuePoints (Bytes& bytes, const CarriedPiece& cue, CarriedMetadata& metadata)
    {
        const auto count = (juce::int64) bytes.u32 (cue.offset + 8, false);
        if (cue.size < 12 + count * 24)
            return;
        for (juce::int64 i = 0; i < count; ++i)
        {
            const auto at = cue.offset + 12 + i * 24;
            metadata.markers.push_back ({ bytes.u32 (at, false), (juce::int64) bytes.u32 (at + 20, false), {} });
        }
        metadata.markerPieceIds.add ("cue ");
    }

    /** Names for the cue points: the "labl" entries of a LIST of type adtl. A list that holds
        anything else (notes, text with lengths) is carried as a piece of its own, or named. */
    void readCueLabels (Bytes& bytes, const CarriedPiece& list, CarriedMetadata& metadata)
    {
        const auto end = list.offset + list.size;
        const auto entries = walkChunks (bytes, list.offset + 12, end, false, "");
        if (std::any_of (entries.begin(), entries.end(), [] (const auto& e) { return e.id != "labl"; }))
            return;
        for (const auto& entry : entries)
            for (auto& marker : metadata.markers)
                if (entry.declaredSize >= 4 && marker.id == bytes.u32 (entry.payload, false))
                    marker.name = readText (bytes, entry.payload + 4, juce::jmin ((juce::int64) entry.declaredSize, end - entry.payload) - 4);
        metadata.markerPieceIds.add ("LIST adtl");
    }

    /** An AIFF's markers: a count, then an id, a frame position and a Pascal string (a length
        byte, the text, a pad byte where the two make an odd size) each. */
    void readAiffMarkers (Bytes& bytes, const CarriedPiece& mark, CarriedMetadata& metadata)
    {
        const auto end = mark.offset + mark.size;
        auto at = mark.offset + 10;
        std::vector<CarriedMetadata::Marker> found;
        for (int i = bytes.u16 (mark.offset + 8, true); i > 0; --i)
        {
            juce::uint8 length = 0;
            if (at + 7 > end || ! bytes.read (at + 6, &length, 1) || at + 7 + length > end)
                return; // a damaged list: carried as it is where it can be, never half read
            found.push_back ({ bytes.u16 (at, true), (juce::int64) bytes.u32 (at + 2, true), readText (bytes, at + 7, length) });
            at += 7 + length + ((length + 1) % 2);
        }
        metadata.markers = std::move (found);
        metadata.markerPieceIds.add ("MARK");
    }

    bool isListOf (Bytes& bytes, const CarriedPiece& piece, const char* type)
    {
        return piece.id == "LIST" && piece.size >= 12 && bytes.id (piece.offset + 8) == type;
    }

    void readMarkers (Bytes& bytes, CarriedMetadata& metadata)
    {
        for (const auto& piece : metadata.pieces)
            if (piece.size <= largestTagPiece && piece.size >= 12)
            {
                if (metadata.container == Container::wav && piece.id == "cue ")
                    readCuePoints (bytes, piece, metadata);
                else if (metadata.container == Container::aiff && piece.id == "MARK")
                    readAiffMarkers (bytes, piece, metadata);
            }
        if (! metadata.markers.empty() && metadata.container == Container::wav)
            for (const auto& piece : metadata.pieces)
                if (piece.size <= largestTagPiece && isListOf (bytes, piece, "adtl"))
                    readCueLabels (bytes, piece, metadata);
    }

    void readTags (Bytes& bytes, CarriedMetadata& metadata)
    {
        for (const auto& piece : metadata.pieces)
        {
            if (piece.size > largestTagPiece)
                continue;
            if (metadata.container == Container::wav && isInfoList (bytes, piece))
                readInfoList (bytes, piece, metadata);
            else if (const auto* field = fieldWith (piece.id, &TagField::aiffId); field != nullptr && metadata.container == Container::aiff)
                addTag (metadata.tags, field->tag, readText (bytes, piece.offset + 8, piece.size - 8));
        }
    }

    /** A WAV's or AIFF's chunks to carry, and what its text fields say. */
    std::shared_ptr<CarriedMetadata> carriedMetadata (const juce::File& file, juce::InputStream& stream, const HeaderProbe& probe)
    {
        auto metadata = std::make_shared<CarriedMetadata>();
        metadata->source = file;
        metadata->container = probe.container;
        metadata->pieces = probe.pieces;
        Bytes bytes (stream);
        readTags (bytes, *metadata);
        readMarkers (bytes, *metadata);
        return metadata;
    }

   #if JUCE_USE_FLAC
    OpenedInput openFlac (const juce::File& file, juce::int64 declaredFrames)
    {
        auto stream = std::make_unique<juce::FileInputStream> (file);
        auto metadata = std::make_shared<CarriedMetadata> (readFlacMetadata (*stream, file));
        auto reader = std::make_unique<FlacReader> (stream.release());
        if (! reader->isOpen())
            return failed ("cannot read " + quoted (file) + ": its FLAC stream is damaged");
        if (reader->numChannels > 2)
            return failed ("cannot use " + quoted (file) + ": it has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported");

        // The stream header's count is a claim: the frames that decode are what the file holds.
        const auto held = reader->countHeldFrames();
        if (held < 0)
            return failed ("cannot read " + quoted (file) + ": " + reader->failure);
        OpenedInput opened;
        if (held != declaredFrames)
            opened.correction = lengthNote (declaredFrames, held, declaredFrames == 0);
        opened.format = { (int) reader->bitsPerSample, false };
        opened.metadata = std::move (metadata);
        reader->lengthInSamples = held;
        opened.reader = std::move (reader);
        return opened;
    }
   #endif
}

OpenedInput openInput (const juce::File& file)
{
    if (file.isDirectory())
        return failed ("cannot read " + quoted (file) + ": it is a folder");
    if (! file.exists())
        return failed ("cannot read " + quoted (file) + ": no such file");
    // A pipe would keep the renderer waiting for a writer, and neither it nor a device can be
    // measured before it is read.
    if (kindOf (file.getFullPathName()) != FileKind::regular)
        return failed ("cannot read " + quoted (file) + ": it is not a regular file (a device, pipe or socket)");

    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return failed ("cannot read " + quoted (file) + ": " + stream->getStatus().getErrorMessage());

    const auto probe = probeHeader (*stream);
    if (probe.refusal.isNotEmpty())
        return failed ((probe.refusal.contains ("channels") ? "cannot use " : "cannot read ") + quoted (file) + ": " + probe.refusal);

   #if JUCE_USE_FLAC
    if (probe.container == Container::flac)
    {
        stream.reset();
        return openFlac (file, probe.declaredFrames);
    }
   #endif

    OpenedInput opened;
    opened.correction = probe.correction;
    opened.format = probe.format;
    opened.metadata = carriedMetadata (file, *stream, probe);
    opened.exactAiffRate = probe.exactAiffRate;
    opened.reader = createPcmReader (stream.release(), probe);
    return opened;
}

} // namespace dara::plugins::zodaziz::render

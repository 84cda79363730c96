#include "render_AudioFiles.h"

#include "render_FileSystem.h"
#include "render_FlacLength.h"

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

    /** Walks a RIFF or IFF chunk list from `start`. A writer that left out the pad byte after
        an odd-sized chunk is forgiven when the next chunk's name is found one byte earlier.
        The chunk named `openEnded` (the sample data) is the last one taken when its size
        runs past the end of the file. */
    std::vector<Chunk> walkChunks (Bytes& bytes, juce::int64 start, bool bigEndian, const char* openEnded)
    {
        std::vector<Chunk> chunks;
        auto position = start;
        while (position + 8 <= bytes.fileSize() && chunks.size() < 4096)
        {
            const auto id = bytes.id (position);
            if (! isChunkId (id))
                break;
            Chunk chunk { id, position + 8, bytes.u32 (position + 4, bigEndian) };
            chunks.push_back (chunk);
            const auto end = chunk.payload + (juce::int64) chunk.declaredSize;
            if (end > bytes.fileSize() || (id == openEnded && chunk.declaredSize == 0 && ! chunkFitsAt (bytes, end, bigEndian)))
                break;
            const auto padded = end + (juce::int64) (chunk.declaredSize & 1);
            position = (padded != end && ! isChunkId (bytes.id (padded)) && isChunkId (bytes.id (end))) ? end : padded;
        }
        return chunks;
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

    HeaderProbe probeWav (Bytes& bytes, HeaderProbe p, bool rf64)
    {
        const auto chunks = walkChunks (bytes, 12, false, "data");
        const auto* fmt = find (chunks, "fmt ");
        const auto* data = find (chunks, "data");
        if (fmt == nullptr || fmt->declaredSize < 16)
            return refused (p, damaged ("no format chunk"));
        if (data == nullptr)
            return refused (p, damaged ("no data chunk"));

        int tag = bytes.u16 (fmt->payload, false);
        p.channels = bytes.u16 (fmt->payload + 2, false);
        p.sampleRate = bytes.u32 (fmt->payload + 4, false);
        p.format.bits = bytes.u16 (fmt->payload + 14, false);
        if (tag == 0xfffe && fmt->declaredSize >= 26)
            tag = bytes.u16 (fmt->payload + 24, false); // the sub-format's first two bytes
        if (const auto shape = checkShape (p); shape.isNotEmpty())
            return refused (p, shape);
        if (const auto encoding = wavEncodingRefusal (tag, p.format.bits); encoding.isNotEmpty())
            return refused (p, encoding);
        p.format.isFloat = tag == 3;
        p.unsignedBytes = p.format.bits == 8;

        auto declared = data->declaredSize;
        if (const auto* ds64 = find (chunks, "ds64"); rf64 && ds64 != nullptr && declared == 0xffffffffu)
            declared = bytes.u64 (ds64->payload + 8);
        const bool unknown = declared == 0xffffffffu || declared == 0xffffffffffffffffull;
        // An empty data chunk with the next chunk right behind it is a file without audio; one
        // with anything else behind it is a recording whose header was never finished.
        if (declared == 0 && chunkFitsAt (bytes, data->payload, false))
        {
            p.dataStart = data->payload;
            return p;
        }
        p.dataStart = data->payload;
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
        const auto chunks = walkChunks (bytes, 12, true, "SSND");
        const auto* comm = find (chunks, "COMM");
        const auto* ssnd = find (chunks, "SSND");
        if (comm == nullptr || comm->declaredSize < 18)
            return refused (p, damaged ("no COMM chunk"));

        p.bigEndian = true;
        p.channels = bytes.u16 (comm->payload, true);
        p.declaredFrames = bytes.u32 (comm->payload + 2, true);
        p.format = { bytes.u16 (comm->payload + 6, true), false };
        juce::uint8 rate[10] = {};
        bytes.read (comm->payload + 8, rate, 10);
        p.sampleRate = extendedToDouble (rate);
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
    class PcmReader : public juce::AudioFormatReader
    {
    public:
        PcmReader (juce::InputStream* in, const HeaderProbe& p)
            : juce::AudioFormatReader (in, p.container == Container::wav ? "WAV" : "AIFF"), probe (p)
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
            if (! input->setPosition (probe.dataStart + startFrame * frameBytes))
                return false;
            while (numFrames > 0)
            {
                const auto count = juce::jmin (numFrames, (int) sizeof (buffer) / frameBytes);
                // The file shrank since it was opened: say so rather than make up silence.
                if (input->read (buffer, count * frameBytes) != count * frameBytes)
                    return false;
                convert (destination, numDestChannels, destOffset, count);
                destOffset += count;
                numFrames -= count;
            }
            return true;
        }

    private:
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

std::unique_ptr<juce::AudioFormatReader> createPcmReader (juce::InputStream* stream, const HeaderProbe& probe)
{
    return std::make_unique<PcmReader> (stream, probe);
}

namespace
{
    juce::String quoted (const juce::File& file) { return file.getFullPathName().quoted(); }

    OpenedInput failed (const juce::String& error) { return { nullptr, error, {}, {}, {} }; }

    /** The broadcast-wave, INFO and other fields JUCE reads from a WAV, to carry to the output. */
    juce::StringPairArray wavMetadata (const juce::File& file)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
    }

   #if JUCE_USE_FLAC
    OpenedInput openFlac (const juce::File& file, juce::int64 declaredFrames)
    {
        std::unique_ptr<juce::AudioFormatReader> reader (juce::FlacAudioFormat().createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return failed ("cannot read " + quoted (file) + ": its FLAC stream is damaged");

        OpenedInput opened { nullptr, {}, {}, { (int) reader->bitsPerSample, false }, {} };
        if (reader->numChannels < 1 || reader->numChannels > 2)
            return failed ("cannot use " + quoted (file) + ": it has " + juce::String (reader->numChannels) + " channels; only mono and stereo are supported");

        // The stream header's count is a claim: the frames that decode are what the file holds.
        const auto held = decodableFlacFrames (file);
        if (held < 0)
            return failed ("cannot read " + quoted (file) + ": its FLAC stream is damaged");
        if (held != declaredFrames)
            opened.correction = lengthNote (declaredFrames, held, declaredFrames == 0);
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

    OpenedInput opened { nullptr, {}, probe.correction, probe.format, {} };
    if (probe.container == Container::wav)
        opened.metadata = wavMetadata (file);
    opened.reader = createPcmReader (stream.release(), probe);
    return opened;
}

} // namespace dara::plugins::zodaziz::render

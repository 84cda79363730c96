/*
 * Writes rendered audio, or a block of bytes, to a temporary file beside the destination and moves
 * it into place only on request, once it has been proven. chooseOutput settles the container and
 * sample format from the destination's extension. SafeAudioWriter then opens the temporary file
 * and feeds it through a buffered NewFileStream into an encoder, quantising and dithering float
 * blocks into left-aligned words and adding every word to a WrittenAudio checksum. Calls run open,
 * then write or writeWords, then finish, then replace. finish closes and syncs the file, refuses
 * clipping that was not accepted, and reads the file back to compare frames and checksum;
 * writeFileSafely follows the same temporary, sync, read-back and rename path.
 */
#include "render_OutputFile.h"

#include "render_FileSystem.h"

#include <cmath>
#include <cstring>

namespace dara::plugins::zodaziz::render
{

namespace
{
    juce::String quoted (const juce::File& file) { return file.getFullPathName().quoted(); }

    // Maps the extension to a container. FLAC is recognised only in builds with JUCE_USE_FLAC, so
    // elsewhere a .flac name yields nullopt like any unknown extension.
    std::optional<OutputType::Container> containerFor (const juce::File& file)
    {
        if (file.hasFileExtension ("wav;wave;bwf"))
            return OutputType::Container::wav;
        if (file.hasFileExtension ("aif;aiff;aifc"))
            return OutputType::Container::aiff;
       #if JUCE_USE_FLAC
        if (file.hasFileExtension ("flac"))
            return OutputType::Container::flac;
       #endif
        return std::nullopt;
    }

    const char* containerName (OutputType::Container c)
    {
        // Any value other than wav or aiff is named FLAC.
        return c == OutputType::Container::wav ? "WAV" : c == OutputType::Container::aiff ? "AIFF" : "FLAC";
    }

    // Integer formats are held at 16, 24 or 32 bits in every container; floats only as 32-bit in
    // WAV, so an 8-bit or 64-bit float request is refused.
    bool holds (OutputType::Container c, SampleFormat f)
    {
        if (f.isFloat)
            return c == OutputType::Container::wav && f.bits == 32;
        return f.bits == 16 || f.bits == 24 || f.bits == 32;
    }

    /** The nearest format the container holds, never fewer bits than the input has. */
    SampleFormat keptFormat (OutputType::Container c, SampleFormat input)
    {
        // Float input stays 32-bit float in WAV and becomes 24-bit integer in the other
        // containers, whatever its bit depth.
        if (input.isFloat)
            return c == OutputType::Container::wav ? SampleFormat { 32, true } : SampleFormat { 24, false };
        // Integer depths round up to the next held size: 8 gives 16, 20 gives 24, 32 stays 32.
        return { input.bits <= 16 ? 16 : input.bits <= 24 ? 24 : 32, false };
    }
}

// Gives for example "24-bit WAV" or "32-bit float WAV".
juce::String OutputType::describe() const
{
    return juce::String (format.bits) + (format.isFloat ? "-bit float " : "-bit ") + containerName (container);
}

juce::String writableExtensionsText()
{
   #if JUCE_USE_FLAC
    return ".wav, .aiff or .flac";
   #else
    return ".wav or .aiff";
   #endif
}

// Returns one error line or empty. The container is stored before the requested format is checked,
// so after a format refusal only outputType.container has been set.
juce::String chooseOutput (const juce::File& destination, std::optional<SampleFormat> requested, SampleFormat input, OutputType& outputType)
{
    const auto container = containerFor (destination);
    if (! container)
    {
       #if ! JUCE_USE_FLAC
        if (destination.hasFileExtension ("flac"))
            return "cannot write " + quoted (destination) + ": this build writes no FLAC (name it .wav or .aiff)";
       #endif
        return "cannot write " + quoted (destination) + ": name it with " + writableExtensionsText()
             + ", the formats the renderer writes";
    }

    outputType.container = *container;
    // An explicit --format is checked, never adjusted: a 32-bit float request for an .aiff name
    // fails here and does not fall back to 24 bits.
    if (requested && ! holds (*container, *requested))
        return "cannot write " + quoted (destination) + ": " + containerName (*container) + " holds no "
             + (requested->isFloat ? "32-bit float" : juce::String (requested->bits) + "-bit") + " samples here (--format)";
    outputType.format = requested ? *requested : keptFormat (*container, input);
    return {};
}

juce::String checkWritableKind (const juce::String& path, const juce::String& what)
{
    // The path itself first: /dev/stdout and the like lead to a pipe or terminal that no
    // name resolves to.
    const auto own = kindOf (path);
    // When the path itself is missing, the kind at the end of any link decides. Missing and
    // regular both pass, so both a new file and an existing one to overwrite are accepted.
    switch (own != FileKind::missing ? own : kindOf (writeTarget (path)))
    {
        case FileKind::folder: return what + " " + path.quoted() + " is a folder";
        case FileKind::other:  return what + " " + path.quoted() + " is not a regular file (a device, pipe or socket); only files are written";
        case FileKind::regular:
        case FileKind::missing: break;
    }
    return {};
}

juce::File temporaryFileFor (const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    const auto tag = juce::String::toHexString (juce::Random().nextInt()).paddedLeft ('0', 8); // a Random of its own: batch workers name files at once
    // For mix.wav this gives ".mix.wav.<eight or more hex digits>.part"; the leading dot hides it
    // where dot names are hidden.
    const auto named = "." + target.getFileName() + "." + tag + ".part";
    // The length is counted in UTF-8 bytes. A name too long for the folder's file system falls
    // back to the fixed short form with the same tag.
    const auto fits = (int) named.getNumBytesAsUTF8() <= longestNameIn (folder.getFullPathName());
    return folder.getChildFile (fits ? named : ".zodaziz-render." + tag + ".part");
}

void WrittenAudio::add (const int* const* channels, int numChannels, int numFrames)
{
    // Each word times its own odd weight, summed: a changed word always changes the sum (an
    // odd weight has no zero divisor modulo 2^64), and a moved or lost one all but surely does.
    // Cheap enough to run over every sample twice.
    constexpr std::uint64_t step = 2 * 0x9e3779b97f4a7c15ull;
    // Works on copies of the running sum and weight and stores them back at the end. Because the
    // weight runs on across calls, the same words added in any block sizes give the same checksum.
    auto sum = hash;
    auto weight = nextWeight;
    for (int i = 0; i < numFrames; ++i)
        for (int c = 0; c < numChannels; ++c)
        {
            // The int is sign-extended to 64 bits, then multiplied as unsigned, wrapping modulo
            // 2^64.
            sum += (std::uint64_t) (std::int64_t) channels[c][i] * weight;
            // step is even, so a weight that starts odd stays odd.
            weight += step;
        }
    hash = sum;
    nextWeight = weight;
    frameCount += numFrames;
}

namespace
{
    /** A buffered stream over a NewFile that keeps the file's first failure. */
    class NewFileStream : public juce::OutputStream
    {
    public:
        explicit NewFileStream (NewFile& f) : file (f), buffer (bufferSize) {}
        ~NewFileStream() override { flush(); }

        // Hands the buffered bytes to the file. A failure is not returned here; it is read later
        // through the file's failure().
        void flush() override
        {
            if (used > 0)
                file.write (buffer.getData(), used);
            used = 0;
        }

        // Flushes first so buffered bytes land before the seek; position moves only if the seek
        // succeeded.
        bool setPosition (juce::int64 newPosition) override
        {
            flush();
            if (! file.seek (newPosition))
                return false;
            position = newPosition;
            return true;
        }

        juce::int64 getPosition() override { return position; }

        bool write (const void* data, size_t count) override
        {
            // A block that would overflow the buffer flushes it first, keeping bytes in order. A
            // block of 64 KiB or more then goes straight to the file; anything smaller is copied
            // in.
            if (used + count > bufferSize)
                flush();
            if (count >= bufferSize)
                file.write (data, count);
            else
            {
                std::memcpy (static_cast<char*> (buffer.getData()) + used, data, count);
                used += count;
            }
            // Counts every byte accepted, buffered or not, so getPosition is the logical end the
            // encoder sees.
            position += (juce::int64) count;
            // Reports only failures so far: bytes still buffered may fail at a later flush.
            return file.failure().isEmpty();
        }

    private:
        static constexpr size_t bufferSize = 1 << 16;
        NewFile& file;
        juce::MemoryBlock buffer;
        size_t used = 0;
        juce::int64 position = 0;
    };

    /** Makes a new file beside `target` under a free temporary name. */
    std::unique_ptr<NewFile> createTemporaryBeside (const juce::File& target, juce::File& temporary, juce::String& reason)
    {
        // Tries up to eight random names. If a failed create leaves nothing at the candidate, the
        // system refused, and the loop ends with its reason; a file already there means the name
        // was taken, so another is drawn.
        for (int attempt = 0; attempt < 8; ++attempt)
        {
            const auto candidate = temporaryFileFor (target);
            // The second path names the file whose attributes the new one takes, here the
            // destination's.
            if (auto file = NewFile::create (candidate.getFullPathName(), target.getFullPathName(), reason))
            {
                temporary = candidate;
                return file;
            }
            if (kindOf (candidate.getFullPathName()) == FileKind::missing)
                break; // not a name taken by chance: the system refused
        }
        return nullptr;
    }

    /** Reads the finished file back as the next run would: the same frames and words, no more. */
    juce::String whyNotAsWritten (const juce::File& file, int channels, const WrittenAudio& expected)
    {
        const auto opened = openInput (file);
        if (opened.reader == nullptr)
            return "it does not read back (" + opened.error.fromLastOccurrenceOf (": ", false, false) + ")";
        auto& reader = *opened.reader;
        // Rejects the file before any sample is read if the channel count or length differs, or if
        // the reader had to correct anything.
        if ((int) reader.numChannels != channels || reader.lengthInSamples != expected.frames() || opened.correction.isNotEmpty())
            return "it reads back as " + juce::String (reader.lengthInSamples) + " sample frames, " + juce::String (expected.frames()) + " were written";

        constexpr int blockFrames = 8192;
        juce::HeapBlock<int> block ((size_t) (blockFrames * channels));
        int* channelData[2] = { block.get(), block.get() + blockFrames };
        WrittenAudio found;
        // Rebuilds the checksum from 8192-frame blocks; the block size need not match the
        // writer's.
        for (juce::int64 position = 0; position < expected.frames();)
        {
            const auto count = (int) juce::jmin ((juce::int64) blockFrames, expected.frames() - position);
            if (! reader.read (channelData, channels, position, count, false))
                return "it does not read back (" + (reader.failure.isNotEmpty() ? reader.failure : juce::String ("a read failed")) + ")";
            found.add (channelData, channels, count);
            position += count;
        }
        return found.checksum() == expected.checksum() ? juce::String() : "its samples read back differently from those written";
    }

    juce::String decibelsText (double gain)
    {
        // Gain is floored at 1e-10, so silence reads -200.0 dBFS instead of log10(0). 1.0 gives
        // "+0.0 dBFS", 0.5 about "-6.0 dBFS".
        const auto db = 20.0 * std::log10 (juce::jmax (gain, 1.0e-10));
        return (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dBFS";
    }
}

// The destination is resolved through writeTarget once, so every later step works on the linked
// file, not the link.
SafeAudioWriter::SafeAudioWriter (const juce::File& destinationFile, const OutputType& chosenType,
                                  std::shared_ptr<const CarriedMetadata> carried)
    : destination (writeTarget (destinationFile.getFullPathName())), outputType (chosenType), metadata (std::move (carried))
{
    // A null pointer becomes an empty metadata set so open can always dereference it.
    if (metadata == nullptr)
        metadata = std::make_shared<CarriedMetadata>();
}

SafeAudioWriter::~SafeAudioWriter()
{
    removeTemporary();
}

void SafeAudioWriter::removeTemporary()
{
    // Destroyed in the order data flows back (encoder into stream, stream into file), so each
    // flushes into one still alive. Then any remaining temporary file is deleted; replace clears
    // it first, so a moved file is never deleted.
    encoder.reset();
    stream.reset();
    file.reset(); // closes the file
    if (temporary != juce::File())
        temporary.deleteFile();
    temporary = juce::File();
}

juce::String SafeAudioWriter::open (double sampleRate, int channels, juce::int64 expectedFrames,
                                    const std::optional<std::array<juce::uint8, 10>>& exactAiffRate)
{
    const auto cannotWrite = "cannot write " + quoted (destination) + ": ";
    // Any reason checkWritableKind gives is reduced to one fixed phrase here.
    if (checkWritableKind (destination.getFullPathName(), "OUT").isNotEmpty())
        return cannotWrite + "it is not a regular file";
    // The parent must already be a folder; nothing here creates it.
    if (kindOf (destination.getParentDirectory().getFullPathName()) != FileKind::folder)
        return cannotWrite + "the folder " + quoted (destination.getParentDirectory()) + " does not exist";

    juce::String reason;
    // On success file and temporary are set together; on failure temporary stays empty.
    file = createTemporaryBeside (destination, temporary, reason);
    if (file == nullptr)
        return cannotWrite + "no temporary file could be made beside it (" + reason + ")";
    stream = std::make_unique<NewFileStream> (*file);

    EncoderSetup setup { outputType, sampleRate, channels, expectedFrames, exactAiffRate };
    // The encoder writes through the buffered stream into the file, and may list metadata it could
    // not carry in uncarried, which notCarried returns.
    encoder = createEncoder (setup, *stream, *metadata, uncarried, reason);
    if (encoder == nullptr)
        return cannotWrite + (reason.isNotEmpty() ? reason : "no writer for " + outputType.describe() + " at " + juce::String (sampleRate) + " Hz");
    // Set only once everything is open; before that, write returns false because encoder is null.
    channelCount = channels;
    return {};
}

bool SafeAudioWriter::writeChecked (const int* const* channelWords, int numSamples)
{
    // Words enter the checksum before they are handed on, so the checksum stands for what the
    // encoder was given.
    written.add (channelWords, channelCount, numSamples);
    // Success needs the encoder's result and no failure recorded by the file so far.
    return encoder != nullptr && encoder->write (channelWords, numSamples) && file->failure().isEmpty();
}

bool SafeAudioWriter::writeWords (const int* const* channelWords, int numSamples)
{
    return writeChecked (channelWords, numSamples);
}

bool SafeAudioWriter::write (const juce::AudioBuffer<float>& block, int numSamples)
{
    if (encoder == nullptr)
        return false;
    // The word buffer only grows. It holds numSamples words per channel, one channel after
    // another.
    if (wordsCapacity < numSamples * channelCount)
    {
        words.malloc ((size_t) (numSamples * channelCount));
        wordsCapacity = numSamples * channelCount;
    }
    quantise (block, numSamples);
    // Channel c's words start at c * numSamples, matching the layout quantise fills.
    const int* channelWords[2] = { words.get(), words.get() + numSamples };
    return writeChecked (channelWords, numSamples);
}

void SafeAudioWriter::quantise (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto isFloat = outputType.format.isFloat;
    // steps is 2^(bits-1): 32768 for 16 bits. shift puts the value at the top of a 32-bit word: 16
    // for 16 bits, 0 for 32.
    const auto steps = isFloat ? 1.0 : std::ldexp (1.0, outputType.format.bits - 1);
    const auto shift = 32 - outputType.format.bits;
    // Frame by frame, so the noise of a sample does not depend on how the file is cut into blocks.
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < channelCount; ++c)
        {
            auto sample = block.getSample (c, i);
            // NaN and infinities become silence before they reach the peak or the words.
            if (! std::isfinite (sample))
                sample = 0.0f;
            peak = juce::jmax (peak, (double) std::abs (sample));
            auto& word = words[c * numSamples + i];
            if (isFloat)
            {
                // Float output keeps the sample's bits unchanged in the int word.
                std::memcpy (&word, &sample, sizeof (word));
                continue;
            }
            // At 16 bits, 0.5 gives x = 16384, on a step, so no dither. 0.50001 gives about
            // 16384.33, plus the difference of two uniform values: triangular noise within one
            // step either side.
            auto x = (double) sample * steps;
            if (x > steps || x < -steps) // beyond 0 dBFS, not the half step below it
                ++clipped;
            else if (x != std::floor (x) && std::abs (x) >= 0.5) // on a step, or silence: no noise
                x += (double) dither.nextFloat() - (double) dither.nextFloat();
            // Rounds to nearest, then limits to the format's range: at 16 bits, +1.0 gives 32768,
            // limited to 32767.
            const auto step = (juce::int64) juce::jlimit (-steps, steps - 1.0, std::floor (x + 0.5));
            // Shifted as an unsigned value so a negative step's bits move unchanged, leaving the
            // sample left-aligned.
            word = (int) ((juce::uint32) step << shift);
        }
    }
}

juce::String SafeAudioWriter::clippingRefusal() const
{
    const auto bits = juce::String (outputType.format.bits);
    return "the render peaks at " + decibelsText (peak) + " and " + juce::String (clipped) + " samples would clip in "
         + outputType.describe() + "; write a 32-bit float WAV instead, or give --format int" + bits + " to accept clipping";
}

juce::String SafeAudioWriter::finish (bool clippingAccepted)
{
    const auto cannotWrite = "cannot write " + quoted (destination) + ": ";
    // finish resets the encoder, so a second call also reports that nothing was written.
    if (encoder == nullptr)
        return cannotWrite + "nothing was written";
    // Encoder, then stream (whose destructor flushes the last buffered bytes), then sync and
    // close: in any other order bytes could still be waiting when the file is synced.
    const bool finished = encoder->finish();
    encoder.reset();
    stream.reset(); // flushes what is left
    const bool synced = file->syncAndClose();
    if (! finished || ! synced)
        return cannotWrite + writeFailure();
    // Clipping is judged only once the file is complete. After a refusal the temporary file stays
    // until the destructor removes it or replace is called.
    if (clipped > 0 && ! clippingAccepted)
        return cannotWrite + clippingRefusal();
    if (const auto mismatch = whyNotAsWritten (temporary, channelCount, written); mismatch.isNotEmpty())
        return cannotWrite + "the file written " + mismatch;
    return {};
}

juce::String SafeAudioWriter::writeFailure() const
{
    // The file's own recorded failure is preferred; without one, the encoder is named.
    if (file != nullptr && file->failure().isNotEmpty())
        return file->failure();
    return "the encoder refused the data";
}

juce::String SafeAudioWriter::replace()
{
    // After the move, temporary is cleared so the destructor does not delete the file now in
    // place.
    if (const auto reason = replaceWithFinishedFile (temporary.getFullPathName(), destination.getFullPathName()); reason.isNotEmpty())
        return "cannot write " + quoted (destination) + ": could not put the finished file in its place (" + reason + ")";
    temporary = juce::File();
    file.reset();
    return {};
}

juce::String writeFileSafely (const juce::File& requested, const juce::MemoryBlock& bytes)
{
    // Links are resolved as in SafeAudioWriter, but messages name the path as requested.
    const auto destination = juce::File (writeTarget (requested.getFullPathName()));
    const auto cannotWrite = "cannot write " + quoted (requested) + ": ";
    juce::File temporary;
    juce::String reason;
    auto file = createTemporaryBeside (destination, temporary, reason);
    if (file == nullptr)
        return cannotWrite + "no temporary file could be made beside it (" + reason + ")";

    // The && skips the sync after a failed write.
    const bool written = file->write (bytes.getData(), bytes.getSize()) && file->syncAndClose();
    // Only a full byte-for-byte match reaches replaceWithFinishedFile, whose reason (empty on
    // success) becomes the result.
    juce::MemoryBlock readBack;
    if (! written)
        reason = file->failure().isNotEmpty() ? file->failure() : juce::String ("the system refused the data");
    else if (! temporary.loadFileAsData (readBack) || readBack != bytes)
        reason = "the file written does not read back as written";
    else
        reason = replaceWithFinishedFile (temporary.getFullPathName(), destination.getFullPathName());

    if (reason.isEmpty())
        return {};
    // On any failure the file is closed before the temporary is deleted, including after a failed
    // rename.
    file.reset();
    temporary.deleteFile();
    return cannotWrite + reason;
}

} // namespace dara::plugins::zodaziz::render

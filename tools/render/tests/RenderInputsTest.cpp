// End-to-end tests of what the renderer makes of damaged and odd input files: every frame the
// file holds comes out, nothing more, or the file is refused with its reason; no case changes
// an input.
#include "RenderCliFixture.h"

using namespace render_test;

namespace
{
    constexpr int frames = 4410;

    juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
    {
        juce::MemoryBlock joined;
        for (const auto& part : parts)
            joined.append (part.getData(), part.getSize());
        return joined;
    }

    juce::MemoryBlock text (const char* bytes, size_t size) { return juce::MemoryBlock (bytes, size); }

    /** The samples a 16-bit test tone decodes to, for the first `count` frames. */
    juce::AudioBuffer<float> decodedTone (int count, int channels = 1)
    {
        const auto bytes = pcm16 (count, channels);
        juce::AudioBuffer<float> b (channels, count);
        const auto* values = static_cast<const juce::int16*> (bytes.getData());
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < channels; ++c)
                b.setSample (c, i, (float) (juce::int16) juce::ByteOrder::littleEndianShort (values + i * channels + c) / 32768.0f);
        return b;
    }

    juce::StringArray namesIn (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }

    class RenderInputs : public RenderCli
    {
    protected:
        struct Case
        {
            const char* name;
            juce::MemoryBlock bytes;
            int exitCode;
            const char* message; // in the output; for a corrected header, in its report line
            int framesOut;       // -1: no output
        };

        /** Renders the case bypassed into 32-bit floats, so the output is the decoded input. */
        void check (const Case& c, const juce::AudioBuffer<float>& expected)
        {
            SCOPED_TRACE (c.name);
            file (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize());
            file ("out.wav").deleteFile();

            const auto run = runRenderer ({ "@" + juce::String (c.name), "@out.wav", "--bypass", "--format", "float32" });
            EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
            EXPECT_TRUE (run.output.contains (juce::String::fromUTF8 (c.message))) << run.output;

            juce::MemoryBlock after;
            ASSERT_TRUE (file (c.name).loadFileAsData (after));
            EXPECT_TRUE (after == c.bytes) << "the input changed";
            auto expectedNames = c.framesOut < 0 ? juce::StringArray (c.name) : juce::StringArray (c.name, "out.wav");
            expectedNames.sort (false);
            EXPECT_EQ (namesIn (folder).joinIntoString (" "), expectedNames.joinIntoString (" "));
            if (c.framesOut < 0)
            {
                EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
                EXPECT_TRUE (run.output.startsWith ("zodaziz-render: cannot ")) << run.output;
            }
            else
            {
                const auto out = read (file ("out.wav")).samples;
                EXPECT_EQ (out.getNumSamples(), c.framesOut);
                juce::AudioBuffer<float> head (expected.getNumChannels(), c.framesOut);
                for (int ch = 0; ch < head.getNumChannels(); ++ch)
                    head.copyFrom (ch, 0, expected, ch, 0, c.framesOut);
                expectSameSamples (out, head);
            }
            file (c.name).deleteFile();
        }
    };
}

TEST_F (RenderInputs, WavHeadersGiveEveryFrameTheFileHoldsOrAReason)
{
    const WavFormat mono16;
    const auto samples = pcm16 (frames);
    const auto oneByteMore = join ({ pcm16 (frames, 2), text ("x", 1) });
    const auto list = text ("LIST\x04\0\0\0INFO", 12);
    const auto w64 = join ({ text ("riff", 4), juce::MemoryBlock (20, true), text ("wave", 4), juce::MemoryBlock (40, true) });

    const Case cases[] = {
        // A recorder that crashed: RIFF size 36, data size 0, the audio behind it.
        { "unfinished.wav", wavBytes (mono16, samples, 36, 0), 0, "the header declares 0 sample frames, the file holds 4410", frames },
        // Streamed by a program that could not go back to fill in the sizes.
        { "streamed.wav", wavBytes (mono16, samples, 0xffffffff, 0xffffffff), 0, "the header declares no length, the file holds 4410", frames },
        // Cut off: twice as much declared as is there. Never padded with silence.
        { "cut.wav", wavBytes (mono16, samples, -1, 4 * frames), 0, "the header declares 8820 sample frames, the file holds 4410", frames },
        // A chunk of odd size whose writer left out the pad byte.
        { "unpadded.wav", wavBytes (mono16, samples, -1, -1, text ("junk\x03\0\0\0abc", 11)), 0, "", frames },
        { "data-first.wav", wavBytes (mono16, samples, -1, -1, {}, true), 0, "", frames },
        // Half a frame at the end of an unfinished stereo file is not audio.
        { "half-frame.wav", wavBytes ({ 1, 2, 44100, 16 }, oneByteMore, 36, 0), 0, "the file holds 4410", frames },
        // An empty data chunk with another chunk right behind it: a file without audio.
        { "empty-then-list.wav", wavBytes (mono16, list, -1, 0), 0, "", 0 },
        { "double.wav", wavBytes ({ 3, 1, 44100, 64 }, juce::MemoryBlock (800, true)), 1, "64-bit float WAV is not supported", -1 },
        { "mulaw.wav", wavBytes ({ 7, 1, 8000, 8 }, juce::MemoryBlock (800, true)), 1, "\xc2\xb5-law WAV is not supported", -1 },
        { "alaw.wav", wavBytes ({ 6, 1, 8000, 8 }, juce::MemoryBlock (800, true)), 1, "A-law WAV is not supported", -1 },
        { "adpcm.wav", wavBytes ({ 2, 1, 8000, 4 }, juce::MemoryBlock (800, true)), 1, "ADPCM WAV is not supported", -1 },
        { "take.w64", w64, 1, "W64 is not supported", -1 },
        { "no-format.wav", join ({ text ("RIFF\x14\0\0\0WAVEdata\x08\0\0\0", 20), juce::MemoryBlock (8, true) }), 1,
          "its header is damaged (no format chunk)", -1 },
        { "no-channels.wav", wavBytes ({ 1, 0, 44100, 16 }, samples), 1, "its header is damaged (0 channels)", -1 },
        { "no-rate.wav", wavBytes ({ 1, 1, 0, 16 }, samples), 1, "its header is damaged (sample rate 0)", -1 },
    };

    const auto mono = decodedTone (frames);
    for (const auto& c : cases)
        check (c, juce::String (c.name) == "half-frame.wav" ? decodedTone (frames, 2) : mono);
}

TEST_F (RenderInputs, AiffHeadersGiveEveryFrameTheFileHoldsOrAReason)
{
    const auto samples = pcm16 (frames, 1, true);
    const Case cases[] = {
        { "whole.aiff", aiffBytes (1, 16, samples), 0, "", frames },
        { "cut.aiff", aiffBytes (1, 16, samples, 2 * frames, 4 * frames + 8), 0, "the header declares 8820 sample frames, the file holds 4410", frames },
        { "unfinished.aiff", aiffBytes (1, 16, samples, 0, 0), 0, "the header declares 0 sample frames, the file holds 4410", frames },
        { "no-bits.aiff", aiffBytes (1, 0, samples), 1, "its header is damaged (0 bits per sample)", -1 },
    };
    for (const auto& c : cases)
        check (c, decodedTone (frames));
}

#if JUCE_USE_FLAC
TEST_F (RenderInputs, FlacGivesTheFramesThatDecode)
{
    const auto source = file ("source.flac");
    write (source, juce::FlacAudioFormat(), sibilantPhrase (1, 44100.0, 1.0), 44100.0, 16);
    const auto decoded = read (source).samples;
    juce::MemoryBlock whole;
    ASSERT_TRUE (source.loadFileAsData (whole));
    source.deleteFile();

    // Cut at 60 %: the frames before the cut decode, the rest is reported, not made up.
    const juce::MemoryBlock cut (whole.getData(), whole.getSize() * 6 / 10);
    file ("cut.flac").replaceWithData (cut.getData(), cut.getSize());
    const auto run = runRenderer ({ "@cut.flac", "@out.wav", "--bypass", "--format", "float32" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto note = reportLine (run.output, "header corrected");
    EXPECT_TRUE (note.startsWith ("the header declares 44100 sample frames, the file holds ")) << run.output;
    const auto held = (int) numberAfter (note, "the file holds");
    EXPECT_GT (held, 0);
    EXPECT_LT (held, 44100);
    file ("cut.flac").deleteFile();
    check ({ "cut.flac", cut, 0, "the file holds", held }, decoded);

    // A stream header without the total (as a streaming encoder leaves it): every frame.
    juce::MemoryBlock unknown (whole);
    auto* info = static_cast<juce::uint8*> (unknown.getData()) + 8; // STREAMINFO's fields
    info[13] &= 0xf0;
    for (int i = 14; i < 18; ++i)
        info[i] = 0;
    check ({ "unknown-length.flac", unknown, 0, "the header declares no length, the file holds 44100", 44100 }, decoded);
}
#endif

TEST_F (RenderInputs, AnUnfinishedRecordingRenderedInPlaceKeepsItsAudio)
{
    const auto bytes = wavBytes ({}, pcm16 (frames), 36, 0);
    file ("take.wav").replaceWithData (bytes.getData(), bytes.getSize());

    const auto run = runRenderer ({ "@take.wav", "@take.wav", "--bypass" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (reportLine (run.output, "header corrected").isNotEmpty()) << run.output;
    // 16 bits in, 16 bits out, bypassed: the very samples, now under a finished header.
    expectSameSamples (read (file ("take.wav")).samples, decodedTone (frames));
    EXPECT_EQ (namesIn (folder).joinIntoString (" "), "take.wav");
}

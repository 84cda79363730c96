// The renderer in a pipeline, with Debian's ffmpeg as the real peer on both ends: "-" as IN
// reads a WAV stream, "-" as OUT writes one, the report goes to standard error, and a reader
// that goes away ends the render cleanly.
#include "RenderCliFixture.h"

using namespace render_test;

namespace
{
    bool haveFfmpeg()
    {
        return juce::File ("/usr/bin/ffmpeg").existsAsFile();
    }

    class RenderPipes : public RenderCli
    {
    protected:
        /** Runs `script` in a shell with the renderer as $0 and the files as $1, $2, ... */
        Outcome runPipeline (const juce::String& script, const juce::StringArray& files) const
        {
            return runRenderer (files, { "sh", "-c", script });
        }

        /** What a run left in the temporary folder the renderer uses for pipes. */
        static int leftovers()
        {
            return juce::File::getSpecialLocation (juce::File::tempDirectory)
                .findChildFiles (juce::File::findFilesAndDirectories, false, "zodaziz-render-pipe*").size();
        }
    };
}

TEST_F (RenderPipes, AnFfmpegPipelineGivesTheSamplesOfTheFileToFileRender)
{
    if (! haveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    write (file ("take.flac"), juce::FlacAudioFormat(), sibilantPhrase (2, 44100.0, 2.0), 44100.0, 16);
    ASSERT_EQ (runRenderer ({ "@take.flac", "@file.flac" }).exitCode, 0);

    const auto run = runPipeline ("ffmpeg -v error -i \"$1\" -f wav - | \"$0\" - - | ffmpeg -v error -y -f wav -i - \"$2\"",
                                  { "@take.flac", "@piped.flac" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Only the report came out besides the audio (on standard error), naming the pipe ends.
    EXPECT_TRUE (run.output.startsWith ("zodaziz-render: (standard input) -> (standard output)")) << run.output;
    expectSameSamples (read (file ("piped.flac")).samples, read (file ("file.flac")).samples);
    EXPECT_EQ (leftovers(), 0);

    // Lossy in, lossy out: an MP3 goes through end to end, as long as it came in.
    const auto mp3 = runPipeline ("ffmpeg -v error -i \"$1\" -c:a libmp3lame \"$2\" && "
                                  "ffmpeg -v error -i \"$2\" -f wav - | \"$0\" - - | ffmpeg -v error -y -f wav -i - \"$3\" && "
                                  "ffprobe -v error -show_entries format=duration -of csv=p=0 \"$3\"",
                                  { "@take.flac", "@take.mp3", "@deessed.mp3" });
    ASSERT_EQ (mp3.exitCode, 0) << mp3.output;
    // The last line is ffprobe's: the de-essed MP3's duration (the encoder adds a few ms).
    EXPECT_NEAR (mp3.output.trim().fromLastOccurrenceOf ("\n", false, false).getDoubleValue(), 2.0, 0.1) << mp3.output;
}

TEST_F (RenderPipes, AReaderThatGoesAwayEndsTheRenderInOneLine)
{
    writeWav (file ("long.wav"), sibilantPhrase (2, 44100.0, 3.0), 44100.0, 16);
    const auto broken = runPipeline ("( \"$0\" \"$1\" -; echo \"exit $?\" >&2 ) | head -c 100 > /dev/null", { "@long.wav" });
    EXPECT_EQ (broken.output, "zodaziz-render: standard output was closed before the whole result was written\nexit 1\n");
    EXPECT_EQ (leftovers(), 0);
}

TEST_F (RenderPipes, DashIsRefusedInABatchAndEmptyInputIsNamed)
{
    writeWav (file ("a.wav"), sibilantPhrase (1, 44100.0, 0.2), 44100.0, 16);
    const auto batch = runRenderer ({ "-", "@a.wav", "--out-dir", "@out" });
    EXPECT_EQ (batch.exitCode, 2) << batch.output;
    EXPECT_TRUE (batch.output.contains ("\"-\" (standard input or output) works with one file only")) << batch.output;

    const auto empty = runPipeline ("\"$0\" - \"$1\" < /dev/null", { "@out.wav" });
    EXPECT_EQ (empty.exitCode, 1) << empty.output;
    EXPECT_TRUE (empty.output.contains ("cannot read \"standard input\": not a WAV, AIFF or FLAC file")) << empty.output;
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_EQ (leftovers(), 0);
}

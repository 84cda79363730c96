// End-to-end tests of the batch form: the built zodaziz-render, run as a child process on
// folders of generated files.
#include "RenderCliFixture.h"

#if ! JUCE_WINDOWS
 #include <csignal>
#endif

using namespace render_test;

namespace
{
    /** Every file and folder below `root`, hidden ones included, as paths relative to it,
        sorted and joined by spaces. */
    juce::String everythingBelow (const juce::File& root)
    {
        // Hidden entries are listed too (no ignoreHiddenFiles flag), so a temporary dot-file left
        // in an output folder would show up in the comparison.
        juce::StringArray paths;
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*"))
            paths.add (f.getRelativePathFrom (root).replaceCharacter ('\\', '/'));
        // Case-sensitive sort, so upper case comes first: "B.wav" sorts before "a.wav", as the
        // expected listings assume. Backslashes are already turned into slashes, so the same
        // strings are expected on every platform.
        paths.sort (false);
        return paths.joinIntoString (" ");
    }

    juce::StringArray linesOf (const juce::String& text)
    {
        // Trimming the whole text first drops the final newline, so the array has no empty last
        // line and its size counts only real lines.
        auto lines = juce::StringArray::fromLines (text.trimEnd());
        for (auto& line : lines)
            line = line.trimEnd(); // CR LF on Windows
        return lines;
    }

    juce::StringArray wordsOf (const juce::String& text)
    {
        juce::StringArray words;
        // Tokens are split on single spaces with no quote characters, and empty tokens are
        // removed. The table's alignment runs of spaces therefore vanish: "phrase.wav   1.00 s"
        // gives three words.
        words.addTokens (text, " ", "");
        words.removeEmptyStrings();
        return words;
    }

    /** The table's line for this file, found by its name at the start. */
    juce::String tableLine (const juce::String& output, const juce::String& name)
    {
        // The trailing space in the match keeps a name from matching a longer name that starts
        // with it. An empty result makes the callers' checks fail rather than index past the end.
        for (const auto& line : linesOf (output))
            if (line.startsWith (name + " "))
                return line;
        return {};
    }

    class RenderBatch : public RenderCli
    {
    protected:
        /** Renders `input` alone with the one-file form into single/, for comparison. */
        juce::File renderAlone (const juce::String& input, const juce::StringArray& settings) const
        {
            file ("single").createDirectory();
            // Only the base name is kept, so "session/inner/c.aiff" is rendered to "single/c.wav",
            // beside the batch's own output folder.
            const auto out = "single/" + file (input.replaceCharacter ('/', juce::File::getSeparatorChar())).getFileNameWithoutExtension() + ".wav";
            // The "@" prefix makes runRenderer resolve both paths inside the scratch folder.
            juce::StringArray arguments { "@" + input, "@" + out };
            arguments.addArray (settings);
            const auto run = runRenderer (arguments);
            // EXPECT rather than ASSERT: the file is still returned, and the byte comparison that
            // follows reports the mismatch too.
            EXPECT_EQ (run.exitCode, 0) << run.output;
            return file (out);
        }

        void expectIdenticalToOneFileForm (const juce::String& input, const juce::String& output, const juce::StringArray& settings) const
        {
            SCOPED_TRACE (input);
            const auto alone = renderAlone (input, settings);
            ASSERT_TRUE (file (output).existsAsFile());
            // Byte-for-byte equality: the batch must write exactly what the one-file form writes
            // for the same input and settings.
            EXPECT_TRUE (file (output).hasIdenticalContentTo (alone));
        }
    };
}

TEST_F (RenderBatch, WritesEveryFileAsTheOneFileFormDoesAndTabulatesThem)
{
    // The inputs vary in format, sample rate, channel count and bit depth, and one has no samples
    // at all.
    writeWav (file ("phrase.wav"), sibilantPhrase (2, 44100.0, 1.0), 44100.0, 16);
    write (file ("voice.aiff"), juce::AiffAudioFormat(), sibilantPhrase (1, 48000.0, 0.6), 48000.0, 24);
    writeWav (file ("short.wav"), sibilantPhrase (1, 22050.0, 0.2), 22050.0);
    writeWav (file ("empty.wav"), juce::AudioBuffer<float> (2, 0));
    // The preset supplies the frequency and threshold, --range overrides its range, and the
    // 300-sample block is not a power of two.
    const juce::StringArray settings { "--preset", "Creative - Dark Vocal", "--range", "6", "--block", "300" };

    juce::StringArray arguments { "@phrase.wav", "@voice.aiff", "@short.wav", "@empty.wav", "--out-dir", "@out",
                                  "--jobs", "2", "--report", "@report.csv" };
    arguments.addArray (settings);
    const auto run = runRenderer (arguments);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // Every output is a WAV named after its input, so voice.aiff becomes out/voice.wav.
    for (const auto* name : { "phrase.wav", "voice.aiff", "short.wav", "empty.wav" })
        expectIdenticalToOneFileForm (name, "out/" + juce::File::createFileWithoutCheckingPath (name).getFileNameWithoutExtension() + ".wav", settings);
    EXPECT_EQ (everythingBelow (file ("out")), "empty.wav phrase.wav short.wav voice.wav");

    // Off a terminal there is no progress line: nothing is redrawn (a CR only ends lines on Windows).
    EXPECT_FALSE (run.output.replace ("\r\n", "\n").containsChar ('\r')) << run.output;
    const auto lines = linesOf (run.output);
    // Seven lines: the settings line, the table header, one line per file and the total.
    ASSERT_EQ (lines.size(), 7) << run.output; // settings, header, four files, total
    EXPECT_EQ (lines[0], "settings: preset \"Creative - Dark Vocal\", 4500 Hz, threshold -45.0 dB, range 6.0 dB, block 300") << run.output;
    EXPECT_TRUE (lines[1].startsWith ("file ")) << run.output;
    // The hiss bursts are far above the preset's threshold: the full 6 dB Range is reached.
    const auto phrase = wordsOf (tableLine (run.output, "phrase.wav"));
    ASSERT_EQ (phrase.size(), 7) << run.output;
    EXPECT_EQ (phrase.joinIntoString (" ", 0, 5), "phrase.wav 1.00 s 6.0 dB") << run.output;
    EXPECT_EQ (phrase[6], "%");
    // The bursts fill 0.3 to 0.5 s of the 1-second phrase, 20% of it, and the share must exceed
    // that.
    EXPECT_GT (phrase[5].getDoubleValue(), 20.0);
    EXPECT_TRUE (tableLine (run.output, "empty.wav").contains ("0.00 s")) << run.output;
    // 1.0 + 0.6 + 0.2 + 0.0 seconds gives the 1.80 s total.
    EXPECT_TRUE (lines[6].startsWith ("total: 4 of 4 files de-essed; 1.80 s of audio in ")) << run.output;

    const auto csv = linesOf (file ("report.csv").loadFileAsString());
    // Header, four file rows and the total row.
    ASSERT_EQ (csv.size(), 6);
    EXPECT_TRUE (csv[0].startsWith ("file,output,duration_s,max_reduction_db,reducing_over_1db_percent,status,error,freq_hz,"));
    EXPECT_TRUE (csv[1].startsWith (file ("phrase.wav").getFullPathName() + "," + file ("out/phrase.wav").getFullPathName() + ",1.000,6.00,"));
    // The format field is quoted because it contains a comma; a 16-bit input gives a dithered
    // 16-bit output.
    EXPECT_TRUE (csv[1].endsWith (",ok,,4500.0,4500.0,-45.0,6.0,off,off,\"16-bit WAV, dithered\",")) << csv[1];
    // The 24-bit AIFF input is written as 32-bit float WAV.
    EXPECT_TRUE (csv[4].endsWith (",ok,,4500.0,4500.0,-45.0,6.0,off,off,32-bit float WAV,")) << csv[4]; // voice.aiff, 24 bits
    EXPECT_TRUE (csv[5].startsWith ("(total)," + file ("out").getFullPathName() + ",1.800,6.00,"));
    // The total row leaves the second frequency field empty, where each file row repeats 4500.0.
    EXPECT_TRUE (csv[5].contains (",ok,,4500.0,,-45.0,6.0,off,off,")) << csv[5];
}

TEST_F (RenderBatch, FolderGivesItsAudioFilesAndWithRecursiveItsSubfoldersInTheSamePlaces)
{
    writeWav (file ("session/a.wav"), sibilantPhrase (1, 44100.0, 0.1));
    // Upper-case extension; the flat listing expects its output as "B.wav".
    writeWav (file ("session/B.WAV"), sibilantPhrase (2, 44100.0, 0.1));
    write (file ("session/inner/c.aiff"), juce::AiffAudioFormat(), sibilantPhrase (1, 44100.0, 0.1), 44100.0, 16);
    // The same name in two folders: two outputs, each in its own folder.
    write (file ("session/inner/a.aifc"), juce::AiffAudioFormat(), sibilantPhrase (1, 44100.0, 0.1), 44100.0, 16);
    // Hidden and non-audio files are not taken from the folder: neither appears in either expected
    // listing.
    writeWav (file ("session/.hidden.wav"), sibilantPhrase (1, 44100.0, 0.1));
    file ("session/notes.txt").replaceWithText ("not audio");

    struct Case { bool recursive; const char* outputs; };
    const Case cases[] = {
        { false, "B.wav a.wav" },
        { true, "B.wav a.wav inner inner/a.wav inner/c.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.recursive ? "recursive" : "flat");
        // Cleared between cases so each listing holds only that run's outputs.
        file ("out").deleteRecursively();
        juce::StringArray arguments { "@session", "--out-dir", "@out" };
        if (c.recursive)
            arguments.add ("--recursive");

        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (everythingBelow (file ("out")), c.outputs);
    }
    // Runs after the loop, so out/ holds the recursive case's outputs, inner folder included.
    expectIdenticalToOneFileForm ("session/inner/c.aiff", "out/inner/c.wav", {});
    expectIdenticalToOneFileForm ("session/inner/a.aifc", "out/inner/a.wav", {});
}

TEST_F (RenderBatch, NamesEachFailingFileWithItsReasonAndGoesOn)
{
    writeWav (file ("first.wav"), sibilantPhrase (2, 44100.0, 0.3));
    writeWav (file ("last.wav"), sibilantPhrase (1, 44100.0, 0.2));
    writeWav (file ("surround.wav"), tone (3, 1000.0, 44100.0, 1000));
    file ("notes.wav").replaceWithText ("these are notes, not audio\n");
    // A float-tagged, 64-bit format chunk over 800 zero bytes, 100 mono frames.
    const auto doubles = wavBytes ({ 3, 1, 44100, 64 }, juce::MemoryBlock (800, true));
    file ("double.wav").replaceWithData (doubles.getData(), doubles.getSize());

    const auto run = runRenderer ({ "@first.wav", "@missing.wav", "@notes.wav", "@surround.wav", "@double.wav", "@last.wav",
                                    "--out-dir", "@out", "--jobs", "2", "--report", "@report.csv" });
    // Exit code 1 when some files failed but the batch went on; the refusals below use 2.
    EXPECT_EQ (run.exitCode, 1) << run.output;

    struct Failure { const char* name; const char* reason; };
    const Failure failures[] = {
        { "missing.wav", "missing.wav\": no such file" },
        { "notes.wav", "notes.wav\": not a WAV" },
        { "surround.wav", "surround.wav\": it has 3 channels; only mono and stereo are supported" },
        { "double.wav", "double.wav\": 64-bit float WAV is not supported" },
    };
    const auto csv = file ("report.csv").loadFileAsString();
    for (const auto& f : failures)
    {
        SCOPED_TRACE (f.name);
        EXPECT_TRUE (run.output.contains ("zodaziz-render: cannot ")) << run.output;
        EXPECT_TRUE (run.output.contains (f.reason)) << run.output;
        EXPECT_TRUE (tableLine (run.output, f.name).endsWith (" failed")) << run.output;
        // In the CSV the reason is a quoted field, its own quotes doubled.
        EXPECT_TRUE (csv.contains (juce::String (f.reason).replace ("\"", "\"\""))) << csv;
    }
    EXPECT_TRUE (run.output.contains ("total: 2 of 6 files de-essed, 4 failed;")) << run.output;

    // The files around the failures are rendered in full; no temporary file is left.
    expectIdenticalToOneFileForm ("first.wav", "out/first.wav", {});
    expectIdenticalToOneFileForm ("last.wav", "out/last.wav", {});
    // The listing includes hidden entries, so a leftover temporary file would break this equality.
    EXPECT_EQ (everythingBelow (file ("out")), "first.wav last.wav");
}

TEST_F (RenderBatch, RefusesAClashingOrImpossibleBatchBeforeWritingAnything)
{
    writeWav (file ("a.wav"), sibilantPhrase (1, 44100.0, 0.1));
    write (file ("a.aiff"), juce::AiffAudioFormat(), sibilantPhrase (1, 44100.0, 0.1), 44100.0, 16);
    file ("listing.txt").replaceWithText ("a file, not a folder");
    file ("nothing-here").createDirectory();

    struct Case { juce::StringArray arguments; const char* message; };
    const Case cases[] = {
        { { "@a.wav", "@a.aiff", "--out-dir", "@out" }, "\" would both be written to \"" },
        { { "@a.wav", "@a.wav", "--out-dir", "@out" }, "\" would both be written to \"" },
        { { "@a.aiff", "@a.wav", "--out-dir", "@" }, "a.wav\" would replace an input" },
        { { "@a.wav", "--out-dir", "@listing.txt" }, "listing.txt\" is a file, not a folder" },
        { { "@a.wav", "--out-dir", "@out", "--report", "@a.wav" }, "a.wav\" would replace an input or an output" },
        { { "@a.wav", "--out-dir", "@out", "--report", "@out/a.wav" }, "a.wav\" would replace an input or an output" },
        { { "@nothing-here", "--out-dir", "@out" }, "no audio files in " },
        { { "@a.wav", "--out-dir", "@out", "--preset", "Soft" }, "unknown preset \"Soft\"" },
        { { "@a.wav", "--out-dir", "@out", "--jobs", "0" }, "--jobs must be from 1 to 256 workers" },
        { { "--out-dir", "@out" }, "missing input files or folders for --out-dir" },
        { { "@a.wav", "@out.wav", "--jobs", "2" }, "--jobs works with --out-dir only" },
    };

    // The listing is taken once; every refused run must leave it unchanged.
    const auto before = everythingBelow (folder);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = runRenderer (c.arguments);
        EXPECT_EQ (run.exitCode, 2);
        EXPECT_TRUE (run.output.startsWith ("zodaziz-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // The refusal is one line only: after trimming the final newline, no newline remains.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
        EXPECT_EQ (everythingBelow (folder), before);
        // The listing compares names only, so the file's content is checked separately.
        EXPECT_EQ (file ("listing.txt").loadFileAsString(), "a file, not a folder");
    }
}

// Windows has no way to send Ctrl-C to one child of a test run without the console's whole
// process group, the test included, receiving it too; there the seam is compiled, not run.
#if ! JUCE_WINDOWS
TEST_F (RenderBatch, InterruptedBatchKeepsOnlyFinishedFiles)
{
    // Long enough that, with one worker, most of the batch is still ahead when the first
    // file is in place and the signal is sent.
    constexpr int files = 8;
    for (int i = 0; i < files; ++i)
        writeWav (file ("in/take" + juce::String (i) + ".wav"), sibilantPhrase (2, 44100.0, 20.0), 44100.0, 16);

    for (const auto signalNumber : { SIGTERM, SIGINT, SIGHUP })
    {
        SCOPED_TRACE (signalNumber);
        file ("out").deleteRecursively();

        // startRenderer does not resolve "@" names, so full paths are given.
        const auto child = startRenderer ({ file ("in").getFullPathName(), "--out-dir", file ("out").getFullPathName(), "--jobs", "1" });
        ASSERT_NE (child, 0);

        const auto firstFileFinished = [this]
        { return file ("out").getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles) > 0; };
        // The renderer must exit with 128 plus the signal's number, for instance 130 for SIGINT.
        EXPECT_EQ (interruptWhen (child, signalNumber, firstFileFinished), 128 + signalNumber);

        // Only whole files, each the one-file form's, and no temporary file beside them.
        const auto written = wordsOf (everythingBelow (file ("out")));
        EXPECT_GE (written.size(), 1);
        // At least one file finished, and fewer than all eight: the signal landed mid-batch.
        EXPECT_LT (written.size(), files);
        for (const auto& name : written)
        {
            EXPECT_FALSE (name.startsWith (".")) << name;
            expectIdenticalToOneFileForm ("in/" + name, "out/" + name, {});
        }
    }
}
#endif

TEST_F (RenderBatch, AnalyzeMeasuresWhatARenderWouldAndWritesOnlyTheReport)
{
    writeWav (file ("in/phrase.wav"), sibilantPhrase (2, 44100.0, 1.0), 44100.0, 16);
    writeWav (file ("in/short.wav"), sibilantPhrase (1, 22050.0, 0.4), 22050.0);
    ASSERT_EQ (runRenderer ({ "@in", "--out-dir", "@out", "--report", "@rendered.csv", "--range", "6" }).exitCode, 0);
    // Snapshot taken after the render, so the analyzing run may change nothing further.
    const auto before = everythingBelow (folder);

    const auto analyzed = runRenderer ({ "@in", "--analyze", "--report", "@analyzed.csv", "--range", "6" });
    ASSERT_EQ (analyzed.exitCode, 0) << analyzed.output;
    const auto measured = linesOf (file ("analyzed.csv").loadFileAsString());
    // Deleted before the comparison so the snapshot check proves the report was the only thing
    // written.
    ASSERT_TRUE (file ("analyzed.csv").deleteFile());
    EXPECT_EQ (everythingBelow (folder), before) << "only the report is written";

    // Row by row the same figures; "analyzed" where the output would stand.
    const auto rendered = linesOf (file ("rendered.csv").loadFileAsString());
    ASSERT_EQ (measured.size(), rendered.size());
    for (int row = 1; row < rendered.size(); ++row)
    {
        juce::StringArray a, b;
        // Commas inside quoted fields stay within one token.
        a.addTokens (rendered[row], ",", "\"");
        b.addTokens (measured[row], ",", "\"");
        EXPECT_EQ (b[1], "analyzed") << measured[row];
        // Columns 2 to 5: duration, maximum reduction, share reducing over 1 dB, and status.
        EXPECT_EQ (b.joinIntoString (",", 2, 4), a.joinIntoString (",", 2, 4)) << measured[row];
    }

    // One file alone gets the one-file report.
    const auto alone = runRenderer ({ "@in/phrase.wav", "--analyze", "--range", "6" });
    ASSERT_EQ (alone.exitCode, 0) << alone.output;
    EXPECT_TRUE (alone.output.startsWith ("zodaziz-render: " + file ("in/phrase.wav").getFullPathName() + " (analyzed)")) << alone.output;
    EXPECT_EQ (reportLine (alone.output, "written as"), "nothing (--analyze)") << alone.output;
    EXPECT_EQ (everythingBelow (folder), before);
}

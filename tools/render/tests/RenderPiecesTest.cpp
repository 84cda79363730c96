/*
 * Unit tests of the renderer's pieces, called directly rather than through the program.
 * parseArguments turns a list of arguments into a ParsedArguments whose outcome picks the one-file
 * run, the batch run, a listing, help, version or an error, with the settings in options and the
 * batch-only settings in batch. The option ranges are checked against the plugin's own parameter
 * tree. ReportMeter takes the input and output blocks of a render, and finish yields a Report that
 * formatReport and formatSettings turn into text. formatBatchTable, formatBatchCsv and
 * formatBatchProgress are fed a hand-built BatchPlan, BatchOutcome and BatchProgress, so each
 * expected figure can be traced by hand. makeFolder is run from many threads at once.
 */
#include <render_Batch.h>
#include <render_BatchReport.h>
#include <render_Options.h>
#include <render_Report.h>

#include <zodaziz_Processor.h>

#include <dara_Identity.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace dara::plugins::zodaziz::render;

namespace
{
    // Splits a command line on single spaces, with no quoting, and drops the empty tokens, so ""
    // gives no arguments at all; cases whose arguments hold spaces call parseArguments with a list
    // instead.
    ParsedArguments parse (const char* commandLine)
    {
        juce::StringArray arguments;
        arguments.addTokens (commandLine, " ", "");
        arguments.removeEmptyStrings();
        return parseArguments (arguments);
    }
}

TEST (RenderOptions, AcceptsEveryOptionAndKeepsThePluginDefaults)
{
    // With only the two files, every optional setting stays unset, so a preset or the plugin
    // supplies it.
    const auto defaults = parse ("in.wav out.wav");
    ASSERT_EQ (defaults.outcome, ParsedArguments::Outcome::run);
    EXPECT_EQ (defaults.options.inputPath, "in.wav");
    EXPECT_EQ (defaults.options.outputPath, "out.wav");
    // Unset, so that a preset's values are kept.
    EXPECT_TRUE (defaults.options.presetName.isEmpty());
    EXPECT_FALSE (defaults.options.frequencyHz.has_value());
    EXPECT_FALSE (defaults.options.thresholdDb.has_value());
    EXPECT_FALSE (defaults.options.rangeDb.has_value());
    EXPECT_FALSE (defaults.options.listen.has_value());
    EXPECT_FALSE (defaults.options.bypass.has_value());
    EXPECT_FALSE (defaults.options.format.has_value());
    // The block size is a plain number rather than an optional one, so its default of 512 is
    // filled in at parse time.
    EXPECT_EQ (defaults.options.blockSize, 512);

    // Options come before, between and after the files; the two positional arguments still become
    // input and output in order.
    const auto all = parse ("--freq 2000 in.wav --threshold -60 --range 24 --listen --bypass --block 65536 out.wav");
    ASSERT_EQ (all.outcome, ParsedArguments::Outcome::run) << all.error;
    EXPECT_EQ (all.options.inputPath, "in.wav");
    EXPECT_EQ (all.options.outputPath, "out.wav");
    EXPECT_EQ (all.options.frequencyHz, 2000.0f);
    EXPECT_EQ (all.options.thresholdDb, -60.0f);
    EXPECT_EQ (all.options.rangeDb, 24.0f);
    EXPECT_EQ (all.options.listen, true);
    EXPECT_EQ (all.options.bypass, true);
    EXPECT_EQ (all.options.blockSize, 65536);

    // "on" or "off" right after a switch says which; a preset's switch can be turned off.
    struct SwitchCase { const char* commandLine; std::optional<bool> listen, bypass; const char* output; };
    // std::nullopt in a case means that switch must still be unset after parsing.
    const SwitchCase switches[] = {
        { "in.wav --listen off --bypass on out.wav", false, true, "out.wav" },
        { "in.wav out.wav --bypass off", std::nullopt, false, "out.wav" },
        // Anything else after a switch is the next argument, a file here.
        { "in.wav --listen out.wav", true, std::nullopt, "out.wav" },
    };
    for (const auto& c : switches)
    {
        const auto parsed = parse (c.commandLine);
        ASSERT_EQ (parsed.outcome, ParsedArguments::Outcome::run) << c.commandLine << ": " << parsed.error;
        EXPECT_EQ (parsed.options.listen, c.listen) << c.commandLine;
        EXPECT_EQ (parsed.options.bypass, c.bypass) << c.commandLine;
        EXPECT_EQ (parsed.options.outputPath, c.output) << c.commandLine;
    }

    struct FormatCase { const char* name; SampleFormat format; };
    // A SampleFormat pairs a bit depth with a floating-point flag: float32 is { 32, true }, and
    // the integer formats carry false.
    for (const auto& c : { FormatCase { "float32", { 32, true } }, FormatCase { "int24", { 24, false } }, FormatCase { "int16", { 16, false } } })
        EXPECT_EQ (parseArguments ({ "in.wav", "out.wav", "--format", c.name }).options.format, c.format) << c.name;

    // After "--" a file may start with a dash.
    const auto dashed = parse ("-- -in.wav -out.wav");
    ASSERT_EQ (dashed.outcome, ParsedArguments::Outcome::run);
    EXPECT_EQ (dashed.options.inputPath, "-in.wav");

    // A preset name is one argument, spaces and a leading dash included.
    const auto preset = parseArguments ({ "in.wav", "--preset", "Vocals - Airy Pop", "out.wav", "--range", "3" });
    ASSERT_EQ (preset.outcome, ParsedArguments::Outcome::run) << preset.error;
    EXPECT_EQ (preset.options.presetName, "Vocals - Airy Pop");
    EXPECT_EQ (preset.options.rangeDb, 3.0f);
    EXPECT_EQ (parseArguments ({ "--preset", "-Loud", "in.wav", "out.wav" }).options.presetName, "-Loud");

    // Listing needs no files, and other options do not stop it.
    EXPECT_EQ (parse ("--list-presets").outcome, ParsedArguments::Outcome::listPresets);
    // A listing outcome wins over other valid options given with it.
    EXPECT_EQ (parse ("--freq 5000 --list-presets").outcome, ParsedArguments::Outcome::listPresets);

    EXPECT_EQ (parse ("--help").outcome, ParsedArguments::Outcome::showHelp);
    // Help is chosen even though the output file is missing, and 357 shows that --version is
    // chosen even with an unknown option after it.
    EXPECT_EQ (parse ("in.wav -h").outcome, ParsedArguments::Outcome::showHelp);
    EXPECT_EQ (parse ("in.wav out.wav --version --bogus").outcome, ParsedArguments::Outcome::showVersion);
    // The first line is what man page tools and scripts read: program, product, version.
    EXPECT_TRUE (versionText().startsWith (juce::String ("zodaziz-render (Zodaziz) ") + dara::identity::version + "\n")) << versionText();
}

TEST (RenderOptions, BatchFormTakesEveryPositionalArgumentAsAnInput)
{
    // Once --out-dir is given, every positional argument is an input, in the order given, whether
    // it names a file or a folder.
    const auto batch = parse ("a.wav takes --freq 5000 b.aiff --out-dir out --jobs 3 --recursive --report r.csv");
    ASSERT_EQ (batch.outcome, ParsedArguments::Outcome::runBatch) << batch.error;
    EXPECT_EQ (batch.batch.inputPaths, juce::StringArray ({ "a.wav", "takes", "b.aiff" }));
    EXPECT_EQ (batch.batch.outputFolder, "out");
    EXPECT_EQ (batch.batch.jobs, 3);
    EXPECT_TRUE (batch.batch.recursive);
    EXPECT_EQ (batch.batch.reportPath, "r.csv");
    // The settings are those of the one-file form.
    EXPECT_EQ (batch.options.frequencyHz, 5000.0f);

    // Unset: one worker per core, no recursion, no report.
    const auto plain = parse ("--out-dir out a.wav");
    ASSERT_EQ (plain.outcome, ParsedArguments::Outcome::runBatch) << plain.error;
    EXPECT_EQ (plain.batch.inputPaths, juce::StringArray ({ "a.wav" }));
    // A jobs value of 0 stands for unset; the explicit range accepted is 1 to 256.
    EXPECT_EQ (plain.batch.jobs, 0);
    EXPECT_FALSE (plain.batch.recursive);
    EXPECT_TRUE (plain.batch.reportPath.isEmpty());
}

TEST (RenderOptions, RejectsBadArgumentsWithTheReason)
{
    struct Case { const char* commandLine; const char* message; };
    // Each message needs only to be the start of the error, so details after it, such as "(got
    // 1999.9)", may follow; the empty command line gives the first case.
    const Case cases[] = {
        { "", "missing input and output files" },
        { "in.wav", "missing output file" },
        { "in.wav out.wav extra.wav", "unexpected argument extra.wav" },
        { "in.wav out.wav --loud", "unknown option --loud" },
        { "in.wav out.wav --freq", "--freq needs a value (2000 to 12000 Hz)" },
        { "in.wav out.wav --freq 1999.9", "--freq must be from 2000 to 12000 Hz (got 1999.9)" },
        { "in.wav out.wav --freq 12001", "--freq must be from 2000 to 12000 Hz" },
        { "in.wav out.wav --freq 6k", "--freq expects a number from 2000 to 12000 Hz, not \"6k\"" },
        { "in.wav out.wav --freq nan", "--freq expects a number" },
        { "in.wav out.wav --threshold 0.5", "--threshold must be from -60 to 0 dB" },
        { "in.wav out.wav --threshold -61", "--threshold must be from -60 to 0 dB" },
        { "in.wav out.wav --range -1", "--range must be from 0 to 24 dB" },
        { "in.wav out.wav --range 25", "--range must be from 0 to 24 dB" },
        { "in.wav out.wav --block 0", "--block must be from 1 to 65536 samples" },
        { "in.wav out.wav --block 65537", "--block must be from 1 to 65536 samples" },
        { "in.wav out.wav --block 10.5", "--block expects a whole number" },
        // A value is taken as the option's value, never as a file name.
        { "in.wav --range out.wav", "--range expects a number" },
        { "in.wav out.wav --preset", "--preset needs a name (--list-presets shows them)" },
        { "in.wav out.wav --format", "--format needs float32, int24 or int16" },
        { "in.wav out.wav --format int8", "--format expects float32, int24 or int16, not \"int8\"" },
        { "--list-presets in.wav", "--list-presets takes no files (got in.wav)" },
        { "--list-presets --loud", "unknown option --loud" },
        { "--out-dir", "--out-dir needs a folder" },
        { "a.wav --out-dir out --report", "--report needs a file name" },
        { "a.wav --out-dir out --jobs 257", "--jobs must be from 1 to 256 workers" },
        { "a.wav --out-dir out --jobs 1.5", "--jobs expects a whole number" },
        { "--out-dir out --range 3", "missing input files or folders for --out-dir" },
        // The one-file form stays as it was: batch options need the batch form.
        { "in.wav out.wav --recursive", "--recursive works with --out-dir only" },
        { "in.wav out.wav --report r.csv", "--report works with --out-dir only" },
    };

    // Each bad command line must give the error outcome and a message on one line.
    for (const auto& c : cases)
    {
        const auto parsed = parse (c.commandLine);
        EXPECT_EQ (parsed.outcome, ParsedArguments::Outcome::error) << c.commandLine;
        EXPECT_TRUE (parsed.error.startsWith (c.message)) << c.commandLine << " -> " << parsed.error;
        EXPECT_FALSE (parsed.error.containsChar ('\n')) << c.commandLine;
    }
}

TEST (RenderOptions, RangesAndDefaultsAreThePluginParameters)
{
    // A real Processor is built only to read its parameter tree. Minimum and maximum are compared
    // as doubles, and the default as a float.
    dara::plugins::zodaziz::Processor processor;
    auto& tree = processor.getStateManager().getValueTreeState();
    struct Case { const NumericOption& option; const char* id; };
    const Case cases[] = {
        { frequencyOption, "freq" },
        { thresholdOption, "threshold" },
        { rangeOption, "range" },
    };
    for (const auto& c : cases)
    {
        const auto range = tree.getParameterRange (c.id);
        EXPECT_DOUBLE_EQ (c.option.minimum, range.start) << c.id;
        EXPECT_DOUBLE_EQ (c.option.maximum, range.end) << c.id;
        // getDefaultValue gives the normalised 0 to 1 value, so it is mapped back through the
        // range into Hz or dB before it is compared.
        EXPECT_FLOAT_EQ ((float) c.option.defaultValue, range.convertFrom0to1 (tree.getParameter (c.id)->getDefaultValue())) << c.id;
    }
}

namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double rate = 44100.0;

    // Every channel gets the same phase. At 12000 Hz and the fixed 44100 Hz rate, one period spans
    // about 3.7 samples.
    juce::AudioBuffer<float> sine (int channels, double frequency, float amplitude, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, amplitude * (float) std::sin (2.0 * pi * frequency * i / rate));
        return b;
    }

    // The same buffer is fed as input and as output at 0 dB gain, with 0 seconds elapsed, so the
    // before and after levels must agree and no reduction is counted.
    Report measureUnchanged (const juce::AudioBuffer<float>& signal, float split)
    {
        ReportMeter meter (rate, signal.getNumChannels(), split);
        meter.addInput (signal, signal.getNumSamples());
        meter.addOutput (signal, signal.getNumSamples(), 0.0f);
        return meter.finish (0.0);
    }
}

TEST (RenderReport, HighBandIsTheBandAboveTheSplit)
{
    // A full-scale sine has an RMS level of -3.01 dBFS; the crossover passes it to the band
    // it lies in and all but removes it from the other.
    const auto above = measureUnchanged (sine (2, 12000.0, 1.0f, 44100), 3000.0f);
    // A sine of amplitude 1 has an RMS of 1/sqrt(2), and 20 * log10 (0.7071) is -3.01 dBFS; the
    // 0.2 dB tolerance allows for what the crossover leaves.
    EXPECT_NEAR (above.highBandBeforeDbfs, -3.01, 0.2);
    EXPECT_NEAR (above.highBandAfterDbfs, above.highBandBeforeDbfs, 1e-9);

    // 300 Hz lies far below a 6000 Hz split, so almost nothing of it reaches the high band.
    const auto below = measureUnchanged (sine (1, 300.0, 1.0f, 44100), 6000.0f);
    EXPECT_LT (below.highBandBeforeDbfs, -60.0);

    juce::AudioBuffer<float> silent (2, 1000);
    silent.clear();
    const auto silence = measureUnchanged (silent, 6000.0f);
    // Silence is reported at a floor of -120 dBFS rather than minus infinity, and channel and
    // sample counts are still kept.
    EXPECT_DOUBLE_EQ (silence.highBandBeforeDbfs, -120.0);
    EXPECT_EQ (silence.channels, 2);
    EXPECT_EQ (silence.samples, 1000);
    EXPECT_TRUE (formatReport (silence, {}).contains ("silent before, silent after"));
}

TEST (RenderReport, NonNumbersCountAsSilenceAndALoweredSplitIsNamed)
{
    // Without care one NaN would make every level figure NaN from there on.
    auto signal = sine (1, 12000.0, 1.0f, 44100);
    // One NaN and one infinity in the input are counted and measured as zeros. Two zeros in 44100
    // samples barely move the RMS, so the level stays near -3.01 dBFS.
    signal.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    signal.setSample (0, 200, std::numeric_limits<float>::infinity());
    const auto report = measureUnchanged (signal, 3000.0f);
    EXPECT_NEAR (report.highBandBeforeDbfs, -3.01, 0.2);
    EXPECT_EQ (report.nonFiniteSamples, 2);
    EXPECT_TRUE (formatReport (report, {}).contains ("2 input samples (NaN or infinite), measured as silence"));

    // At 8 kHz the split cannot lie above 0.49 of the rate: the report names the one used.
    const auto lowRate = ReportMeter (8000.0, 1, 6000.0f).finish (0.0);
    EXPECT_FLOAT_EQ (lowRate.splitUsedHz, 3920.0f);
    // formatSettings adds the used split only when it differs from the one asked for. At 44100 Hz
    // the cap is 21609 Hz, so in 506 a 6000 Hz split stands alone.
    EXPECT_EQ (formatSettings ({}, lowRate.splitUsedHz, 512), "6000 Hz (3920 Hz used at this sample rate), threshold -30.0 dB, range 12.0 dB, block 512");
    EXPECT_EQ (formatSettings ({}, ReportMeter (44100.0, 1, 6000.0f).finish (0.0).splitUsedHz, 64), "6000 Hz, threshold -30.0 dB, range 12.0 dB, block 64");
}

TEST (RenderReport, CountsTimeAndDepthOfReduction)
{
    ReportMeter meter (rate, 1, 6000.0f);
    juce::AudioBuffer<float> block (1, 100);
    block.clear();

    // Block lengths and the deepest gain of each: only blocks beyond 1 dB count as reducing.
    struct Block { int samples; float gainDb; };
    // Blocks of 100, 100, 50, 100 and 50 samples make 400. Only the -1.01 and -7.5 dB blocks are
    // beyond 1 dB, since exactly -1 dB does not count, which gives 50 + 100 = 150 reducing
    // samples.
    for (const auto& b : { Block { 100, 0.0f }, Block { 100, -1.0f }, Block { 50, -1.01f }, Block { 100, -7.5f }, Block { 50, -0.2f } })
    {
        meter.addInput (block, b.samples);
        meter.addOutput (block, b.samples, b.gainDb);
    }

    // The argument to finish is the wall time in seconds. The real-time factor is the audio length
    // over it: (400 / 44100) / 0.5.
    const auto report = meter.finish (0.5);
    EXPECT_FLOAT_EQ (report.maxReductionDb, 7.5f);
    EXPECT_DOUBLE_EQ (report.shareReducingOverOneDb, 150.0 / 400.0);
    EXPECT_NEAR (report.durationSeconds(), 400.0 / rate, 1e-12);
    EXPECT_NEAR (report.realTimeFactor, 400.0 / rate / 0.5, 1e-9);
}

namespace
{
    // Builds a successful result at a 1000 Hz rate, so the sample count is seconds * 1000; for
    // example, 30 s gives 30000 samples.
    RenderResult rendered (double seconds, float maxReductionDb, double shareReducing)
    {
        RenderResult result;
        result.ok = true;
        result.report.sampleRate = 1000.0;
        result.report.samples = (juce::int64) (seconds * 1000.0);
        result.report.maxReductionDb = maxReductionDb;
        result.report.shareReducingOverOneDb = shareReducing;
        return result;
    }
}

TEST (RenderBatchReport, TotalsWeighTheShareByDurationAndCountOnlyRenderedFiles)
{
    BatchPlan plan;
    plan.outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile ("out");
    // The comma and the quotes in the second name put the CSV quoting to the test.
    for (const auto* name : { "long.wav", "short, \"quoted\".wav", "broken.wav" })
    {
        BatchItem item;
        // Inputs lie beside the output folder and outputs inside it, each pair at the same index
        // as its result.
        item.input = plan.outputFolder.getSiblingFile (name);
        item.output = plan.outputFolder.getChildFile (name);
        plan.items.push_back (item);
    }

    BatchOutcome outcome;
    // The third result is a default RenderResult given only an error, and the totals count it as
    // failed.
    outcome.results = { rendered (30.0, 0.0f, 0.1), rendered (10.0, 12.0f, 0.5), {} };
    outcome.results[2].error = "cannot read \"broken.wav\": not a WAV file";
    outcome.secondsElapsed = 2.0;
    outcome.settings.bypass = true;
    outcome.settingsText = "6000 Hz, threshold -30.0 dB, range 12.0 dB, bypass, block 512";
    outcome.results[1].report.splitUsedHz = 3920.0f;
    outcome.results[1].report.output = "16-bit WAV, dithered";

    const auto table = juce::StringArray::fromLines (formatBatchTable (plan, outcome).trimEnd());
    ASSERT_EQ (table.size(), 6);
    EXPECT_EQ (table[0], "settings: 6000 Hz, threshold -30.0 dB, range 12.0 dB, bypass, block 512");
    juce::StringArray longLine;
    // The table pads its columns with spaces, so the row is split into tokens and rejoined to
    // compare it whatever the widths.
    longLine.addTokens (table[2], " ", "");
    longLine.removeEmptyStrings();
    EXPECT_EQ (longLine.joinIntoString (" "), "long.wav 30.00 s 0.0 dB 10.0 %");
    EXPECT_TRUE (table[4].startsWith ("broken.wav ") && table[4].endsWith (" failed")) << table[4];
    // 40 s in 2 s; (30 * 10 % + 10 * 50 %) / 40 s = 20 %.
    EXPECT_EQ (table[5], "total: 2 of 3 files de-essed, 1 failed; 40.00 s of audio in 2.00 s (20x real time); "
                         "max reduction 12.0 dB, reducing > 1 dB 20.0 % of the time");

    // The settings follow the first columns, which stay where they were; each row names them.
    const auto csv = juce::StringArray::fromLines (formatBatchCsv (plan, outcome).trimEnd());
    ASSERT_EQ (csv.size(), 5);
    EXPECT_EQ (csv[0], "file,output,duration_s,max_reduction_db,reducing_over_1db_percent,status,error,"
                       "freq_hz,freq_used_hz,threshold_db,range_db,listen,bypass,written_as,note");
    // The input path is quoted, and each quote inside it is doubled.
    EXPECT_TRUE (csv[2].startsWith ("\"" + plan.items[1].input.getFullPathName().replace ("\"", "\"\"") + "\",")) << csv[2];
    // The 3920 Hz split is filled in as freq_used_hz only for this row, where splitUsedHz was set.
    // The output description is quoted because it holds a comma.
    EXPECT_TRUE (csv[2].endsWith (",10.000,12.00,50.00,ok,,6000.0,3920.0,-30.0,12.0,off,on,\"16-bit WAV, dithered\",")) << csv[2];
    // A failed row leaves its measured columns and freq_used_hz empty, but still names the
    // settings; the error's quotes are doubled inside the quoted field.
    EXPECT_TRUE (csv[3].endsWith (",,,,failed,\"cannot read \"\"broken.wav\"\": not a WAV file\",6000.0,,-30.0,12.0,off,on,,")) << csv[3];
    // The total row names the output folder as its output, and its status is failed because one
    // file failed.
    EXPECT_TRUE (csv[4].startsWith ("(total)," + plan.outputFolder.getFullPathName() + ",40.000,12.00,20.00,failed,")) << csv[4];
}

TEST (RenderBatchReport, ProgressEstimatesTheTimeLeftFromTheSpeedSoFar)
{
    BatchProgress progress;
    progress.filesTotal = 20;
    progress.audioSecondsTotal = 1000.0;
    // With nothing done yet there is no speed to go by, so "-" stands in place of an estimate.
    EXPECT_EQ (formatBatchProgress (progress), "0/20 files, -");

    progress.filesDone = 5;
    progress.audioSecondsDone = 400.0;
    progress.secondsElapsed = 8.0; // 50x real time: 600 s of audio take 12 s more
    EXPECT_EQ (formatBatchProgress (progress), "5/20 files, 50x real time, about 0:12 left");
}

// The files of a batch that go into one new folder start on several workers at once, and each
// makes the folder: the ones that find it made by another an instant earlier go on too.
TEST (RenderFolders, WorkersMakingTheSameNewFoldersTogetherAllGoOn)
{
    // A fresh folder in the temporary directory keeps rounds and runs apart; it is deleted at the
    // end.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("zodaziz-render-folders", {}, false);
    constexpr int rounds = 40, workers = 8;
    int refused = 0;
    for (int round = 0; round < rounds; ++round)
    {
        // Each round uses a new path two levels deep, so the workers race to make both the parent
        // folder and the child folder.
        const auto folder = root.getChildFile ("round-" + juce::String (round)).getChildFile ("out/inner");
        // The workers spin until every thread exists, so their makeFolder calls overlap as much as
        // possible.
        std::atomic<bool> go { false };
        std::atomic<int> made { 0 };
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back ([&]
            {
                while (! go.load())
                    std::this_thread::yield();
                if (makeFolder (folder))
                    ++made;
            });
        go = true;
        for (auto& thread : threads)
            thread.join();
        // Over 40 rounds of 8 workers, this counts each of the 320 calls that returned false.
        refused += workers - made.load();
        EXPECT_TRUE (folder.isDirectory());
    }
    EXPECT_EQ (refused, 0);

    // A folder that cannot be made is still refused.
    const auto file = root.getChildFile ("a file");
    // A regular file in the parent's place means the folder below it cannot be made, so makeFolder
    // must return false.
    ASSERT_TRUE (file.replaceWithText ("not a folder"));
    EXPECT_FALSE (makeFolder (file.getChildFile ("below")));
    EXPECT_TRUE (root.deleteRecursively());
}

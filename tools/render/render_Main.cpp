#include "render_AudioFiles.h"
#include "render_Batch.h"
#include "render_BatchReport.h"
#include "render_FileSystem.h"
#include "render_Interrupt.h"
#include "render_Options.h"
#include "render_OutputFile.h"
#include "render_Pipes.h"
#include "render_Renderer.h"

#include <dara_Platform.h>

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
    using namespace dara::plugins::zodaziz::render;

    // Short files finish before a bar could tell the engineer anything.
    constexpr double progressFromSeconds = 5.0;

    bool stderrIsTerminal()
    {
       #if JUCE_WINDOWS
        return _isatty (_fileno (stderr)) != 0;
       #else
        return isatty (fileno (stderr)) != 0;
       #endif
    }

    /** A one-line bar on the terminal, redrawn only when the percentage changes. */
    class ProgressBar
    {
    public:
        void show (double done)
        {
            const int percent = juce::roundToInt (100.0 * done);
            if (percent == shownPercent)
                return;
            shownPercent = percent;
            const int filled = percent * width / 100;
            std::fprintf (stderr, "\r[%s%s] %3d %%", juce::String::repeatedString ("#", filled).toRawUTF8(),
                          juce::String::repeatedString (".", width - filled).toRawUTF8(), percent);
            std::fflush (stderr);
        }

        void clear() const
        {
            if (shownPercent >= 0)
                std::fprintf (stderr, "\r%*s\r", width + 8, "");
        }

    private:
        static constexpr int width = 40;
        int shownPercent = -1;
    };

    bool wantsProgressBar (const Options& options)
    {
        if (! stderrIsTerminal())
            return false;
        const auto opened = openInput (workingFolder().getChildFile (options.inputPath));
        return opened.reader != nullptr
            && (double) opened.reader->lengthInSamples / opened.reader->sampleRate > progressFromSeconds;
    }

    int fail (const juce::String& message, int exitCode)
    {
        std::fprintf (stderr, "zodaziz-render: %s\n", message.toRawUTF8());
        return exitCode;
    }

    /** Windows names the application-data folder in two places: the shell, which the plug-in
        asks, and %APPDATA%, which the session log reads. They agree unless someone sets
        APPDATA, so the renderer follows it for presets too: a script (or a test) can hand it
        a folder of its own, as XDG_CONFIG_HOME does on Linux. */
    void takeApplicationDataFolderFromEnvironment()
    {
       #if JUCE_WINDOWS
        const auto folder = juce::SystemStats::getEnvironmentVariable ("APPDATA", {});
        if (juce::File::isAbsolutePath (folder))
            dara::platform::overrideUserApplicationDataFolder (folder.toStdString());
       #endif
    }

    /** Names each failed file as it fails and, on a terminal, redraws the batch's one progress
        line; an error line first wipes the progress line it would otherwise run into. */
    class BatchConsole : public BatchListener
    {
    public:
        explicit BatchConsole (bool showProgress) : progressShown (showProgress) {}

        void fileFinished (const BatchItem& item, const RenderResult& result) override
        {
            if (result.stopped || (result.ok && noteFor (result.report).isEmpty()))
                return;
            clear();
            if (result.ok)
                std::fprintf (stderr, "zodaziz-render: note: %s: %s\n", item.input.getFullPathName().quoted().toRawUTF8(),
                              noteFor (result.report).toRawUTF8());
            else
                std::fprintf (stderr, "zodaziz-render: %s\n", result.error.toRawUTF8());
        }

        void progressChanged (const BatchProgress& progress) override
        {
            if (! progressShown)
                return;
            const auto line = formatBatchProgress (progress);
            std::fprintf (stderr, "\r%s%*s", line.toRawUTF8(), juce::jmax (0, shownWidth - line.length()), "");
            std::fflush (stderr);
            shownWidth = line.length();
        }

        void clear()
        {
            if (shownWidth > 0)
                std::fprintf (stderr, "\r%*s\r", shownWidth, "");
            shownWidth = 0;
        }

    private:
        bool progressShown;
        int shownWidth = 0;
    };

    /** Written beside its place, proven and renamed, like the audio files: a report that
        cannot be finished leaves the previous one as it was. */
    juce::String writeReport (const juce::File& destination, const juce::String& csv)
    {
        const auto text = csv.toStdString();
        if (const auto error = writeFileSafely (destination, juce::MemoryBlock (text.data(), text.size())); error.isNotEmpty())
            return error.replace ("cannot write ", "cannot write the report ");
        return {};
    }

    bool anyFailed (const BatchOutcome& outcome)
    {
        return std::any_of (outcome.results.begin(), outcome.results.end(), [] (const RenderResult& r) { return ! r.ok; });
    }

    int runBatchCommand (const Options& settings, const BatchOptions& batch)
    {
        if (const auto error = presetError (settings); error.isNotEmpty())
            return fail (error, 2);
        const auto plan = planBatch (batch, settings.analyze);
        if (plan.refusal.isNotEmpty())
            return fail (plan.refusal + "; nothing written", 2);
        if (! plan.analyzeOnly && ! plan.outputFolder.createDirectory())
            return fail ("cannot make the folder " + plan.outputFolder.getFullPathName().quoted(), 1);

        const auto& interrupted = catchInterrupts();
        BatchConsole console (stderrIsTerminal());
        const auto jobs = batch.jobs > 0 ? batch.jobs : juce::SystemStats::getNumCpus();
        const auto outcome = runBatch (plan, settings, jobs, interrupted, console);
        console.clear();

        std::fputs (formatBatchTable (plan, outcome).toRawUTF8(), stdout);
        std::fflush (stdout);
        auto exitCode = anyFailed (outcome) ? 1 : 0;
        if (plan.reportFile != juce::File())
            if (const auto error = writeReport (plan.reportFile, formatBatchCsv (plan, outcome)); error.isNotEmpty())
                exitCode = fail (error, 1);

        if (interrupted.load())
            return fail ("interrupted; only finished files were kept", interruptedExitCode());
        return exitCode;
    }

    /** One file: OPTIONS say what is rendered, SHOWN how the files are named to the user;
        with PIPES, the result goes on to standard output and the report to standard error. */
    int renderOne (const Options& options, const Options& shown, const PipeEnds* pipes, bool toPipe)
    {
        ProgressBar bar;
        ProgressCallback progress;
        if (wantsProgressBar (options))
            progress = [&bar] (juce::int64 done, juce::int64 total) { bar.show ((double) done / (double) total); };

        const auto& interrupted = catchInterrupts();
        const auto result = renderFile (options, progress, &interrupted);
        bar.clear();
        const auto named = [&] (juce::String text)
        {
            return pipes == nullptr ? text : text.replace (pipes->input().getFullPathName(), "standard input")
                                                 .replace (pipes->output().getFullPathName(), "standard output");
        };
        if (result.stopped)
            return fail ("interrupted; " + shown.outputPath.quoted() + " was left as it was", interruptedExitCode());
        if (! result.ok)
            return fail (named (result.error), result.badArguments ? 2 : 1);
        if (toPipe)
            if (const auto error = pipes->giveStandardOutput(); error.isNotEmpty())
                return fail (error, 1);

        std::fputs (formatReport (result.report, shown).toRawUTF8(), toPipe ? stderr : stdout);
        return 0;
    }

    /** "-" as IN reads a WAV stream from standard input, as OUT writes one to standard
        output; the report then goes to standard error, so that nothing but the audio is on
        standard output. */
    int runOneFile (const Options& given)
    {
        const bool fromPipe = PipeEnds::isStandardStream (given.inputPath);
        const bool toPipe = ! given.analyze && PipeEnds::isStandardStream (given.outputPath);
        if (! fromPipe && ! toPipe)
            return renderOne (given, given, nullptr, false);
        if (const auto refusal = PipeEnds::refusal (fromPipe, toPipe); refusal.isNotEmpty())
            return fail (refusal, 2);

        const auto& interrupted = catchInterrupts();
        PipeEnds pipes;
        auto options = given;
        auto shown = given;
        if (fromPipe)
        {
            if (const auto error = pipes.takeStandardInput(); error.isNotEmpty())
                return interrupted.load() ? fail ("interrupted while standard input was read", interruptedExitCode()) : fail (error, 1);
            options.inputPath = pipes.input().getFullPathName();
            shown.inputPath = "(standard input)";
        }
        if (toPipe)
        {
            options.outputPath = pipes.output().getFullPathName();
            shown.outputPath = "(standard output)";
        }
        return renderOne (options, shown, &pipes, toPipe);
    }

    int run (const juce::StringArray& arguments)
    {
        const auto parsed = parseArguments (arguments);
        if (parsed.outcome == ParsedArguments::Outcome::showHelp)
        {
            std::fputs (usageText().toRawUTF8(), stdout);
            return 0;
        }
        if (parsed.outcome == ParsedArguments::Outcome::showVersion)
        {
            std::fputs (versionText().toRawUTF8(), stdout);
            return 0;
        }
        if (parsed.outcome == ParsedArguments::Outcome::error)
            return fail (parsed.error + " (see --help)", 2);

        takeApplicationDataFolderFromEnvironment();
        if (parsed.outcome == ParsedArguments::Outcome::listPresets)
        {
            std::fputs (presetList().toRawUTF8(), stdout);
            return 0;
        }

        if (parsed.outcome == ParsedArguments::Outcome::runBatch)
            return runBatchCommand (parsed.options, parsed.batch);
        // One folder to analyze stands for the files in it, as in a batch.
        if (parsed.options.analyze && workingFolder().getChildFile (parsed.options.inputPath).isDirectory())
        {
            auto batch = parsed.batch;
            batch.inputPaths.add (parsed.options.inputPath);
            return runBatchCommand (parsed.options, batch);
        }

        return runOneFile (parsed.options);
    }
}

int main (int argc, char** argv)
{
    // The processor's parameter tree expects JUCE's message system, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;
   #if JUCE_WINDOWS
    // argv is in the ANSI code page there; the wide command line keeps every file name intact.
    juce::ignoreUnused (argc, argv);
    arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
   #else
    for (int i = 1; i < argc; ++i)
    {
        // A name that is not UTF-8 cannot be shown or opened under any name the program
        // could hold: say so, rather than fail later on a garbled name for another reason.
        if (! juce::CharPointer_UTF8::isValidString (argv[i], (int) std::strlen (argv[i])))
            return fail ("the argument \"" + escapedName (argv[i]) + "\" is not valid UTF-8; rename the file (the renderer takes UTF-8 names)", 2);
        arguments.add (juce::String::fromUTF8 (argv[i]));
    }
   #endif
    return run (arguments);
}

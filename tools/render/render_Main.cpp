#include "render_AudioFiles.h"
#include "render_Options.h"
#include "render_Renderer.h"

#include <dara_Platform.h>

#include <juce_events/juce_events.h>

#include <cstdio>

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
        juce::AudioFormatManager formats;
        registerInputFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (
            juce::File::getCurrentWorkingDirectory().getChildFile (options.inputPath)));
        return reader != nullptr && reader->sampleRate > 0.0
            && (double) reader->lengthInSamples / reader->sampleRate > progressFromSeconds;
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

    int run (const juce::StringArray& arguments)
    {
        const auto parsed = parseArguments (arguments);
        if (parsed.outcome == ParsedArguments::Outcome::showHelp)
        {
            std::fputs (usageText().toRawUTF8(), stdout);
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

        ProgressBar bar;
        ProgressCallback progress;
        if (wantsProgressBar (parsed.options))
            progress = [&bar] (double done) { bar.show (done); };

        const auto result = renderFile (parsed.options, progress);
        bar.clear();
        if (! result.ok)
            return fail (result.error, result.badArguments ? 2 : 1);

        std::fputs (formatReport (result.report, parsed.options).toRawUTF8(), stdout);
        return 0;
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
        arguments.add (juce::String::fromUTF8 (argv[i]));
   #endif
    return run (arguments);
}

/*
 * Turns the command line into a ParsedArguments. An ArgumentReader walks the arguments once: flags
 * fill the render options or the batch settings, and a flag that takes a value consumes the next
 * argument through the shared index. Everything else is collected as positional, and takePaths
 * then assigns it by mode (list presets, analyze, batch or one file). The first error stops the
 * walk, and the outcome is worked out from the error, the list-presets flag and whether a batch
 * was asked for. The usage text builds its ranges and defaults from the same NumericOption values
 * that readValue checks.
 */
#include "render_Options.h"

#include "render_OutputFile.h"

#include <dara_Identity.h>

#include <cmath>
#include <cstdlib>

namespace dara::plugins::zodaziz::render
{

namespace
{
    // Whole values print with no decimals and others with one decimal place, so 6000.0 gives
    // "6000" and 2.5 gives "2.5".
    juce::String numberText (double value)
    {
        return juce::String (value, std::floor (value) == value ? 0 : 1);
    }

    // For example, a minimum of 1, a maximum of 16 and the unit "ms" give "1 to 16 ms".
    juce::String rangeText (const NumericOption& option)
    {
        return numberText (option.minimum) + " to " + numberText (option.maximum) + " " + option.unit;
    }

    /** The whole text must be a finite number: "6k" or "12x" are typing errors, not 6 or 12. */
    bool readNumber (const juce::String& text, double& value)
    {
        // Trimming lets " 6000 " through, while strtod must still consume every remaining byte, so
        // "6k" stops at 'k' and is refused.
        const auto utf8 = text.trim().toStdString();
        // Without this check an empty text would pass: strtod leaves end at the start, which
        // equals c_str() + size() when the size is 0.
        if (utf8.empty())
            return false;
        char* end = nullptr;
        value = std::strtod (utf8.c_str(), &end);
        // strtod accepts "inf" and "nan", and isfinite refuses them.
        return end == utf8.c_str() + utf8.size() && std::isfinite (value);
    }

    // Holds a reference to the caller's arguments, so it must not outlive them. parseArguments
    // uses a fresh reader per call, so no state carries over between calls.
    class ArgumentReader
    {
    public:
        explicit ArgumentReader (const juce::StringArray& argumentsToRead) : arguments (argumentsToRead) {}

        ParsedArguments read()
        {
            juce::StringArray positional;
            bool optionsEnded = false;

            // Also stops at the first error. Readers that take a value advance the index
            // themselves, so the loop's own ++index then moves past that value.
            for (index = 0; index < arguments.size() && result.error.isEmpty(); ++index)
            {
                const auto& argument = arguments[index];
                // A lone "-" names a standard stream, so it is positional. After "--" every
                // argument is positional, even one that begins with "-".
                if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
                    positional.add (argument);
                else if (argument == "--")
                    optionsEnded = true;
                else if (argument == "--help" || argument == "-h")
                    return only (ParsedArguments::Outcome::showHelp);
                else if (argument == "--version")
                    return only (ParsedArguments::Outcome::showVersion);
                else
                    readOption (argument);
            }

            // Paths are only checked when every flag was read without error.
            if (result.error.isEmpty())
                takePaths (positional);
            result.outcome = outcome();
            return result;
        }

    private:
        ParsedArguments::Outcome outcome() const
        {
            if (result.error.isNotEmpty())
                return ParsedArguments::Outcome::error;
            if (listPresets)
                return ParsedArguments::Outcome::listPresets;
            // A batch is either --out-dir or analyze with several inputs, because
            // takeInputsToAnalyze fills inputPaths in that case.
            return isBatch() || ! result.batch.inputPaths.isEmpty() ? ParsedArguments::Outcome::runBatch : ParsedArguments::Outcome::run;
        }

        bool isBatch() const { return result.batch.outputFolder.isNotEmpty(); }

        /** The options that only a batch has, named for the error when they come without one. */
        juce::String batchOnlyOptionGiven() const
        {
            const auto& b = result.batch;
            // Only the first batch-only option found, in this order, is named in the error.
            if (b.jobs != 0)
                return jobsOption.flag;
            if (b.recursive)
                return "--recursive";
            if (b.reportPath.isNotEmpty())
                return "--report";
            if (b.plotFolder.isNotEmpty())
                return "--plot-dir";
            return {};
        }

        /** --help and --version answer alone, whatever else the line holds. */
        static ParsedArguments only (ParsedArguments::Outcome outcome)
        {
            ParsedArguments answer;
            answer.outcome = outcome;
            return answer;
        }

        // Flags must match exactly. A flag given twice keeps its last value, and one found in none
        // of these branches is an error.
        void readOption (const juce::String& flag)
        {
            auto& o = result.options;
            if (flag == "--listen")
                o.listen = readSwitch();
            else if (flag == "--bypass")
                o.bypass = readSwitch();
            else if (flag == "--format")
                readFormat();
            else if (flag == "--list-presets")
                listPresets = true;
            else if (flag == "--preset")
                readPresetName();
            else if (flag == "--out-dir")
                result.batch.outputFolder = readText (flag, "a folder");
            else if (flag == "--report")
                result.batch.reportPath = readText (flag, "a file name");
            else if (flag == "--plot")
            {
                // The .png check runs only if a name was read, so a missing name reports "needs"
                // rather than a format error.
                result.options.plotPath = readText (flag, "a file name (.png)");
                if (result.error.isEmpty() && ! result.options.plotPath.endsWithIgnoreCase (".png"))
                    result.error = "--plot writes PNG: name the file .png (got " + result.options.plotPath + ")";
            }
            else if (flag == "--plot-dir")
                result.batch.plotFolder = readText (flag, "a folder");
            else if (flag == plotScaleOption.flag)
                result.options.plotScale = (int) readValue (plotScaleOption, true);
            else if (flag == "--analyze")
                result.options.analyze = true;
            else if (flag == "--recursive")
                result.batch.recursive = true;
            else if (flag == jobsOption.flag)
                result.batch.jobs = (int) readValue (jobsOption, true);
            else if (flag == frequencyOption.flag)
                o.frequencyHz = (float) readValue (frequencyOption);
            else if (flag == thresholdOption.flag)
                o.thresholdDb = (float) readValue (thresholdOption);
            else if (flag == rangeOption.flag)
                o.rangeDb = (float) readValue (rangeOption);
            else if (flag == blockOption.flag)
                o.blockSize = (int) readValue (blockOption, true);
            else
                result.error = "unknown option " + flag;
        }

        /** "--listen" alone switches on; "on" or "off" right after it says which, so a preset's
            switch can be turned off. */
        bool readSwitch()
        {
            // Peeks at the next argument and consumes it only when it is exactly "on" or "off". In
            // "--listen in.wav", in.wav stays positional and the switch turns on.
            const auto next = index + 1 < arguments.size() ? arguments[index + 1] : juce::String();
            if (next != "on" && next != "off")
                return true;
            ++index;
            return next == "on";
        }

        void readFormat()
        {
            // If readText failed, name is empty and its error is kept, because the last branch
            // overwrites nothing.
            const auto name = readText ("--format", "float32, int24 or int16");
            if (name == "float32")
                result.options.format = SampleFormat { 32, true };
            else if (name == "int24")
                result.options.format = SampleFormat { 24, false };
            else if (name == "int16")
                result.options.format = SampleFormat { 16, false };
            else if (result.error.isEmpty())
                result.error = "--format expects float32, int24 or int16, not \"" + name + "\"";
        }

        /** Whether a preset of that name exists is known only once the processor is built. */
        void readPresetName()
        {
            // An empty next argument counts as missing. Any other next argument becomes the name,
            // even one beginning with "-".
            if (index + 1 >= arguments.size() || arguments[index + 1].isEmpty())
                result.error = "--preset needs a name (--list-presets shows them)";
            else
                result.options.presetName = arguments[++index];
        }

        juce::String readText (const juce::String& flag, const char* what)
        {
            if (index + 1 >= arguments.size() || arguments[index + 1].isEmpty())
            {
                result.error = flag + " needs " + what;
                return {};
            }
            return arguments[++index];
        }

        /** On error the option's default comes back; the error stops the run anyway. */
        double readValue (const NumericOption& option, bool wholeNumber = false)
        {
            // Returned on each error. The caller still stores it, but the run stops because of the
            // error.
            const auto current = option.defaultValue;
            // Unlike readText, an empty argument is not treated as missing here: it fails as a
            // number and is quoted as "".
            if (index + 1 >= arguments.size())
            {
                result.error = juce::String (option.flag) + " needs a value (" + rangeText (option) + ")";
                return current;
            }

            const auto& text = arguments[++index];
            double value = 0.0;
            // The whole-number check accepts "4.0" as 4 and refuses "4.5".
            if (! readNumber (text, value) || (wholeNumber && std::floor (value) != value))
            {
                result.error = juce::String (option.flag) + " expects " + (wholeNumber ? "a whole number" : "a number")
                             + " from " + rangeText (option) + ", not \"" + text + "\"";
                return current;
            }
            // Both ends of the range are allowed.
            if (value < option.minimum || value > option.maximum)
            {
                result.error = juce::String (option.flag) + " must be from " + rangeText (option) + " (got " + text.trim() + ")";
                return current;
            }
            return value;
        }

        // The order of checks decides which error is shown. For example, "a.wav b.wav c.wav" with
        // no mode flags reaches the last branches and is refused at c.wav.
        void takePaths (const juce::StringArray& positional)
        {
            if (listPresets)
            {
                if (! positional.isEmpty())
                    result.error = "--list-presets takes no files (got " + positional[0] + ")";
                return;
            }

            // A single plot file cannot serve several inputs, whether they come from --out-dir or
            // from analyzing more than one file.
            if (result.options.plotPath.isNotEmpty() && (isBatch() || (result.options.analyze && positional.size() > 1)))
            {
                result.error = "--plot draws one file; for several, give --plot-dir DIR";
                return;
            }
            if (result.options.analyze)
                return takeInputsToAnalyze (positional);
            if (isBatch())
                return takeBatchInputs (positional);
            // When there is no --out-dir and no analyze, options such as --jobs or --report are
            // refused before any path count is checked.
            if (const auto flag = batchOnlyOptionGiven(); flag.isNotEmpty())
                result.error = flag + " works with --out-dir only";
            else if (positional.size() < 2)
                result.error = positional.isEmpty() ? "missing input and output files" : "missing output file";
            else if (positional.size() > 2)
                result.error = "unexpected argument " + positional[2] + " (give one input and one output file)";
            else
            {
                result.options.inputPath = positional[0];
                result.options.outputPath = positional[1];
            }
        }

        /** Nothing is written, so every file named is an input: one alone is reported as a
            render is, several (or a batch's options) as a batch. */
        void takeInputsToAnalyze (const juce::StringArray& positional)
        {
            // With one path and no batch-only option, the path is a single input. With --report or
            // --recursive, even one path goes to inputPaths and so runs as a batch.
            if (isBatch())
                result.error = "--analyze writes no audio: leave out --out-dir";
            else if (positional.isEmpty())
                result.error = "missing input files or folders to analyze";
            else if (positional.size() == 1 && batchOnlyOptionGiven().isEmpty())
                result.options.inputPath = positional[0];
            else if (positional.contains ("-"))
                result.error = "\"-\" (standard input) can be analyzed alone only";
            else
                result.batch.inputPaths = positional;
        }

        void takeBatchInputs (const juce::StringArray& positional)
        {
            // Standard streams work with one file only, so "-" anywhere here is refused, whatever
            // the other paths are.
            if (positional.contains ("-"))
                result.error = "\"-\" (standard input or output) works with one file only, not with --out-dir";
            else if (positional.isEmpty())
                result.error = "missing input files or folders for --out-dir";
            else
                result.batch.inputPaths = positional;
        }

        const juce::StringArray& arguments;
        // The read cursor shared by read() and the value readers. It stays a member so that
        // readSwitch, readText and readValue can consume the argument after the flag.
        int index = 0;
        // Kept outside result because takePaths and outcome() both need it, and ParsedArguments
        // has no field for it.
        bool listPresets = false;
        // Fills up as flags are read. Once the error is set, the walk and the path checks stop.
        ParsedArguments result;
    };
}

ParsedArguments parseArguments (const juce::StringArray& arguments)
{
    return ArgumentReader (arguments).read();
}

juce::String usageText()
{
    // Ranges and defaults are built from the NumericOption values, so the help text follows any
    // change to a limit or default.
    return "usage: zodaziz-render IN OUT [--preset NAME] [--freq HZ] [--threshold DB] [--range DB] [--listen [on|off]]\n"
           "                      [--bypass [on|off]] [--format float32|int24|int16] [--block N]\n"
           "       zodaziz-render IN... --out-dir DIR [--jobs N] [--recursive] [--report FILE.csv] [settings as above]\n"
           "       zodaziz-render IN... --analyze [--report FILE.csv] [settings as above]\n"
           "       zodaziz-render --list-presets | --help | --version\n"
           "\n"
           "De-esses IN (WAV or AIFF, FLAC where available; mono or stereo) with the "
           + juce::String (dara::identity::productName) + " processor\n"
           "and writes OUT (" + writableExtensionsText() + ", by its name) at the input's sample rate, channel count\n"
           "and sample format; integer formats are dithered. With --out-dir every IN (a folder: the\n"
           "audio files in it) goes to DIR under its own name with .wav, several files at a time.\n"
           "\n"
           "  --preset NAME      start from this factory or user preset instead of the defaults;\n"
           "                     --freq, --threshold, --range, --listen and --bypass given as well\n"
           "                     override the preset's values\n"
           "  --list-presets     print the factory presets, then your own marked (user), and stop\n"
           "  --freq HZ          split frequency, " + rangeText (frequencyOption) + " (default " + numberText (frequencyOption.defaultValue) + ")\n"
           "  --threshold DB     high-band level where reduction starts, " + rangeText (thresholdOption) + " (default " + numberText (thresholdOption.defaultValue) + ")\n"
           "  --range DB         largest reduction, " + rangeText (rangeOption) + " (default " + numberText (rangeOption.defaultValue) + ")\n"
           "  --listen [on|off]  write the reduced high band alone (off: not, whatever the preset says)\n"
           "  --bypass [on|off]  write the input unprocessed (off: process, whatever the preset says)\n"
           "  --format F         float32, int24 or int16 (default: the input's; 8-bit input gets int16)\n"
           "  --block N          samples handed to the processor at a time, " + rangeText (blockOption) + " (default " + numberText (blockOption.defaultValue) + ")\n"
           "  --out-dir DIR      de-ess every IN into the folder DIR (made if missing)\n"
           "  --jobs N           files rendered at once, " + rangeText (jobsOption) + " (default and most: one per core)\n"
           "  --recursive        take the audio files in the folders inside folder inputs as well,\n"
           "                     each written to the same subfolder of DIR\n"
           "  --report FILE      also write the batch's table of results as CSV\n"
           "  --plot FILE.png    also draw the render: the high band before, the threshold and the\n"
           "                     reduction across the whole file\n"
           "  --plot-dir DIR     with --out-dir or several files to --analyze: one picture per file,\n"
           "                     at the same relative path below DIR\n"
           "  --plot-scale N     " + rangeText (plotScaleOption) + " pixels a point (the picture is 1600 by 500 points)\n"
           "  --analyze          render nothing and write nothing but the report: measure what the\n"
           "                     settings would do to every IN (several INs as a batch)\n"
           "  --help             print this and stop\n"
           "  --version          print the program's version and stop\n";
}

juce::String versionText()
{
    return "zodaziz-render (" + juce::String (dara::identity::productName) + ") " + dara::identity::version + "\n"
         + dara::identity::copyright + "\n"
           "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace dara::plugins::zodaziz::render

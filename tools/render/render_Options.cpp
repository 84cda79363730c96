#include "render_Options.h"

#include <cmath>
#include <cstdlib>

namespace dara::plugins::zodaziz::render
{

namespace
{
    juce::String formatLimit (double value)
    {
        return juce::String (value, std::floor (value) == value ? 0 : 1);
    }

    juce::String rangeText (const NumericOption& option)
    {
        return formatLimit (option.minimum) + " to " + formatLimit (option.maximum) + " " + option.unit;
    }

    /** The whole text must be a finite number: "6k" or "12x" are typing errors, not 6 or 12. */
    bool readNumber (const juce::String& text, double& value)
    {
        const auto utf8 = text.trim().toStdString();
        if (utf8.empty())
            return false;
        char* end = nullptr;
        value = std::strtod (utf8.c_str(), &end);
        return end == utf8.c_str() + utf8.size() && std::isfinite (value);
    }

    class ArgumentReader
    {
    public:
        explicit ArgumentReader (const juce::StringArray& argumentsToRead) : arguments (argumentsToRead) {}

        ParsedArguments read()
        {
            juce::StringArray positional;
            bool optionsEnded = false;

            for (index = 0; index < arguments.size() && result.error.isEmpty(); ++index)
            {
                const auto& argument = arguments[index];
                if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
                    positional.add (argument);
                else if (argument == "--")
                    optionsEnded = true;
                else if (argument == "--help" || argument == "-h")
                    return helpRequested();
                else
                    readOption (argument);
            }

            if (result.error.isEmpty())
                takePaths (positional);
            result.outcome = result.error.isEmpty() ? ParsedArguments::Outcome::run : ParsedArguments::Outcome::error;
            return result;
        }

    private:
        ParsedArguments helpRequested()
        {
            ParsedArguments help;
            help.outcome = ParsedArguments::Outcome::showHelp;
            return help;
        }

        void readOption (const juce::String& flag)
        {
            auto& o = result.options;
            if (flag == "--listen")
                o.listen = true;
            else if (flag == "--bypass")
                o.bypass = true;
            else if (flag == frequencyOption.flag)
                o.frequencyHz = (float) readValue (frequencyOption, o.frequencyHz);
            else if (flag == thresholdOption.flag)
                o.thresholdDb = (float) readValue (thresholdOption, o.thresholdDb);
            else if (flag == rangeOption.flag)
                o.rangeDb = (float) readValue (rangeOption, o.rangeDb);
            else if (flag == blockOption.flag)
                o.blockSize = (int) readValue (blockOption, o.blockSize, true);
            else
                result.error = "unknown option " + flag;
        }

        double readValue (const NumericOption& option, double current, bool wholeNumber = false)
        {
            if (index + 1 >= arguments.size())
            {
                result.error = juce::String (option.flag) + " needs a value (" + rangeText (option) + ")";
                return current;
            }

            const auto& text = arguments[++index];
            double value = 0.0;
            if (! readNumber (text, value) || (wholeNumber && std::floor (value) != value))
            {
                result.error = juce::String (option.flag) + " expects " + (wholeNumber ? "a whole number" : "a number")
                             + " from " + rangeText (option) + ", not \"" + text + "\"";
                return current;
            }
            if (value < option.minimum || value > option.maximum)
            {
                result.error = juce::String (option.flag) + " must be from " + rangeText (option) + " (got " + text.trim() + ")";
                return current;
            }
            return value;
        }

        void takePaths (const juce::StringArray& positional)
        {
            if (positional.size() < 2)
                result.error = positional.isEmpty() ? "missing input and output files" : "missing output file";
            else if (positional.size() > 2)
                result.error = "unexpected argument " + positional[2] + " (give one input and one output file)";
            else
            {
                result.options.inputPath = positional[0];
                result.options.outputPath = positional[1];
            }
        }

        const juce::StringArray& arguments;
        int index = 0;
        ParsedArguments result;
    };
}

ParsedArguments parseArguments (const juce::StringArray& arguments)
{
    return ArgumentReader (arguments).read();
}

juce::String usageText()
{
    return "usage: zodaziz-render IN OUT [--freq HZ] [--threshold DB] [--range DB] [--listen] [--bypass] [--block N]\n"
           "\n"
           "De-esses IN (WAV or AIFF, FLAC where available; mono or stereo) with the Zodaziz processor\n"
           "and writes OUT as a 32-bit float WAV at the input's sample rate and channel count.\n"
           "\n"
           "  --freq HZ        split frequency, " + rangeText (frequencyOption) + " (default 6000)\n"
           "  --threshold DB   high-band level where reduction starts, " + rangeText (thresholdOption) + " (default -30)\n"
           "  --range DB       largest reduction, " + rangeText (rangeOption) + " (default 12)\n"
           "  --listen         write the reduced high band alone\n"
           "  --bypass         write the input unprocessed\n"
           "  --block N        samples handed to the processor at a time, " + rangeText (blockOption) + " (default 512)\n";
}

} // namespace dara::plugins::zodaziz::render

#pragma once

#include <juce_core/juce_core.h>

namespace dara::plugins::zodaziz::render
{

/** What one run of the renderer is asked to do. The defaults are the plug-in's own. */
struct Options
{
    juce::String inputPath;
    juce::String outputPath;
    float frequencyHz = 6000.0f;
    float thresholdDb = -30.0f;
    float rangeDb = 12.0f;
    bool listen = false;
    bool bypass = false;
    int blockSize = 512;
};

/** A numeric option and the values it accepts. The ranges mirror the plug-in's parameters;
    a unit test holds them to it. */
struct NumericOption
{
    const char* flag;
    double minimum, maximum;
    const char* unit;
};

inline constexpr NumericOption frequencyOption { "--freq", 2000.0, 12000.0, "Hz" };
inline constexpr NumericOption thresholdOption { "--threshold", -60.0, 0.0, "dB" };
inline constexpr NumericOption rangeOption { "--range", 0.0, 24.0, "dB" };
inline constexpr NumericOption blockOption { "--block", 1.0, 65536.0, "samples" };

struct ParsedArguments
{
    enum class Outcome { run, showHelp, error };

    Outcome outcome = Outcome::error;
    Options options;
    juce::String error; // one line, set when outcome is error
};

/** Reads the command line (without the program name). Never throws. */
ParsedArguments parseArguments (const juce::StringArray& arguments);

juce::String usageText();

} // namespace dara::plugins::zodaziz::render

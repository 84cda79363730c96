#pragma once

#include "render_AudioFiles.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace dara::plugins::zodaziz::render
{

/** What one run of the renderer is asked to do. Controls left unset keep the preset's value,
    or the plug-in's default without a preset. */
struct Options
{
    juce::String inputPath;
    juce::String outputPath;
    juce::String presetName; // empty: no preset
    std::optional<float> frequencyHz;
    std::optional<float> thresholdDb;
    std::optional<float> rangeDb;
    std::optional<bool> listen;
    std::optional<bool> bypass;
    std::optional<SampleFormat> format; // unset: the input's own, as far as the output holds it
    int blockSize = 512;
    bool analyze = false; // render nothing: only measure and report
    juce::String plotPath;  // the picture of the render, PNG; empty: none
    int plotScale = 1;      // pixels a point: 1 or 2
};

/** The batch form: every input, or every audio file in an input folder, de-essed with the
    same Options into one folder, each under its own base name with ".wav" (with --recursive,
    in the subfolder it came from). */
struct BatchOptions
{
    juce::StringArray inputPaths; // files and folders, as given
    juce::String outputFolder;
    juce::String reportPath; // empty: no CSV report
    int jobs = 0;            // 0: one per core
    bool recursive = false;  // folders: also the folders inside them
    juce::String plotFolder; // one picture per output, same relative path; empty: none
};

/** A numeric option and the values it accepts. Ranges and defaults mirror the plug-in's
    parameters; a unit test holds them to it. */
struct NumericOption
{
    const char* flag;
    double minimum, maximum, defaultValue;
    const char* unit;
};

inline constexpr NumericOption frequencyOption { "--freq", 2000.0, 12000.0, 6000.0, "Hz" };
inline constexpr NumericOption thresholdOption { "--threshold", -60.0, 0.0, -30.0, "dB" };
inline constexpr NumericOption rangeOption { "--range", 0.0, 24.0, 12.0, "dB" };
inline constexpr NumericOption blockOption { "--block", 1.0, 65536.0, 512.0, "samples" };
inline constexpr NumericOption jobsOption { "--jobs", 1.0, 256.0, 0.0, "workers" };
inline constexpr NumericOption plotScaleOption { "--plot-scale", 1.0, 2.0, 1.0, "pixels a point" };

struct ParsedArguments
{
    enum class Outcome { run, runBatch, listPresets, showHelp, showVersion, error };

    Outcome outcome = Outcome::error;
    Options options; // for a batch, everything but the paths
    BatchOptions batch;
    juce::String error; // one line, set when outcome is error
};

/** Reads the command line (without the program name). Never throws. */
ParsedArguments parseArguments (const juce::StringArray& arguments);

juce::String usageText();

/** The --version text: the program, the product and its version on the first line, as
    command-line users and man page tools expect, then the copyright and licence. */
juce::String versionText();

} // namespace dara::plugins::zodaziz::render

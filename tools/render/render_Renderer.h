#pragma once

#include "render_Options.h"
#include "render_Report.h"

#include <atomic>
#include <functional>

namespace dara::plugins::zodaziz::render
{

struct RenderResult
{
    bool ok = false;
    juce::String error; // one line when not ok
    bool badArguments = false; // refused before any work: the command line (an unknown preset, an
                               // output format the name cannot hold) or what OUT names (a folder, a device)
    bool stopped = false;      // a stop was requested before the render finished
    Report report;
};

/** Called after every block with the input's samples (per channel) done so far and in all. */
using ProgressCallback = std::function<void (juce::int64 done, juce::int64 total)>;

/** Runs the de-esser over IN and writes OUT as the options say: every sample frame IN holds,
    no more (a header whose length disagrees with the file is corrected from the file, and the
    report says so), with every piece of metadata the output's container can hold. OUT is
    replaced only by a file read back and found to hold exactly what was written, and only
    while IN is still the file that was read, unchanged. Damaged input fails the render.
    Never throws; on failure OUT is left as it was. Relative paths are taken from the current working folder. Once
    stopRequested turns true the render ends after the current block, as a failure. Each call
    builds its own processor, so renders may run on several threads at once. */
RenderResult renderFile (const Options& options, const ProgressCallback& progress = {},
                         const std::atomic<bool>* stopRequested = nullptr);

/** For tests: called once the output is proven, just before the input is checked a last time
    and the output put in place. */
using BeforeReplaceHook = std::function<void()>;
RenderResult renderFile (const Options& options, const ProgressCallback& progress,
                         const std::atomic<bool>* stopRequested, const BeforeReplaceHook& beforeReplace);

/** The controls a render with these options uses: the preset's, with the options' overrides. */
Settings settingsFor (const Options& options);

/** Empty when the options' preset exists (or none is named), otherwise the one-line error. */
juce::String presetError (const Options& options);

/** The factory presets in table order, then the user's presets marked "(user)", one a line; a
    user preset that cannot be loaded by the name shown says why. */
juce::String presetList();

} // namespace dara::plugins::zodaziz::render

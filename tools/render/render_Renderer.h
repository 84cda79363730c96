#pragma once

#include "render_Options.h"
#include "render_Report.h"

#include <functional>

namespace dara::plugins::zodaziz::render
{

struct RenderResult
{
    bool ok = false;
    juce::String error; // one line when not ok
    bool badArguments = false; // the error lies in the command line (an unknown preset), not in a file
    Report report;
};

/** Called now and then with the share of the input done so far (0 to 1). */
using ProgressCallback = std::function<void (double)>;

/** Runs the de-esser over IN and writes OUT as the options say. Never throws; on failure OUT
    is left as it was. Relative paths are taken from the current working folder. */
RenderResult renderFile (const Options& options, const ProgressCallback& progress = {});

/** The factory presets in table order, then the user's presets marked "(user)", one a line. */
juce::String presetList();

} // namespace dara::plugins::zodaziz::render

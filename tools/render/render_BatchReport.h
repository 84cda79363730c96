#pragma once

#include "render_Batch.h"

namespace dara::plugins::zodaziz::render
{

/** The end of a batch as a table: a header, one line per file in the plan's order (name,
    duration, max reduction, share of the time reducing by more than 1 dB, or why it has
    none) and a total line. */
juce::String formatBatchTable (const BatchPlan& plan, const BatchOutcome& outcome);

/** The same table as CSV, for a spreadsheet: one row per file and a last row "(total)",
    with the failure's reason in a column of its own. */
juce::String formatBatchCsv (const BatchPlan& plan, const BatchOutcome& outcome);

/** The batch's one progress line: files done, speed and an estimate of the time left. */
juce::String formatBatchProgress (const BatchProgress& progress);

/** What a finished file's report notes beyond its figures, one line: the header correction,
    clipping the user accepted and metadata the output could not carry; empty when nothing. */
juce::String noteFor (const Report& report);

} // namespace dara::plugins::zodaziz::render

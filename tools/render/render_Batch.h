#pragma once

#include "render_Options.h"
#include "render_Renderer.h"

#include <atomic>
#include <vector>

namespace dara::plugins::zodaziz::render
{

/** One input of a batch and where its result goes. */
struct BatchItem
{
    juce::File input;
    juce::File output;
    // From the header, to hand out the longest files first and to estimate the time left;
    // both stay 0 for a file that cannot be read, which then fails at once when its turn comes.
    juce::int64 samplesTimesChannels = 0;
    double durationSeconds = 0.0;
    // Set when the item failed while the inputs were gathered (a folder that cannot be read,
    // a file that cannot be named): it is reported as failed with this reason, not rendered.
    juce::String problem;
};

/** The files of a batch, checked before any work starts. */
struct BatchPlan
{
    bool analyzeOnly = false;     // nothing is written but the report; items have no output
    std::vector<BatchItem> items; // in the order given; a folder's files sorted by path
    juce::File outputFolder;
    juce::File reportFile;        // nonexistent File when no CSV was asked for
    juce::File plotFolder;        // nonexistent File when no pictures were asked for
    juce::String refusal;         // set when the batch must not start; one line
};

/** Expands folders into the audio files they hold (with `recursive`, the folders inside them
    too, each folder once however many links lead to it) and names every output, in the same
    subfolder of the output folder as the input was below the folder given. Refuses a batch
    whose output folder is not a folder, where two inputs would write the same output, where an
    output (or the CSV report) would replace an input, an output or the report would replace
    anything but a regular file, the report would go into a folder that does not exist, or that
    holds no file at all. Files are compared as files, not by how their paths are spelled. A
    folder that cannot be read and a name that cannot be turned into text become failed items.
    Reads headers only; writes nothing. Relative paths are taken from the current working folder. */
BatchPlan planBatch (const BatchOptions& batch, bool analyzeOnly = false);

/** How far a running batch is, for the progress line. */
struct BatchProgress
{
    int filesDone = 0, filesTotal = 0;
    double audioSecondsDone = 0.0, audioSecondsTotal = 0.0;
    double secondsElapsed = 0.0;
};

/** Told what happens while a batch runs, always on the thread that called runBatch. */
class BatchListener
{
public:
    virtual ~BatchListener() = default;
    virtual void fileFinished (const BatchItem& item, const RenderResult& result) = 0;
    virtual void progressChanged (const BatchProgress& progress) = 0;
};

struct BatchOutcome
{
    std::vector<RenderResult> results; // one per plan item, in the plan's order
    double secondsElapsed = 0.0;
    Settings settings;                 // the controls every file was rendered with
    juce::String settingsText;         // the same as one line, with the preset's name and the block size
};

/** Renders the plan's files on `jobs` workers (at most one per file), longest first, each file
    as renderFile would render it alone, so with a processor of its own. Once stopRequested
    turns true, running renders end after their current block and files not started are
    skipped; both come back as stopped. Returns when every worker is done. */
BatchOutcome runBatch (const BatchPlan& plan, const Options& settings, int jobs,
                       const std::atomic<bool>& stopRequested, BatchListener& listener);

/** Makes `folder` and the folders above it that are missing. True when the folder is there
    afterwards, also when another worker (or program) made it, or one above it, at the same
    moment: the files of a batch that go into one new folder start together. */
bool makeFolder (const juce::File& folder);

} // namespace dara::plugins::zodaziz::render

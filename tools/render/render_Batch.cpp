/*
 * Turns input paths into a checked batch plan, then renders that plan on a pool of workers.
 * planBatch uses FolderWalk to gather items and name their outputs, findClash to compare every
 * input, output and the report as files by FileKey, and readHeaders to fill in sizes for
 * scheduling and progress. runBatch builds a BatchRun, which queues one job per item longest
 * first. Each worker writes only its own result slot and then pushes its index under a mutex. The
 * calling thread wakes on that event, or every 200 ms, to hand finished files and progress to the
 * listener. Workers call makeFolder concurrently when outputs share new folders.
 */
#include "render_Batch.h"

#include "render_AudioFiles.h"
#include "render_FileSystem.h"
#include "render_OutputFile.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>

namespace dara::plugins::zodaziz::render
{

namespace
{
    juce::String quoted (const juce::File& file)
    {
        return file.getFullPathName().quoted();
    }

    // The extension is matched without regard to case, dot included, so "take.WAV" is taken while
    // a hidden ".take.wav" is not.
    bool isAudioFile (const juce::File& file)
    {
        return readableExtensions().contains (file.getFileExtension(), true) && ! file.getFileName().startsWithChar ('.');
    }

    // The sizes stay 0 here and are filled in by readHeaders once the plan has passed its checks.
    BatchItem renderItem (const juce::File& input, const juce::File& output)
    {
        BatchItem item;
        item.input = input;
        item.output = output;
        return item;
    }

    /** A failed item: something below a folder that cannot be rendered, with why. */
    BatchItem problemItem (const juce::File& input, const juce::String& problem)
    {
        BatchItem item;
        item.input = input;
        item.problem = problem;
        return item;
    }

    /** Gathers the audio files below the folders given. Each folder is entered once, so links
        to a folder above cannot lead the walk round in circles; folders are taken by their own
        paths first and through links only when no path without one leads there, so where an
        output goes does not depend on the order the system lists names in. */
    class FolderWalk
    {
    public:
        // `visited` lives as long as the walk, so a folder reached from two inputs, or given
        // twice, is walked only once.
        FolderWalk (const juce::File& outputFolderToUse, bool walkSubfolders)
            : outputFolder (outputFolderToUse), recursive (walkSubfolders) {}

        void addInput (const juce::File& input, std::vector<BatchItem>& items)
        {
            // Anything that is not a folder is taken as given, even without an audio extension,
            // and its output goes straight into the output folder under its base name with ".wav".
            if (kindOf (input.getFullPathName()) != FileKind::folder)
                return items.push_back (renderItem (input, outputFolder.getChildFile (input.getFileNameWithoutExtension() + ".wav")));

            // The linked folders are handled as a queue and only after the first walk is done, so
            // every folder reachable by a plain path is already in `visited` when a link to it
            // comes up. Links found inside linked folders join the end of the queue.
            std::vector<BatchItem> found;
            std::vector<std::pair<juce::File, juce::String>> linked;
            walk (input, {}, found, linked);
            while (! linked.empty())
            {
                const auto [folder, below] = linked.front();
                linked.erase (linked.begin());
                walk (folder, below, found, linked);
            }
            // Sorting by path makes one input's items independent of the listing order, while
            // separate inputs keep the order in which they were given.
            std::sort (found.begin(), found.end(), [] (const BatchItem& a, const BatchItem& b)
                       { return a.input.getFullPathName() < b.input.getFullPathName(); });
            items.insert (items.end(), found.begin(), found.end());
        }

    private:
        // `below` is the path relative to the input folder, with a trailing slash ("a/b/"), or
        // empty for the input folder itself.
        void walk (const juce::File& folder, const juce::String& below, std::vector<BatchItem>& items,
                   std::vector<std::pair<juce::File, juce::String>>& linked)
        {
            // Folders are compared by key, not by spelling, so two paths to the same folder end in
            // the same entry and the second returns here before listing anything.
            const auto key = keyOf (folder.getFullPathName());
            for (const auto& seen : visited)
                if (seen == key)
                    return;
            visited.push_back (key);

            auto listing = listFolder (folder.getFullPathName());
            // An unreadable folder becomes a single failed item, and nothing below it is gathered.
            if (listing.error.isNotEmpty())
                return items.push_back (problemItem (folder, "cannot read the folder " + quoted (folder) + ": " + listing.error));
            for (const auto& name : listing.unnamed)
                items.push_back (problemItem (folder.getChildFile (name), "cannot read a file in " + quoted (folder)
                                                                             + ": its name \"" + name + "\" is not valid UTF-8"));

            // A broken link is reported only when its name looks like audio; other broken links
            // are passed over silently.
            for (const auto& link : listing.brokenLinks)
                if (const juce::File file (link.path); isAudioFile (file))
                    items.push_back (problemItem (file, "cannot read " + quoted (file) + ": " + link.why));

            // For example, with below "a/b/", the input "x.flac" goes to "<out>/a/b/x.wav". An
            // "x.wav" in the same folder would be given the same output, and findClash then
            // refuses the batch.
            const auto outputs = below.isEmpty() ? outputFolder : outputFolder.getChildFile (below);
            for (const auto& path : listing.files)
                if (const juce::File file (path); isAudioFile (file))
                    items.push_back (renderItem (file, outputs.getChildFile (file.getFileNameWithoutExtension() + ".wav")));

            if (! recursive)
                return;
            // Subfolders are walked depth first in sorted order, so which path first reaches a
            // folder, and with it where that folder's outputs go, is the same on every run.
            listing.folders.sort (false);
            listing.linkedFolders.sort (false);
            for (const auto& path : listing.folders)
                if (const juce::File sub (path); ! sub.getFileName().startsWithChar ('.'))
                    walk (sub, below + sub.getFileName() + "/", items, linked);
            for (const auto& path : listing.linkedFolders)
                if (const juce::File sub (path); ! sub.getFileName().startsWithChar ('.'))
                    linked.emplace_back (sub, below + sub.getFileName() + "/");
        }

        juce::File outputFolder;
        bool recursive;
        std::vector<FileKey> visited;
    };

    // The key's fields joined into text give a map key on which two spellings of the same file
    // agree.
    juce::String keyText (const FileKey& key)
    {
        return juce::String ((juce::int64) key.device) + ":" + juce::String ((juce::int64) key.node) + ":" + key.missingPart;
    }

    /** Every output, and the report, against every input and each other, as files. */
    juce::String findClash (const BatchPlan& plan)
    {
        // emplace keeps the first index when the same input appears twice. Keys that are not valid
        // are left out of every comparison.
        std::map<juce::String, size_t> inputs, outputs;
        for (size_t i = 0; i < plan.items.size(); ++i)
            if (const auto key = keyOf (plan.items[i].input.getFullPathName()); key.valid)
                inputs.emplace (keyText (key), i);

        for (size_t i = 0; i < plan.items.size(); ++i)
        {
            const auto& item = plan.items[i];
            // Failed items and analysis runs write no output, so they have nothing to clash on.
            if (item.problem.isNotEmpty() || plan.analyzeOnly)
                continue;
            const auto key = keyOf (item.output.getFullPathName());
            if (! key.valid)
                continue;
            // The first item to claim an output wins, and the second names both inputs in the
            // refusal.
            if (const auto other = outputs.find (keyText (key)); other != outputs.end())
                return quoted (plan.items[other->second].input) + " and " + quoted (item.input) + " would both be written to " + quoted (item.output);
            if (inputs.count (keyText (key)) > 0)
                return "the output " + quoted (item.output) + " would replace an input";
            // A non-empty text from checkWritableKind refuses the whole batch as it stands.
            if (const auto problem = checkWritableKind (item.output.getFullPathName(), "the output"); problem.isNotEmpty())
                return problem;
            outputs.emplace (keyText (key), i);
        }

        if (plan.reportFile == juce::File())
            return {};
        const auto report = keyOf (plan.reportFile.getFullPathName());
        // The report standing on the output folder matters only when outputs are written there.
        if (! plan.analyzeOnly && report == keyOf (plan.outputFolder.getFullPathName()))
            return "--report " + quoted (plan.reportFile) + " is the output folder";
        if (inputs.count (keyText (report)) > 0 || outputs.count (keyText (report)) > 0)
            return "the report " + quoted (plan.reportFile) + " would replace an input or an output";
        if (const auto problem = checkWritableKind (plan.reportFile.getFullPathName(), "--report"); problem.isNotEmpty())
            return problem;
        // The report may go into the output folder, made with the batch; anywhere else its folder must exist.
        const auto reportFolder = plan.reportFile.getParentDirectory();
        // When the report's folder is the output folder, it does not have to exist yet, because
        // workers make it before the report is written.
        const bool madeWithTheBatch = ! plan.analyzeOnly && keyOf (reportFolder.getFullPathName()) == keyOf (plan.outputFolder.getFullPathName());
        if (kindOf (reportFolder.getFullPathName()) != FileKind::folder && ! madeWithTheBatch)
            return "--report " + quoted (plan.reportFile) + ": the folder " + quoted (reportFolder) + " does not exist";
        return {};
    }

    // Inputs that cannot be opened keep their zero sizes. For example, 10 s of stereo at 48 kHz
    // gives 480000 samples, so samplesTimesChannels is 960000 and durationSeconds is 10.0. Each
    // reader is released at the end of its iteration.
    void readHeaders (BatchPlan& plan)
    {
        for (auto& item : plan.items)
        {
            if (item.problem.isNotEmpty())
                continue;
            const auto opened = openInput (item.input);
            if (opened.reader == nullptr)
                continue;
            const auto& reader = *opened.reader;
            item.samplesTimesChannels = reader.lengthInSamples * (juce::int64) reader.numChannels;
            item.durationSeconds = (double) reader.lengthInSamples / reader.sampleRate;
        }
    }

    // The refused plan still holds the items gathered so far. A non-empty refusal is what stops
    // the caller from starting the batch.
    BatchPlan refused (BatchPlan plan, const juce::String& reason)
    {
        plan.refusal = reason;
        return plan;
    }

    /** Longest first, so that no long file starts last and keeps one worker busy alone. */
    std::vector<size_t> longestFirst (const BatchPlan& plan)
    {
        std::vector<size_t> order (plan.items.size());
        std::iota (order.begin(), order.end(), size_t { 0 });
        std::stable_sort (order.begin(), order.end(), [&plan] (size_t a, size_t b)
                          { return plan.items[a].samplesTimesChannels > plan.items[b].samplesTimesChannels; });
        return order;
    }

    double secondsSince (double startMs)
    {
        return (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0;
    }
}

BatchPlan planBatch (const BatchOptions& batch, bool analyzeOnly)
{
    const auto here = workingFolder();
    BatchPlan plan;
    plan.analyzeOnly = analyzeOnly;
    // Analysing, nothing goes into the output folder: it only names where each file's
    // picture goes below the plot folder.
    plan.outputFolder = here.getChildFile (analyzeOnly ? juce::String (".") : batch.outputFolder);
    if (batch.plotFolder.isNotEmpty())
        plan.plotFolder = here.getChildFile (batch.plotFolder);
    if (batch.reportPath.isNotEmpty())
        plan.reportFile = here.getChildFile (batch.reportPath);

    // A missing output folder is accepted here, since each worker makes the folders its output
    // needs.
    if (const auto kind = kindOf (plan.outputFolder.getFullPathName()); ! analyzeOnly && kind != FileKind::missing && kind != FileKind::folder)
        return refused (plan, "--out-dir " + quoted (plan.outputFolder) + " is a file, not a folder");

    FolderWalk walk (plan.outputFolder, batch.recursive);
    for (const auto& path : batch.inputPaths)
        walk.addInput (here.getChildFile (path), plan.items);

    // Failed items count as items, so a batch made only of unreadable folders is not refused here;
    // those items fail when they run.
    if (plan.items.empty())
        return refused (plan, "no audio files in " + batch.inputPaths.joinIntoString (", "));
    if (const auto clash = findClash (plan); clash.isNotEmpty())
        return refused (plan, clash);

    // Headers are read last, so a refused plan never opens any input.
    readHeaders (plan);
    return plan;
}

namespace
{
    /** Hands the plan's files to a pool of workers and reports back on the caller's thread. */
    class BatchRun
    {
    public:
        // The loop sets every progress slot to zero before any worker can read or write it.
        BatchRun (const BatchPlan& p, const Options& s, const std::atomic<bool>& stop)
            : plan (p), settings (s), stopRequested (stop),
              secondsDone (std::make_unique<std::atomic<double>[]> (p.items.size()))
        {
            outcome.results.resize (plan.items.size());
            outcome.settings = settingsFor (settings);
            outcome.settingsText = (settings.presetName.isNotEmpty() ? "preset " + settings.presetName.quoted() + ", " : juce::String())
                                 + formatSettings (outcome.settings, 0.0f, settings.blockSize);
            for (size_t i = 0; i < plan.items.size(); ++i)
                secondsDone[i] = 0.0;
        }

        BatchOutcome run (int jobs, BatchListener& listener)
        {
            // More workers than files or cores only share the same cores and disk.
            const auto usable = juce::jmin ((int) plan.items.size(), juce::SystemStats::getNumCpus());
            const auto workers = juce::jlimit (1, juce::jmax (1, usable), jobs);
            started = juce::Time::getMillisecondCounterHiRes();
            {
                // JUCE's pool starts jobs in the order they were added.
                juce::ThreadPool pool (workers);
                for (const auto index : longestFirst (plan))
                    pool.addJob ([this, index] { render (index); });

                // filesDone counts only the files already handed to the listener, and it changes
                // on this thread alone. The loop therefore ends only after every job has pushed
                // its index, so every result is written before outcome is moved out.
                while (filesDone < plan.items.size())
                {
                    // The wait ends either on a worker's signal or after 200 ms, so the progress
                    // line keeps moving even while no file finishes.
                    finished.wait (progressIntervalMs);
                    reportFinishedFiles (listener);
                    listener.progressChanged (progress());
                }
            }
            outcome.secondsElapsed = secondsSince (started);
            return std::move (outcome);
        }

    private:
        static constexpr int progressIntervalMs = 200;

        void render (size_t index)
        {
            const auto& item = plan.items[index];
            auto& result = outcome.results[index];
            if (stopRequested.load())
                result = { false, "not started", false, true, {} };
            else if (item.problem.isNotEmpty())
                result = { false, item.problem, false, false, {} };
            else if (! plan.analyzeOnly && ! makeFolder (item.output.getParentDirectory()))
                result = { false, "cannot make the folder " + quoted (item.output.getParentDirectory()), false, false, {} };
            else
                result = renderFile (optionsFor (item), [this, index, &item] (juce::int64 done, juce::int64 total)
                                     { secondsDone[index] = item.durationSeconds * (double) done / (double) total; },
                                     &stopRequested);

            // The index is pushed only after the result slot is written, and under the same mutex
            // the caller takes, so the caller never sees an index before its result.
            const std::lock_guard<std::mutex> lock (finishedMutex);
            finishedIndices.push_back (index);
            finished.signal();
        }

        Options optionsFor (const BatchItem& item) const
        {
            auto options = settings;
            options.inputPath = item.input.getFullPathName();
            options.outputPath = item.output.getFullPathName();
            // The plot follows the output's place below the output folder: "<out>/a/x.wav" becomes
            // "<plots>/a/x.png".
            if (plan.plotFolder != juce::File())
                options.plotPath = plan.plotFolder.getChildFile (item.output.getRelativePathFrom (plan.outputFolder))
                                       .withFileExtension ("png").getFullPathName();
            return options;
        }

        void reportFinishedFiles (BatchListener& listener)
        {
            std::vector<size_t> indices;
            {
                const std::lock_guard<std::mutex> lock (finishedMutex);
                // Swapping takes every pending index in one short lock, so workers do not wait
                // while the listener runs.
                std::swap (indices, finishedIndices);
            }
            for (const auto index : indices)
            {
                // A failed or skipped file may never have called back, so its slot is set to the
                // full duration here to keep the total progress right.
                secondsDone[index] = plan.items[index].durationSeconds;
                listener.fileFinished (plan.items[index], outcome.results[index]);
            }
            filesDone += indices.size();
        }

        // The sum reads the slots while workers update them, so the figure is an estimate that can
        // trail the work by one callback.
        BatchProgress progress() const
        {
            BatchProgress p;
            p.filesDone = (int) filesDone;
            p.filesTotal = (int) plan.items.size();
            for (size_t i = 0; i < plan.items.size(); ++i)
            {
                p.audioSecondsDone += secondsDone[i].load();
                p.audioSecondsTotal += plan.items[i].durationSeconds;
            }
            p.secondsElapsed = secondsSince (started);
            return p;
        }

        // These are references: the plan, the settings and the stop flag must outlive the run, as
        // they do inside runBatch.
        const BatchPlan& plan;
        const Options& settings;
        const std::atomic<bool>& stopRequested;
        // Per file, written by its worker alone while it renders.
        std::unique_ptr<std::atomic<double>[]> secondsDone;
        BatchOutcome outcome; // each result slot is written by one worker, read after it is reported

        std::mutex finishedMutex;
        std::vector<size_t> finishedIndices;
        juce::WaitableEvent finished;
        size_t filesDone = 0;
        double started = 0.0;
    };
}

BatchOutcome runBatch (const BatchPlan& plan, const Options& settings, int jobs,
                       const std::atomic<bool>& stopRequested, BatchListener& listener)
{
    return BatchRun (plan, settings, stopRequested).run (jobs, listener);
}

// The recursion stops at the root, where the parent is the folder itself, and otherwise makes the
// missing folders from the top down.
bool makeFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! makeFolder (parent))
        return false;
    // The system refuses to make a folder that is already there: one that another worker
    // made between the look above and this call counts as made.
    return folder.createDirectory().wasOk() || folder.isDirectory();
}

} // namespace dara::plugins::zodaziz::render

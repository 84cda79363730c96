#include "render_Batch.h"

#include "render_AudioFiles.h"

#include <algorithm>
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

    bool isAudioFile (juce::AudioFormatManager& formats, const juce::File& file)
    {
        return formats.findFormatForFileExtension (file.getFileExtension()) != nullptr;
    }

    /** A folder stands for the audio files in it, by extension in any letter case; anything
        else stands for itself, so a missing or unreadable input still gets its line. */
    juce::Array<juce::File> expandInput (juce::AudioFormatManager& formats, const juce::File& input, bool recursive)
    {
        if (! input.isDirectory())
            return { input };

        juce::Array<juce::File> audioFiles;
        for (const auto& file : input.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, recursive, "*"))
            if (isAudioFile (formats, file))
                audioFiles.add (file);

        std::sort (audioFiles.begin(), audioFiles.end(),
                   [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
        return audioFiles;
    }

    juce::String findClash (const BatchPlan& plan)
    {
        const auto& items = plan.items;
        for (size_t i = 0; i < items.size(); ++i)
        {
            for (size_t j = 0; j < i; ++j)
                if (items[i].output == items[j].output)
                    return quoted (items[j].input) + " and " + quoted (items[i].input) + " would both be written to "
                         + quoted (items[i].output);

            for (const auto& other : items)
            {
                if (items[i].output == other.input)
                    return "the output " + quoted (items[i].output) + " would replace an input";
                if (plan.reportFile == other.input || plan.reportFile == items[i].output)
                    return "the report " + quoted (plan.reportFile) + " would replace an input or an output";
            }
        }
        if (plan.reportFile.isDirectory())
            return "--report " + quoted (plan.reportFile) + " is a folder";
        return {};
    }

    void readHeaders (BatchPlan& plan, juce::AudioFormatManager& formats)
    {
        for (auto& item : plan.items)
        {
            const auto opened = openInput (formats, item.input);
            if (opened.reader == nullptr)
                continue;
            const auto& reader = *opened.reader;
            item.samplesTimesChannels = reader.lengthInSamples * (juce::int64) reader.numChannels;
            item.durationSeconds = (double) reader.lengthInSamples / reader.sampleRate;
        }
    }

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

BatchPlan planBatch (const BatchOptions& batch)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    BatchPlan plan;
    plan.outputFolder = here.getChildFile (batch.outputFolder);
    if (batch.reportPath.isNotEmpty())
        plan.reportFile = here.getChildFile (batch.reportPath);

    if (plan.outputFolder.existsAsFile())
        return refused (plan, "--out-dir " + quoted (plan.outputFolder) + " is a file, not a folder");

    juce::AudioFormatManager formats;
    registerInputFormats (formats);
    for (const auto& path : batch.inputPaths)
        for (const auto& input : expandInput (formats, here.getChildFile (path), batch.recursive))
            plan.items.push_back ({ input, plan.outputFolder.getChildFile (input.getFileNameWithoutExtension() + ".wav") });

    if (plan.items.empty())
        return refused (plan, "no audio files in " + batch.inputPaths.joinIntoString (", "));
    if (const auto clash = findClash (plan); clash.isNotEmpty())
        return refused (plan, clash);

    readHeaders (plan, formats);
    return plan;
}

namespace
{
    /** Hands the plan's files to a pool of workers and reports back on the caller's thread. */
    class BatchRun
    {
    public:
        BatchRun (const BatchPlan& p, const Options& s, const std::atomic<bool>& stop)
            : plan (p), settings (s), stopRequested (stop),
              secondsDone (std::make_unique<std::atomic<double>[]> (p.items.size()))
        {
            outcome.results.resize (plan.items.size());
            for (size_t i = 0; i < plan.items.size(); ++i)
                secondsDone[i] = 0.0;
        }

        BatchOutcome run (int jobs, BatchListener& listener)
        {
            const auto workers = juce::jlimit (1, juce::jmax (1, (int) plan.items.size()), jobs);
            started = juce::Time::getMillisecondCounterHiRes();
            {
                // JUCE's pool starts jobs in the order they were added.
                juce::ThreadPool pool (workers);
                for (const auto index : longestFirst (plan))
                    pool.addJob ([this, index] { render (index); });

                while (filesDone < plan.items.size())
                {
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
            else
                result = renderFile (optionsFor (item), [this, index, &item] (juce::int64 done, juce::int64 total)
                                     { secondsDone[index] = item.durationSeconds * (double) done / (double) total; },
                                     &stopRequested);

            const std::lock_guard<std::mutex> lock (finishedMutex);
            finishedIndices.push_back (index);
            finished.signal();
        }

        Options optionsFor (const BatchItem& item) const
        {
            auto options = settings;
            options.inputPath = item.input.getFullPathName();
            options.outputPath = item.output.getFullPathName();
            return options;
        }

        void reportFinishedFiles (BatchListener& listener)
        {
            std::vector<size_t> indices;
            {
                const std::lock_guard<std::mutex> lock (finishedMutex);
                std::swap (indices, finishedIndices);
            }
            for (const auto index : indices)
            {
                secondsDone[index] = plan.items[index].durationSeconds;
                listener.fileFinished (plan.items[index], outcome.results[index]);
            }
            filesDone += indices.size();
        }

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

} // namespace dara::plugins::zodaziz::render

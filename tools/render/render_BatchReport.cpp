/*
 * Formats a finished batch in three ways: an aligned text table, a CSV report, and a one-line
 * progress text for a running batch. totalsOf sums the results into counts, the total duration,
 * the share of time reducing and the deepest reduction. The table and the CSV walk the plan's
 * items in order and look up each result by the same index, relying on outcome.results holding one
 * entry per plan item.
 */
#include "render_BatchReport.h"

#include <initializer_list>


namespace dara::plugins::zodaziz::render
{

namespace
{
    /** The rendered files taken together; shares are weighted by duration. */
    struct Totals
    {
        int rendered = 0, failed = 0, stopped = 0;
        double durationSeconds = 0.0, reducingSeconds = 0.0;
        float maxReductionDb = 0.0f;

        // The share is weighted by duration: 10 s at 0.2 and 30 s at 0.6 give (2 + 18) / 40 = 0.5.
        double shareReducing() const { return durationSeconds > 0.0 ? reducingSeconds / durationSeconds : 0.0; }
    };

    Totals totalsOf (const BatchOutcome& outcome)
    {
        Totals t;
        for (const auto& result : outcome.results)
        {
            // A result flagged as stopped counts as interrupted before `ok` is looked at; only
            // rendered files add to the duration and reduction totals.
            if (result.stopped)
                ++t.stopped;
            else if (! result.ok)
                ++t.failed;
            else
            {
                ++t.rendered;
                const auto seconds = result.report.durationSeconds();
                t.durationSeconds += seconds;
                t.reducingSeconds += seconds * result.report.shareReducingOverOneDb;
                t.maxReductionDb = juce::jmax (t.maxReductionDb, result.report.maxReductionDb);
            }
        }
        return t;
    }

    juce::String status (const RenderResult& result)
    {
        return result.ok ? "ok" : result.stopped ? "interrupted" : "failed";
    }

    juce::String speedText (double audioSeconds, double seconds)
    {
        if (seconds <= 0.0 || audioSeconds <= 0.0)
            return "-";
        // 30 s of audio in 4 s shows "7.5x real time", and 600 s in 20 s shows "30x real time".
        const auto factor = audioSeconds / seconds;
        return (factor < 10.0 ? juce::String (factor, 1) : juce::String (juce::roundToInt (factor))) + "x real time";
    }

    juce::String clockText (double seconds)
    {
        // Rounded to whole seconds first, so 125.4 s shows as "2:05".
        const auto whole = juce::roundToInt (seconds);
        return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
    }

    juce::String csvField (const juce::String& text)
    {
        // Quoted only when needed, with inner quotes doubled, so a"b,c is written as "a""b,c".
        if (! text.containsAnyOf (",\"\r\n"))
            return text;
        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    constexpr int durationWidth = 12, reductionWidth = 15, shareWidth = 17;
}

juce::String formatBatchTable (const BatchPlan& plan, const BatchOutcome& outcome)
{
    // The name column is at least as wide as its heading "file".
    int nameWidth = 4;
    for (const auto& item : plan.items)
        nameWidth = juce::jmax (nameWidth, item.input.getFileName().length());

    const auto row = [nameWidth] (const juce::String& name, const juce::String& duration, const juce::String& reduction,
                                  const juce::String& share)
    {
        // trimEnd drops the padding after the last column, so no row ends in spaces.
        return (name.paddedRight (' ', nameWidth) + duration.paddedLeft (' ', durationWidth) + reduction.paddedLeft (' ', reductionWidth)
                + share.paddedLeft (' ', shareWidth)).trimEnd() + "\n";
    };

    auto text = "settings: " + outcome.settingsText + "\n";
    text << row ("file", "duration", "max reduction", "reducing > 1 dB");
    for (size_t i = 0; i < plan.items.size(); ++i)
    {
        const auto& result = outcome.results[i];
        const auto name = plan.items[i].input.getFileName();
        if (! result.ok)
            text << name.paddedRight (' ', nameWidth) << "  " << status (result) << "\n";
        else
            text << row (name, juce::String (result.report.durationSeconds(), 2) + " s", juce::String (result.report.maxReductionDb + 0.0f, 1) + " dB",
                         juce::String (100.0 * result.report.shareReducingOverOneDb, 1) + " %");
    }

    const auto t = totalsOf (outcome);
    text << "total: " << t.rendered << " of " << (int) plan.items.size() << " files de-essed";
    if (t.failed > 0)
        text << ", " << t.failed << " failed";
    if (t.stopped > 0)
        text << ", " << t.stopped << " interrupted";
    text << "; " << juce::String (t.durationSeconds, 2) << " s of audio in " << juce::String (outcome.secondsElapsed, 2) << " s ("
         << speedText (t.durationSeconds, outcome.secondsElapsed) << "); max reduction " << juce::String (t.maxReductionDb, 1)
         << " dB, reducing > 1 dB " << juce::String (100.0 * t.shareReducing(), 1) << " % of the time\n";
    return text;
}

// The notes are joined with "; ", and the result is empty when the report has nothing to note.
juce::String noteFor (const Report& report)
{
    juce::StringArray notes;
    if (report.headerNote.isNotEmpty())
        notes.add (report.headerNote);
    if (report.clippedSamples > 0)
        notes.add (juce::String (report.clippedSamples) + " samples clipped");
    if (! report.notCarried.isEmpty())
        notes.add ("not carried: " + report.notCarried.joinIntoString (", "));
    return notes.joinIntoString ("; ");
}

namespace
{
    juce::String onOff (bool on) { return on ? "on" : "off"; }

    /** The columns that follow status and error: the settings, and what was written. */
    juce::StringArray settingsColumns (const BatchOutcome& outcome, const Report* report)
    {
        const auto& s = outcome.settings;
        // The split frequency is shown only when the report gives one above zero; otherwise its
        // column is left empty.
        const auto splitUsed = report != nullptr ? report->splitUsedHz : 0.0f;
        return { juce::String (s.frequencyHz, 1), splitUsed > 0.0f ? juce::String (splitUsed, 1) : juce::String(),
                 juce::String (s.thresholdDb, 1), juce::String (s.rangeDb, 1), onOff (s.listen), onOff (s.bypass),
                 report != nullptr ? report->output : juce::String(), report != nullptr ? noteFor (*report) : juce::String() };
    }

    juce::String csvRow (std::initializer_list<juce::String> fields, const juce::StringArray& more)
    {
        juce::StringArray quoted;
        for (const auto& field : fields)
            quoted.add (csvField (field));
        for (const auto& field : more)
            quoted.add (csvField (field));
        return quoted.joinIntoString (",") + "\n";
    }
}

juce::String formatBatchCsv (const BatchPlan& plan, const BatchOutcome& outcome)
{
    // Each row has seven fixed fields followed by the eight settings columns, so every row matches
    // this header's fifteen columns.
    auto text = csvRow ({ "file", "output", "duration_s", "max_reduction_db", "reducing_over_1db_percent", "status", "error" },
                        { "freq_hz", "freq_used_hz", "threshold_db", "range_db", "listen", "bypass", "written_as", "note" });
    for (size_t i = 0; i < plan.items.size(); ++i)
    {
        const auto& item = plan.items[i];
        const auto& result = outcome.results[i];
        // Failed items leave the output column empty, and analysis runs write "analyzed" in place
        // of a path.
        const auto output = item.problem.isNotEmpty() ? juce::String() : plan.analyzeOnly ? juce::String ("analyzed") : item.output.getFullPathName();
        if (result.ok)
            text << csvRow ({ item.input.getFullPathName(), output, juce::String (result.report.durationSeconds(), 3),
                              juce::String (result.report.maxReductionDb, 2), juce::String (100.0 * result.report.shareReducingOverOneDb, 2),
                              status (result), {} },
                            settingsColumns (outcome, &result.report));
        else
            text << csvRow ({ item.input.getFullPathName(), output, {}, {}, {}, status (result), result.error },
                            settingsColumns (outcome, nullptr));
    }

    const auto t = totalsOf (outcome);
    // The total row says "failed" when any file failed or was interrupted, with an error like "2
    // of 10 files not de-essed".
    text << csvRow ({ "(total)", plan.analyzeOnly ? juce::String ("analyzed") : plan.outputFolder.getFullPathName(), juce::String (t.durationSeconds, 3), juce::String (t.maxReductionDb, 2),
                      juce::String (100.0 * t.shareReducing(), 2), t.failed + t.stopped == 0 ? "ok" : "failed",
                      t.failed + t.stopped == 0 ? juce::String() : juce::String (t.failed + t.stopped) + " of " + juce::String ((int) plan.items.size()) + " files not de-essed" },
                    settingsColumns (outcome, nullptr));
    return text;
}

juce::String formatBatchProgress (const BatchProgress& p)
{
    auto text = juce::String (p.filesDone) + "/" + juce::String (p.filesTotal) + " files, "
              + speedText (p.audioSecondsDone, p.secondsElapsed);
    if (p.audioSecondsDone > 0.0 && p.secondsElapsed > 0.0)
    {
        // 30 s of audio done in 10 s is 3 audio seconds per second, so with 120 s in total, 90 s
        // remain and the line shows "about 1:30 left".
        const auto audioPerSecond = p.audioSecondsDone / p.secondsElapsed;
        text << ", about " << clockText (juce::jmax (0.0, p.audioSecondsTotal - p.audioSecondsDone) / audioPerSecond) << " left";
    }
    return text;
}

} // namespace dara::plugins::zodaziz::render

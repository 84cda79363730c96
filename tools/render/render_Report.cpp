/*
 * Measures a render for its report and turns the figures into text. ReportMeter splits the input
 * and output into a high band with one crossover each, keeps the sum of squares of each band, and
 * counts samples, non-finite input and time spent reducing; per block, addInput must come before
 * processing and addOutput after it, and finish turns the totals into a Report. formatSettings and
 * formatReport write the settings line and the full report from a Report and the options.
 */
#include "render_Report.h"

#include <cmath>

namespace dara::plugins::zodaziz::render
{

namespace
{
    // Levels below this are reported as silence rather than as a meaningless large negative number.
    constexpr double silenceDbfs = -120.0;
    // A block counts toward the reducing share only when its gain is below -1 dB.
    constexpr float audibleReductionDb = 1.0f;
}

ReportMeter::ReportMeter (double rate, int channelCount, float splitFrequencyHz)
    : sampleRate (rate), channels (juce::jlimit (1, 2, channelCount)), splitUsedHz (Crossover::cutoffFor (splitFrequencyHz, rate))
{
    // Before and after each get their own crossover, so filter state from the input never leaks
    // into the output's measure.
    for (auto* energy : { &before, &after })
    {
        energy->crossover.prepare (sampleRate);
        energy->crossover.setFrequency (splitFrequencyHz);
    }
}

void ReportMeter::addInput (const juce::AudioBuffer<float>& block, int numSamples)
{
    const auto energyBefore = before.sumOfSquares;
    nonFiniteIn += measureHighBand (before, block, numSamples);
    samplesIn += numSamples;
    // This block's share of the energy divided by its samples on all channels: a stereo block of
    // 512 with a sum of 1.024 has a mean square of 0.001, which is -30 dB.
    const auto meanSquare = (before.sumOfSquares - energyBefore) / juce::jmax (1, numSamples * channels);
    // A block with no high-band energy reads -200, well below any level a plot shows.
    lastInputHighBand = meanSquare > 0.0 ? 10.0 * std::log10 (meanSquare) : -200.0;
}

void ReportMeter::addOutput (const juce::AudioBuffer<float>& block, int numSamples, float blockGainDb)
{
    measureHighBand (after, block, numSamples);
    samplesOut += numSamples;
    // Gains are negative when reducing, so the deepest is the minimum.
    deepestGainDb = juce::jmin (deepestGainDb, blockGainDb);
    if (blockGainDb < -audibleReductionDb)
        samplesReducingOverOneDb += numSamples;
}

juce::int64 ReportMeter::measureHighBand (HighBandEnergy& energy, const juce::AudioBuffer<float>& block, int numSamples)
{
    juce::int64 nonFinite = 0;
    for (int c = 0; c < channels; ++c)
    {
        const auto* samples = block.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            const bool finite = std::isfinite (samples[i]);
            nonFinite += finite ? 0 : 1;
            // Non-finite samples enter the filter as zero, so its state stays finite, and are
            // counted once per channel.
            const double high = energy.crossover.process (c, finite ? samples[i] : 0.0f).high;
            energy.sumOfSquares += high * high;
        }
    }
    return nonFinite;
}

double ReportMeter::levelDbfs (const HighBandEnergy& energy) const
{
    // Both levels are averaged over the input's sample count; every output block carries as many
    // samples as the matching input block.
    const auto count = (double) samplesIn * channels;
    if (count <= 0.0 || energy.sumOfSquares <= 0.0)
        return silenceDbfs;
    // For example, a sum of 10 over 1000 samples is 10 * log10(0.01) = -20 dBFS; anything below
    // -120 is reported as -120, which reads as silent.
    return juce::jmax (silenceDbfs, 10.0 * std::log10 (energy.sumOfSquares / count));
}

Report ReportMeter::finish (double secondsOfWork) const
{
    Report report;
    report.sampleRate = sampleRate;
    report.channels = channels;
    report.samples = samplesIn;
    // Reported as a positive depth: a deepest gain of -6.5 dB becomes 6.5.
    report.maxReductionDb = deepestGainDb < 0.0f ? -deepestGainDb : 0.0f;
    report.shareReducingOverOneDb = samplesOut > 0 ? (double) samplesReducingOverOneDb / (double) samplesOut : 0.0;
    report.highBandBeforeDbfs = levelDbfs (before);
    report.highBandAfterDbfs = levelDbfs (after);
    // Audio seconds per second of work: 60 s rendered in 2 s gives 30.
    report.realTimeFactor = secondsOfWork > 0.0 ? report.durationSeconds() / secondsOfWork : 0.0;
    report.splitUsedHz = splitUsedHz;
    report.nonFiniteSamples = nonFiniteIn;
    return report;
}

namespace
{
    juce::String levelText (double dbfs)
    {
        return dbfs <= silenceDbfs ? juce::String ("silent") : juce::String (dbfs, 1) + " dBFS";
    }

    // Rounded to a tenth of a hertz, so 5012.34 Hz reads 5012.3 Hz.
    juce::String hertzText (float hz) { return juce::String (std::round (hz * 10.0) / 10.0) + " Hz"; }
}

juce::String formatSettings (const Settings& s, float splitUsedHz, int blockSize)
{
    auto text = hertzText (s.frequencyHz);
    // A split above what the sample rate allows is lowered; the figures are for the one used.
    if (splitUsedHz > 0.0f && std::abs (splitUsedHz - s.frequencyHz) >= 0.05f)
        text << " (" << hertzText (splitUsedHz) << " used at this sample rate)";
    text << ", threshold " << juce::String (s.thresholdDb, 1) << " dB, range " << juce::String (s.rangeDb, 1) << " dB";
    if (s.listen)
        text << ", listen";
    if (s.bypass)
        text << ", bypass";
    return text + ", block " + juce::String (blockSize);
}

namespace
{
    juce::String speedText (double realTimeFactor)
    {
        if (realTimeFactor <= 0.0)
            return "too short to time";
        // One decimal below 10, whole numbers above: 7.34 reads 7.3x and 42.6 reads 43x.
        const auto factor = realTimeFactor < 10.0 ? juce::String (realTimeFactor, 1) : juce::String (juce::roundToInt (realTimeFactor));
        return factor + "x real time";
    }

    juce::String line (const char* label, const juce::String& value)
    {
        // Labels are indented two spaces and padded to 18 characters so the values line up.
        return "  " + juce::String (label).paddedRight (' ', 18) + value + "\n";
    }
}

juce::String formatReport (const Report& r, const Options& o)
{
    // Positive when the high band got louder; the plus sign is added by hand, so -30.0 before and
    // -34.5 after prints -4.5 dB.
    const double change = r.highBandAfterDbfs - r.highBandBeforeDbfs;
    const auto channelText = r.channels == 1 ? juce::String ("mono") : juce::String ("stereo");

    juce::String text;
    text << "zodaziz-render: " << o.inputPath << (o.analyze ? juce::String (" (analyzed)") : " -> " + o.outputPath) << "\n";
    if (o.presetName.isNotEmpty())
        text << line ("preset", o.presetName);
    text << line ("settings", formatSettings (r.settings, r.splitUsedHz, o.blockSize));
    text << line ("duration", juce::String (r.durationSeconds(), 2) + " s, " + channelText + ", "
                                  + juce::String (juce::roundToInt (r.sampleRate)) + " Hz");
    // The lines for corrections, output type, clipping, dropped metadata and non-numbers appear
    // only when there is something to say.
    if (r.headerNote.isNotEmpty())
        text << line ("header corrected", r.headerNote);
    if (r.output.isNotEmpty())
        text << line ("written as", r.output);
    if (r.clippedSamples > 0)
        text << line ("clipped", juce::String (r.clippedSamples) + " samples beyond full scale (accepted with --format)");
    if (! r.notCarried.isEmpty())
        text << line ("not carried", r.notCarried.joinIntoString (", "));
    if (r.nonFiniteSamples > 0)
        text << line ("not numbers", juce::String (r.nonFiniteSamples) + " input samples (NaN or infinite), measured as silence");
    text << line ("max reduction", juce::String (r.maxReductionDb, 1) + " dB");
    text << line ("reducing > 1 dB", juce::String (100.0 * r.shareReducingOverOneDb, 1) + " % of the time");
    text << line ("high band", levelText (r.highBandBeforeDbfs) + " before, " + levelText (r.highBandAfterDbfs)
                                   + " after (" + (change >= 0.0 ? "+" : "") + juce::String (change, 1) + " dB)");
    text << line ("speed", speedText (r.realTimeFactor));
    return text;
}

} // namespace dara::plugins::zodaziz::render

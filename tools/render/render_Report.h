#pragma once

#include "render_Options.h"

#include <zodaziz_Crossover.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace dara::plugins::zodaziz::render
{

/** The controls as the processor held them for the render: the preset's values with the
    command line's overrides, snapped to the parameters' steps. */
struct Settings
{
    float frequencyHz = 6000.0f;
    float thresholdDb = -30.0f;
    float rangeDb = 12.0f;
    bool listen = false;
    bool bypass = false;
};

/** What a finished render tells the engineer. */
struct Report
{
    Settings settings;
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 samples = 0;
    float maxReductionDb = 0.0f;     // >= 0
    double shareReducingOverOneDb = 0.0; // 0 to 1 of the file's duration
    double highBandBeforeDbfs = 0.0; // RMS level of the band above the split frequency
    double highBandAfterDbfs = 0.0;
    double realTimeFactor = 0.0;     // seconds of audio per second of work; 0 when unknown
    float splitUsedHz = 0.0f;        // the crossover's frequency at this sample rate
    juce::int64 nonFiniteSamples = 0; // NaN or infinite input samples, measured as silence
    juce::String output;             // the written file's format, "24-bit WAV, dithered"
    juce::String headerNote;         // how the input's header was corrected; empty when it was not
    juce::int64 clippedSamples = 0;  // beyond full scale in an integer format the user asked for
    juce::StringArray notCarried;    // metadata of the input the output's container cannot hold

    double durationSeconds() const { return sampleRate > 0.0 ? (double) samples / sampleRate : 0.0; }
};

/** Gathers the report block by block. The high band is split with the plug-in's own
    crossover at the chosen frequency, so "high band" means the band the de-esser controls.
    Reduction is known per block (the deepest value the processor published for it), so the
    share of time reducing is counted in whole blocks. */
class ReportMeter
{
public:
    ReportMeter (double sampleRate, int channels, float splitFrequencyHz);

    void addInput (const juce::AudioBuffer<float>& block, int numSamples);
    /** The high band's RMS level over the last input block, in dBFS (-200 for silence). */
    double lastInputHighBandDbfs() const { return lastInputHighBand; }
    /** deepestGainDb: the processor's gain reduction feed for this block (<= 0). */
    void addOutput (const juce::AudioBuffer<float>& block, int numSamples, float deepestGainDb);

    Report finish (double secondsOfWork) const;

private:
    struct HighBandEnergy
    {
        Crossover crossover;
        double sumOfSquares = 0.0;
    };

    /** Non-finite samples count as silence: one NaN would otherwise make every figure NaN. */
    juce::int64 measureHighBand (HighBandEnergy& energy, const juce::AudioBuffer<float>& block, int numSamples);
    double levelDbfs (const HighBandEnergy& energy) const;

    double sampleRate;
    int channels;
    HighBandEnergy before, after;
    float splitUsedHz;
    juce::int64 samplesIn = 0, samplesOut = 0, samplesReducingOverOneDb = 0, nonFiniteIn = 0;
    float deepestGainDb = 0.0f;
    double lastInputHighBand = -200.0;
};

/** The settings as one line: "6000 Hz, threshold -30.0 dB, range 12.0 dB, listen, block 512",
    with the split frequency used where the sample rate lowered it (splitUsedHz 0: not known). */
juce::String formatSettings (const Settings& settings, float splitUsedHz, int blockSize);

/** The report as printed, a few aligned lines; the paths, preset name and block size come
    from the options, the settings from the report. */
juce::String formatReport (const Report& report, const Options& options);

} // namespace dara::plugins::zodaziz::render

/*
 * Runs one render of the de-esser over an input file and produces the written output, the report
 * and the optional plot. renderFile builds a Render, which applies the preset and overrides to a
 * fresh Processor, checks that OUT may be written and replaced, opens IN, picks an output type,
 * opens a SafeAudioWriter, prepares the processor and streams blocks through processAll into the
 * ReportMeter, PlotRecorder and writer. Only after the writer has finished, the stop flag has been
 * checked again and IN's stamp still matches is OUT replaced. The analyze path runs the same
 * processing with no writer. settingsFor, presetError and presetList build throwaway processors to
 * answer questions about presets without rendering.
 */
#include "render_Renderer.h"

#include "render_AudioFiles.h"
#include "render_FileSystem.h"
#include "render_OutputFile.h"
#include "render_Plot.h"

#include <zodaziz_Parameters.h>
#include <zodaziz_Processor.h>

#include <cstring>

namespace dara::plugins::zodaziz::render
{

namespace
{
    juce::File fileFromArgument (const juce::String& path)
    {
        // Relative paths are resolved against the working folder at the moment of the call.
        return workingFolder().getChildFile (path);
    }

    juce::AudioProcessorValueTreeState& parameters (Processor& processor)
    {
        return processor.getStateManager().getValueTreeState();
    }

    void setParameter (Processor& processor, const char* id, float value)
    {
        auto* parameter = parameters (processor).getParameter (id);
        // The parameter takes a normalised 0 to 1 value, so the plain value from the options is
        // converted through the parameter's own range first.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** The preset first, so that what the command line names explicitly wins over it. False
        when there is no preset of that name. */
    bool applySettings (Processor& processor, const Options& o)
    {
        // With no preset named, loading is skipped; a failed load returns before any override is
        // applied.
        if (o.presetName.isNotEmpty() && ! processor.getPresetManager().loadPreset (o.presetName))
            return false;

        if (o.frequencyHz)
            setParameter (processor, ids::freq, *o.frequencyHz);
        if (o.thresholdDb)
            setParameter (processor, ids::threshold, *o.thresholdDb);
        if (o.rangeDb)
            setParameter (processor, ids::range, *o.rangeDb);
        // Listen and Bypass are switches set to 1 or 0.
        if (o.listen)
            setParameter (processor, ids::listen, *o.listen ? 1.0f : 0.0f);
        if (o.bypass)
            setParameter (processor, ids::bypass, *o.bypass ? 1.0f : 0.0f);
        return true;
    }

    /** Read back rather than taken from the options: the preset supplies what they leave out. */
    Settings settingsInUse (Processor& processor)
    {
        auto& tree = parameters (processor);
        // The raw values are the plain ones (hertz, dB), not normalised, so they can go straight
        // into Settings.
        const auto plain = [&tree] (const char* id) { return tree.getRawParameterValue (id)->load(); };

        Settings s;
        s.frequencyHz = plain (ids::freq);
        s.thresholdDb = plain (ids::threshold);
        s.rangeDb = plain (ids::range);
        // Switches count as on at 0.5 or more.
        s.listen = plain (ids::listen) >= 0.5f;
        s.bypass = plain (ids::bypass) >= 0.5f;
        return s;
    }

    juce::String unknownPresetMessage (const Options& o)
    {
        return "unknown preset " + o.presetName.quoted() + " (--list-presets shows the names)";
    }

    /** Settings go in before prepare, so Listen and Bypass start settled rather than fading in. */
    juce::String prepareProcessor (Processor& processor, double sampleRate, int channels, int blockSize)
    {
        // A single channel asks for mono and any other count asks for stereo; if the processor
        // refuses the layout, that becomes the one-line error.
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! processor.setBusesLayout (layout))
            return "the processor does not accept " + juce::String (channels) + " channels";

        // Called after applySettings in every path here, so the parameter values are already in
        // place when the processor prepares.
        processor.prepareToPlay (sampleRate, blockSize);
        return {};
    }

    /** Four gibibytes: no AIFF (nor plain RIFF) size field counts further. */
    constexpr juce::int64 largestAiffBytes = 0xffffffffll - (1 << 20);

    bool outputTooLargeForAiff (const OutputType& type, juce::int64 frames, int channels)
    {
        // Bytes of sample data are frames times channels times bytes per sample: 24-bit stereo is
        // 6 bytes a frame, so at 48 kHz the limit of 4,293,918,719 bytes (1 MiB below the 32-bit
        // maximum) is passed after about 14,909 seconds.
        return type.container == OutputType::Container::aiff && frames * channels * (type.format.bits / 8) > largestAiffBytes;
    }

    /** Under --bypass, integer input goes out as the very words read whenever the output has at
        least as many bits: bit for bit, whatever a float on the way could hold. */
    bool writesInputWords (const Settings& settings, SampleFormat input, const OutputType& output)
    {
        // For example, a bypassed 16-bit input written as 24-bit copies its words; float input,
        // float output or a narrower output all return false and go through the float buffer.
        return settings.bypass && ! input.isFloat && ! output.format.isFloat && output.format.bits >= input.bits;
    }

    class Render
    {
    public:
        Render (const Options& o, const ProgressCallback& p, const std::atomic<bool>* stop, const BeforeReplaceHook& hook)
            : options (o), progress (p), stopRequested (stop), beforeReplace (hook) {}

        RenderResult run()
        {
            // Before any file is touched: a mistyped preset name must not cost OUT.
            Processor processor;
            if (! applySettings (processor, options))
                return unknownPreset();
            // Read back once and used for both the meter's split frequency and the report.
            const auto settings = settingsInUse (processor);
            if (options.analyze)
                return analyze (processor, settings);

            const auto destination = fileFromArgument (options.outputPath);
            // Refusals here set badArguments: the problem is in what OUT names, found before any
            // audio work.
            if (const auto problem = checkWritableKind (destination.getFullPathName(), "OUT"); problem.isNotEmpty())
                return refusal (problem);
            if (const auto why = whyNotReplaceable (writeTarget (destination.getFullPathName())); why.isNotEmpty())
                return refusal ("will not replace " + options.outputPath.quoted() + ": " + why);

            const auto inputFile = fileFromArgument (options.inputPath);
            // Taken before the input is opened and compared again just before OUT is replaced, so
            // any change to IN during the render is caught.
            const auto inputStamp = stampOf (inputFile.getFullPathName());
            auto input = openInput (inputFile);
            if (input.reader == nullptr)
                return failure (input.error);

            OutputType outputType;
            if (const auto error = chooseOutput (destination, options.format, input.format, outputType); error.isNotEmpty())
                return refusal (error);
            const auto channels = (int) input.reader->numChannels;
            const auto sampleRate = input.reader->sampleRate;
            const auto frames = input.reader->lengthInSamples;
            // Checked before the writer opens, so an AIFF that could not hold the audio is refused
            // without writing anything.
            if (outputTooLargeForAiff (outputType, frames, channels))
                return refusal ("cannot write " + options.outputPath.quoted() + ": it would be larger than the 4 GiB an AIFF file can hold (name it .wav)");

            // Started before the writer opens, as analyze does, so the plot covers the same frames
            // as the audio.
            startPlot (frames);
            SafeAudioWriter output (destination, outputType, input.metadata);
            if (auto error = output.open (sampleRate, channels, frames, input.exactAiffRate); error.isNotEmpty())
                return failure (error);

            if (auto error = prepareProcessor (processor, sampleRate, channels, options.blockSize); error.isNotEmpty())
                return failure (error);

            const auto started = juce::Time::getMillisecondCounterHiRes();
            ReportMeter meter (sampleRate, channels, settings.frequencyHz);
            // Decided once for the whole file and passed to processAll, which then writes the
            // reader's integer words rather than the processed floats.
            const bool exact = writesInputWords (settings, input.format, outputType);
            if (auto error = processAll (*input.reader, processor, &output, meter, settings.bypass, exact); error.isNotEmpty())
                return failure (error);
            // processAll leaves its loop quietly when a stop is requested and returns no error, so
            // only this check turns that into a stopped result.
            if (isStopRequested())
                return stopped();
            input.reader.reset(); // IN may be OUT: let go of it before OUT is replaced

            // Whether the options named a format is passed along; the report's clipped line says
            // clipping is accepted with --format.
            if (auto error = output.finish (options.format.has_value()); error.isNotEmpty())
                return failure (error);
            if (beforeReplace)
                beforeReplace();
            // Checked again after the hook, the last chance to stop before OUT is replaced.
            if (isStopRequested())
                return stopped();
            // A changed stamp means the audio written may not match the file as it now is, so OUT
            // is left alone.
            if (stampOf (inputFile.getFullPathName()) != inputStamp)
                return failure (options.inputPath.quoted() + " changed while it was rendered (still being recorded?); "
                                + options.outputPath.quoted() + " was left as it was");
            if (auto error = output.replace(); error.isNotEmpty())
                return failure (error);

            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            // ok, no error, not a refusal, not stopped, with the meter's report filled in below.
            RenderResult done { true, {}, false, false, meter.finish (seconds) };
            done.report.settings = settings;
            // The report adds dithered only when the output is integer and not an exact copy of
            // the input words.
            done.report.output = outputType.describe() + (outputType.format.isFloat || exact ? "" : ", dithered");
            done.report.headerNote = input.correction;
            done.report.clippedSamples = output.clippedSamples();
            done.report.notCarried = output.notCarried();
            // A plot that fails to write turns this success into a failure, though OUT is already
            // in place.
            return finishPlot (done);
        }

    private:
        /** The render without an output: the same processing and report, nothing written. */
        RenderResult analyze (Processor& processor, const Settings& settings)
        {
            // No destination checks and no input stamp here, since nothing is replaced.
            auto input = openInput (fileFromArgument (options.inputPath));
            if (input.reader == nullptr)
                return failure (input.error);
            const auto channels = (int) input.reader->numChannels;
            const auto sampleRate = input.reader->sampleRate;
            if (auto error = prepareProcessor (processor, sampleRate, channels, options.blockSize); error.isNotEmpty())
                return failure (error);

            startPlot (input.reader->lengthInSamples);
            const auto started = juce::Time::getMillisecondCounterHiRes();
            ReportMeter meter (sampleRate, channels, settings.frequencyHz);
            // No writer and never exact word copies; the processor still runs so the reduction
            // figures are real.
            if (auto error = processAll (*input.reader, processor, nullptr, meter, settings.bypass, false); error.isNotEmpty())
                return failure (error);
            if (isStopRequested())
                return stopped();

            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            RenderResult done { true, {}, false, false, meter.finish (seconds) };
            done.report.settings = settings;
            done.report.output = "nothing (--analyze)";
            done.report.headerNote = input.correction;
            return finishPlot (done);
        }

        void startPlot (juce::int64 frames)
        {
            // The recorder exists only when a plot path was given; its column count follows the
            // plot scale so drawPlot at that scale fills the lane.
            if (options.plotPath.isNotEmpty())
                plot = std::make_unique<PlotRecorder> (frames, plotColumns (options.plotScale));
        }

        /** The picture of a finished render, with the report's figures in its caption. A
            picture that cannot be written fails the run, naming it; the audio stays written. */
        RenderResult finishPlot (RenderResult done) const
        {
            if (plot == nullptr)
                return done;
            const auto& r = done.report;
            PlotCaption caption;
            // Only the input's file name appears in the caption, not its folder.
            caption.fileName = workingFolder().getChildFile (options.inputPath).getFileName();
            caption.settings = formatSettings (r.settings, r.splitUsedHz, options.blockSize);
            caption.figures = "max reduction " + juce::String (r.maxReductionDb, 1) + " dB, reducing > 1 dB "
                            + juce::String (100.0 * r.shareReducingOverOneDb, 1) + " % of the time, high band "
                            + juce::String (r.highBandBeforeDbfs, 1) + " dBFS before, " + juce::String (r.highBandAfterDbfs, 1) + " after";
            // The threshold line is drawn from the settings actually in use, which may come from
            // the preset.
            caption.thresholdDb = r.settings.thresholdDb;
            caption.durationSeconds = r.durationSeconds();
            const auto destination = fileFromArgument (options.plotPath);
            // Creates the plot's folder if it is missing; any error still comes from writePlot.
            destination.getParentDirectory().createDirectory();
            if (auto error = writePlot (destination, drawPlot (*plot, caption, options.plotScale)); error.isNotEmpty())
                return failure (error + (options.analyze ? juce::String() : " (the audio was written)"));
            return done;
        }

        // failure marks an error found while working; refusal sets badArguments for problems found
        // before any audio work.
        static RenderResult failure (const juce::String& error) { return { false, error, false, false, {} }; }
        static RenderResult refusal (const juce::String& error) { return { false, error, true, false, {} }; }

        // Counted as bad arguments, like a refusal.
        RenderResult unknownPreset() const
        {
            return { false, unknownPresetMessage (options), true, false, {} };
        }

        // Sets the stopped flag so callers can tell a requested stop from an error.
        RenderResult stopped() const
        {
            return { false, "stopped before " + options.outputPath.quoted() + " was finished", false, true, {} };
        }

        bool isStopRequested() const
        {
            // With no flag given the render never stops early; a relaxed load is enough because
            // the flag is only polled between blocks.
            return stopRequested != nullptr && stopRequested->load (std::memory_order_relaxed);
        }

        /** The words a reader hands out, as the processor's floats. */
        static void toFloats (const juce::AudioFormatReader& reader, int* const* words, juce::AudioBuffer<float>& block, int count)
        {
            for (int c = 0; c < block.getNumChannels(); ++c)
            {
                auto* samples = block.getWritePointer (c);
                if (reader.usesFloatingPointData)
                    std::memcpy (samples, words[c], sizeof (float) * (size_t) count);
                else
                    juce::FloatVectorOperations::convertFixedToFloat (samples, words[c], 1.0f / 2147483648.0f, count);
            }
        }

        /** Bypassed, the signal path still runs (so a fade would be ready) but nothing of its
            reduction reaches the output, and the report says so. Without an output (analysing)
            the processed blocks are measured only. */
        juce::String processAll (InputReader& reader, Processor& processor, SafeAudioWriter* output, ReportMeter& meter,
                                 bool bypassed, bool writeInputWords)
        {
            const auto channels = (int) reader.numChannels;
            juce::AudioBuffer<float> block (channels, options.blockSize);
            juce::HeapBlock<int> wordStore ((size_t) (channels * options.blockSize));
            // Two channel pointers into one store: for stereo the second starts one block further
            // on, for mono both point at the same region.
            int* words[2] = { wordStore.get(), wordStore.get() + (channels > 1 ? options.blockSize : 0) };
            juce::MidiBuffer midi;
            const auto total = reader.lengthInSamples;

            for (juce::int64 position = 0; position < total && ! isStopRequested();)
            {
                // Blocks are blockSize long except the last: 1000 frames at 512 gives 512 and then
                // 488.
                const auto count = (int) juce::jmin ((juce::int64) options.blockSize, total - position);
                // Shrinking for the last block keeps the allocation, so the loop does no
                // reallocation.
                block.setSize (channels, count, false, false, true);
                if (! reader.read (words, channels, position, count, false))
                    return "cannot read " + options.inputPath.quoted() + ": "
                         + (reader.failure.isNotEmpty() ? reader.failure : juce::String ("the file changed while it was read (its audio ends early)"));
                toFloats (reader, words, block, count);

                // Measured before processBlock because processing replaces the block's samples in
                // place.
                meter.addInput (block, count);
                processor.processBlock (block, midi);
                // Taking the reduction and resetting it to zero means each block reads only what
                // the processor reported since the last block.
                const auto reductionDb = processor.getGainReductionDb().grDb.exchange (0.0f);
                // When bypassed the reduction is reported as zero, since none reaches the output.
                meter.addOutput (block, count, bypassed ? 0.0f : reductionDb);
                if (plot != nullptr)
                    plot->addBlock (position, count, (float) meter.lastInputHighBandDbfs(), bypassed ? 0.0f : reductionDb);

                if (output != nullptr && ! (writeInputWords ? output->writeWords (words, count) : output->write (block, count)))
                    return "cannot write " + options.outputPath.quoted() + ": " + output->writeFailure();

                position += count;
                // Progress counts frames done out of the input's total, after each block.
                if (progress)
                    progress (position, total);
            }
            return {};
        }

        // Held by reference: renderFile builds the Render and runs it in a single expression, so
        // the caller's objects outlive it.
        const Options& options;
        const ProgressCallback& progress;
        const std::atomic<bool>* stopRequested;
        const BeforeReplaceHook& beforeReplace;
        std::unique_ptr<PlotRecorder> plot;
    };
}

RenderResult renderFile (const Options& options, const ProgressCallback& progress, const std::atomic<bool>* stopRequested)
{
    // The plain entry point, with no hook before the replace.
    return renderFile (options, progress, stopRequested, {});
}

RenderResult renderFile (const Options& options, const ProgressCallback& progress, const std::atomic<bool>* stopRequested,
                         const BeforeReplaceHook& beforeReplace)
{
    return Render (options, progress, stopRequested, beforeReplace).run();
}

Settings settingsFor (const Options& options)
{
    Processor processor;
    // The result is ignored: with an unknown preset, loading fails before the overrides are
    // applied, so the processor's defaults alone come back.
    applySettings (processor, options);
    return settingsInUse (processor);
}

juce::String presetError (const Options& options)
{
    Processor processor;
    // A fresh processor each time, so checking a preset leaves no state behind.
    return applySettings (processor, options) ? juce::String() : unknownPresetMessage (options);
}

namespace
{
    /** Why a listed user preset cannot be loaded by its name; empty when it can. */
    juce::String whyUnusable (const dara::core::PresetManager& presets, const juce::String& name)
    {
        // Reasons are tried in order; the last is what remains when the name clashes with nothing
        // and is a legal file name.
        if (presets.getFactoryPresetNames().contains (name))
            return "a factory preset has this name";
        if (juce::File::createLegalFileName (name) != name)
            return "its file name has characters a preset name cannot hold";
        return "the file is not a preset this version can read";
    }
}

juce::String presetList()
{
    Processor processor;
    auto& presets = processor.getPresetManager();

    juce::String text;
    for (const auto& name : presets.getFactoryPresetNames())
        text << name << "\n";
    for (const auto& name : presets.getUserPresetNames())
    {
        // Each user preset is tried on its own fresh processor, so one load does not change what
        // the next one is tried on.
        Processor trial;
        // A user preset sharing a factory preset's name is listed as unusable even when it loads.
        if (trial.getPresetManager().loadPreset (name) && ! presets.getFactoryPresetNames().contains (name))
            text << name << " (user)\n";
        else
            text << name << " (user; cannot be used: " << whyUnusable (presets, name) << ")\n";
    }
    return text;
}

} // namespace dara::plugins::zodaziz::render

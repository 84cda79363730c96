#include "render_Renderer.h"

#include "render_AudioFiles.h"
#include "render_OutputFile.h"

#include <zodaziz_Parameters.h>
#include <zodaziz_Processor.h>

namespace dara::plugins::zodaziz::render
{

namespace
{
    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    juce::AudioProcessorValueTreeState& parameters (Processor& processor)
    {
        return processor.getStateManager().getValueTreeState();
    }

    void setParameter (Processor& processor, const char* id, float value)
    {
        auto* parameter = parameters (processor).getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** The preset first, so that what the command line names explicitly wins over it. False
        when there is no preset of that name. */
    bool applySettings (Processor& processor, const Options& o)
    {
        if (o.presetName.isNotEmpty() && ! processor.getPresetManager().loadPreset (o.presetName))
            return false;

        if (o.frequencyHz)
            setParameter (processor, ids::freq, *o.frequencyHz);
        if (o.thresholdDb)
            setParameter (processor, ids::threshold, *o.thresholdDb);
        if (o.rangeDb)
            setParameter (processor, ids::range, *o.rangeDb);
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
        const auto plain = [&tree] (const char* id) { return tree.getRawParameterValue (id)->load(); };

        Settings s;
        s.frequencyHz = plain (ids::freq);
        s.thresholdDb = plain (ids::threshold);
        s.rangeDb = plain (ids::range);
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
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! processor.setBusesLayout (layout))
            return "the processor does not accept " + juce::String (channels) + " channels";

        processor.prepareToPlay (sampleRate, blockSize);
        return {};
    }

    class Render
    {
    public:
        Render (const Options& o, const ProgressCallback& p, const std::atomic<bool>* stop)
            : options (o), progress (p), stopRequested (stop) {}

        RenderResult run()
        {
            // Before any file is touched: a mistyped preset name must not cost OUT.
            Processor processor;
            if (! applySettings (processor, options))
                return unknownPreset();
            const auto settings = settingsInUse (processor);

            const auto destination = fileFromArgument (options.outputPath);
            if (const auto problem = checkWritableKind (destination.getFullPathName(), "OUT"); problem.isNotEmpty())
                return refusal (problem);

            auto input = openInput (fileFromArgument (options.inputPath));
            if (input.reader == nullptr)
                return failure (input.error);

            OutputType outputType;
            if (const auto error = chooseOutput (destination, options.format, input.format, outputType); error.isNotEmpty())
                return refusal (error);

            SafeAudioWriter output (destination, outputType, input.metadata);
            const auto channels = (int) input.reader->numChannels;
            const auto sampleRate = input.reader->sampleRate;
            if (auto error = output.open (sampleRate, channels); error.isNotEmpty())
                return failure (error);

            if (auto error = prepareProcessor (processor, sampleRate, channels, options.blockSize); error.isNotEmpty())
                return failure (error);

            const auto started = juce::Time::getMillisecondCounterHiRes();
            ReportMeter meter (sampleRate, channels, settings.frequencyHz);
            if (auto error = processAll (*input.reader, processor, output, meter, settings.bypass); error.isNotEmpty())
                return failure (error);
            if (isStopRequested())
                return stopped();
            input.reader.reset(); // IN may be OUT: let go of it before OUT is replaced

            if (auto error = output.commit(); error.isNotEmpty())
                return failure (error);

            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            RenderResult done { true, {}, false, false, meter.finish (seconds) };
            done.report.settings = settings;
            done.report.output = outputType.describe() + (outputType.format.isFloat ? "" : ", dithered");
            done.report.headerNote = input.correction;
            return done;
        }

    private:
        static RenderResult failure (const juce::String& error) { return { false, error, false, false, {} }; }
        static RenderResult refusal (const juce::String& error) { return { false, error, true, false, {} }; }

        RenderResult unknownPreset() const
        {
            return { false, unknownPresetMessage (options), true, false, {} };
        }

        RenderResult stopped() const
        {
            return { false, "stopped before " + options.outputPath.quoted() + " was finished", false, true, {} };
        }

        bool isStopRequested() const
        {
            return stopRequested != nullptr && stopRequested->load (std::memory_order_relaxed);
        }

        /** Bypassed, the signal path still runs (so a fade would be ready) but nothing of its
            reduction reaches the output, and the report says so. */
        juce::String processAll (juce::AudioFormatReader& reader, Processor& processor, SafeAudioWriter& output, ReportMeter& meter,
                                 bool bypassed)
        {
            juce::AudioBuffer<float> block ((int) reader.numChannels, options.blockSize);
            juce::MidiBuffer midi;
            const auto total = reader.lengthInSamples;

            for (juce::int64 position = 0; position < total && ! isStopRequested();)
            {
                const auto count = (int) juce::jmin ((juce::int64) options.blockSize, total - position);
                block.setSize (block.getNumChannels(), count, false, false, true);
                if (! reader.read (&block, 0, count, position, true, true))
                    return "cannot read " + options.inputPath.quoted() + ": the file changed while it was read (its audio ends early)";

                meter.addInput (block, count);
                processor.processBlock (block, midi);
                const auto reductionDb = processor.getGainReductionDb().grDb.exchange (0.0f);
                meter.addOutput (block, count, bypassed ? 0.0f : reductionDb);

                if (! output.write (block, count))
                    return "cannot write " + options.outputPath.quoted() + ": the disk refused the data";

                position += count;
                if (progress)
                    progress (position, total);
            }
            return {};
        }

        const Options& options;
        const ProgressCallback& progress;
        const std::atomic<bool>* stopRequested;
    };
}

RenderResult renderFile (const Options& options, const ProgressCallback& progress, const std::atomic<bool>* stopRequested)
{
    return Render (options, progress, stopRequested).run();
}

Settings settingsFor (const Options& options)
{
    Processor processor;
    applySettings (processor, options);
    return settingsInUse (processor);
}

juce::String presetError (const Options& options)
{
    Processor processor;
    return applySettings (processor, options) ? juce::String() : unknownPresetMessage (options);
}

namespace
{
    /** Why a listed user preset cannot be loaded by its name; empty when it can. */
    juce::String whyUnusable (const dara::core::PresetManager& presets, const juce::String& name)
    {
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
        Processor trial;
        if (trial.getPresetManager().loadPreset (name) && ! presets.getFactoryPresetNames().contains (name))
            text << name << " (user)\n";
        else
            text << name << " (user; cannot be used: " << whyUnusable (presets, name) << ")\n";
    }
    return text;
}

} // namespace dara::plugins::zodaziz::render

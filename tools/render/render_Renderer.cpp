#include "render_Renderer.h"

#include "render_AudioFiles.h"

#include <plugins/zodaziz/zodaziz_Parameters.h>
#include <plugins/zodaziz/zodaziz_Processor.h>

namespace dara::plugins::zodaziz::render
{

namespace
{
    juce::File fileFromArgument (const juce::String& path)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (path);
    }

    void setParameter (Processor& processor, const char* id, float value)
    {
        auto* parameter = processor.getStateManager().getValueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    /** The processor with the options in place before prepare, so Listen and Bypass start
        settled rather than fading in. */
    juce::String prepareProcessor (Processor& processor, const Options& o, double sampleRate, int channels)
    {
        setParameter (processor, ids::freq, o.frequencyHz);
        setParameter (processor, ids::threshold, o.thresholdDb);
        setParameter (processor, ids::range, o.rangeDb);
        setParameter (processor, ids::listen, o.listen ? 1.0f : 0.0f);
        setParameter (processor, ids::bypass, o.bypass ? 1.0f : 0.0f);

        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (! processor.setBusesLayout (layout))
            return "the processor does not accept " + juce::String (channels) + " channels";

        processor.prepareToPlay (sampleRate, o.blockSize);
        return {};
    }

    class Render
    {
    public:
        Render (const Options& o, const ProgressCallback& p) : options (o), progress (p) {}

        RenderResult run()
        {
            juce::AudioFormatManager formats;
            registerInputFormats (formats);
            auto input = openInput (formats, fileFromArgument (options.inputPath));
            if (input.reader == nullptr)
                return failure (input.error);

            SafeAudioWriter output (fileFromArgument (options.outputPath));
            const auto channels = (int) input.reader->numChannels;
            const auto sampleRate = input.reader->sampleRate;
            if (auto error = output.open (sampleRate, channels); error.isNotEmpty())
                return failure (error);

            Processor processor;
            if (auto error = prepareProcessor (processor, options, sampleRate, channels); error.isNotEmpty())
                return failure (error);

            const auto started = juce::Time::getMillisecondCounterHiRes();
            ReportMeter meter (sampleRate, channels, options.frequencyHz);
            if (auto error = processAll (*input.reader, processor, output, meter); error.isNotEmpty())
                return failure (error);
            input.reader.reset(); // IN may be OUT: let go of it before OUT is replaced

            if (auto error = output.commit(); error.isNotEmpty())
                return failure (error);

            const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
            return { true, {}, meter.finish (seconds) };
        }

    private:
        static RenderResult failure (const juce::String& error) { return { false, error, {} }; }

        juce::String processAll (juce::AudioFormatReader& reader, Processor& processor, SafeAudioWriter& output, ReportMeter& meter)
        {
            juce::AudioBuffer<float> block ((int) reader.numChannels, options.blockSize);
            juce::MidiBuffer midi;
            const auto total = reader.lengthInSamples;

            for (juce::int64 position = 0; position < total;)
            {
                const auto count = (int) juce::jmin ((juce::int64) options.blockSize, total - position);
                block.setSize (block.getNumChannels(), count, false, false, true);
                if (! reader.read (&block, 0, count, position, true, true))
                    return "cannot read " + options.inputPath.quoted() + ": the audio data ends early";

                meter.addInput (block, count);
                processor.processBlock (block, midi);
                meter.addOutput (block, count, processor.getGainReductionDb().grDb.exchange (0.0f));

                if (! output.write (block, count))
                    return "cannot write " + options.outputPath.quoted() + ": the disk refused the data";

                position += count;
                if (progress)
                    progress ((double) position / (double) total);
            }
            return {};
        }

        const Options& options;
        const ProgressCallback& progress;
    };
}

RenderResult renderFile (const Options& options, const ProgressCallback& progress)
{
    return Render (options, progress).run();
}

} // namespace dara::plugins::zodaziz::render

/*
 * Prepares what the benchmarks run: one looped test signal per regime, names for workloads, and a
 * Session that feeds that signal chunk by chunk to the implementation the Workload picks. The
 * Session copies the next chunkFrames of its signal into a work buffer, runs the chosen Path on it
 * in place and advances a wrapping position. The signal is made once per Session and never
 * changed, so every call sees fresh input.
 */
#include "bench_Workload.h"

#include "support/zodaziz_ReferenceSignalPath.h"

#include <zodaziz_Processor.h>

namespace dara::bench
{

namespace
{
    // A multiple of every chunk size measured, so the loop over it never splits a chunk.
    constexpr int signalFrames = 49152;

    /** White noise through a first difference: its energy sits in the top octaves, like an
        s, and its high band stays about 10 dB above the default Threshold. */
    juce::AudioBuffer<float> makeSignal (Regime regime, int channels)
    {
        // A juce::AudioBuffer is not zeroed when it is made, so silence depends on the clear()
        // below.
        juce::AudioBuffer<float> signal (channels, signalFrames);
        signal.clear();
        if (regime == Regime::silence)
            return signal;

        // Idle's amplitude is 200 times smaller than active's, about 46 dB lower.
        const float amplitude = regime == Regime::active ? 0.06f : 0.0003f;
        // A fixed seed gives every Session of one regime the same samples, so the reference and
        // the processor are measured on identical input; each channel draws the next values, so
        // the channels differ.
        juce::Random random (42);
        for (int c = 0; c < channels; ++c)
        {
            float previous = 0.0f;
            for (int i = 0; i < signalFrames; ++i)
            {
                // white lies in [-amplitude, amplitude), so the first difference peaks at twice
                // that, at most 0.12 for active; previous restarts at 0 on each channel.
                const float white = amplitude * (random.nextFloat() * 2.0f - 1.0f);
                signal.setSample (c, i, white - previous);
                previous = white;
            }
        }
        return signal;
    }
}

std::string nameOf (Implementation implementation)
{
    return implementation == Implementation::processor ? "processor" : "reference";
}

std::string nameOf (Regime regime)
{
    switch (regime)
    {
        case Regime::active: return "active";
        case Regime::idle:   return "idle";
        // Silence and any other value fall through to this name.
        default:             return "silence";
    }
}

std::string nameOf (const Workload& workload)
{
    // For example "reference/idle/mono/512"; any channel count other than 2 is named mono.
    return nameOf (workload.implementation) + "/" + nameOf (workload.regime) + "/"
         + (workload.channels == 2 ? "stereo" : "mono") + "/" + std::to_string (workload.chunkFrames);
}

class Session::Path
{
public:
    virtual ~Path() = default;
    virtual void process (juce::AudioBuffer<float>& chunk) = 0;
};

namespace
{
    class ProcessorPath : public Session::Path
    {
    public:
        explicit ProcessorPath (int chunkFrames) { processor.prepareToPlay (benchSampleRate, chunkFrames); }
        void process (juce::AudioBuffer<float>& chunk) override { processor.processBlock (chunk, midi); }

    private:
        plugins::zodaziz::Processor processor;
        juce::MidiBuffer midi;
    };

    class ReferencePath : public Session::Path
    {
    public:
        explicit ReferencePath (int chunkFrames) { reference.prepare (benchSampleRate, chunkFrames, parameters); }
        void process (juce::AudioBuffer<float>& chunk) override { reference.process (chunk, parameters); }

    private:
        test::ReferenceSignalPath reference;
        test::ReferenceSignalPath::Parameters parameters; // the factory defaults
    };
}

Session::Session (const Workload& workload)
    : signal (makeSignal (workload.regime, workload.channels)),
      chunk (workload.channels, workload.chunkFrames)
{
    // The Path is fixed for the Session's life, and each Path prepares itself for the chunk size
    // at construction.
    if (workload.implementation == Implementation::processor)
        path = std::make_unique<ProcessorPath> (workload.chunkFrames);
    else
        path = std::make_unique<ReferencePath> (workload.chunkFrames);
}

Session::~Session() = default;

void Session::processNextChunk()
{
    // signalFrames is a multiple of 64 and 512, so position + frames never passes its end: with
    // 512, position 48640 reads up to 49152 and then wraps to 0.
    const int frames = chunk.getNumSamples();
    for (int c = 0; c < chunk.getNumChannels(); ++c)
        chunk.copyFrom (c, 0, signal, c, position, frames);
    // The path processes the work buffer in place, and the copy above overwrites it each call, so
    // output never feeds back as input.
    path->process (chunk);
    position = (position + frames) % signalFrames;
}

} // namespace dara::bench

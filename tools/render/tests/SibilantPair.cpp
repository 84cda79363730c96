// Makes a sibilant stereo test file and compares two renderings of it, for holding one build's
// renderer to another's (the aarch64 renderer to the x86-64 one):
//   zodaziz_sibilant_pair make OUT.wav
//   zodaziz_sibilant_pair compare A.wav B.wav TOLERANCE
// compare prints the largest difference and fails when it is above TOLERANCE or the files
// differ in shape.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
    constexpr double sampleRate = 48000.0;

    /** Three seconds of a voice-like low tone with bursts of hiss, louder and brighter on the
        left, quieter on the right, and a stretch of silence: every regime of the de-esser. */
    juce::AudioBuffer<float> sibilantSignal()
    {
        const int frames = (int) (3.0 * sampleRate);
        juce::AudioBuffer<float> signal (2, frames);
        juce::Random random (20261214);
        float previousNoise = 0.0f;
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / sampleRate;
            const double burstPhase = std::fmod (t, 0.5);
            const bool silent = t >= 2.5;
            const float envelope = burstPhase < 0.15 ? (float) std::sin (juce::MathConstants<double>::pi * burstPhase / 0.15) : 0.0f;
            const float white = random.nextFloat() * 2.0f - 1.0f;
            const float hiss = white - previousNoise; // a first difference: mostly above 6 kHz
            previousNoise = white;
            const float voice = (float) (0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t)
                                         + 0.08 * std::sin (2.0 * juce::MathConstants<double>::pi * 900.0 * t));
            signal.setSample (0, i, silent ? 0.0f : voice + 0.45f * envelope * hiss);
            signal.setSample (1, i, silent ? 0.0f : 0.7f * voice + 0.2f * envelope * hiss);
        }
        return signal;
    }

    int make (const juce::File& out)
    {
        out.deleteFile();
        std::unique_ptr<juce::OutputStream> stream (out.createOutputStream().release());
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));
        if (writer == nullptr)
            return 1;
        stream.release(); // the writer owns it now
        const auto signal = sibilantSignal();
        return writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples()) ? 0 : 1;
    }

    std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    int compare (const juce::File& a, const juce::File& b, double tolerance)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        auto first = open (formats, a);
        auto second = open (formats, b);
        if (first == nullptr || second == nullptr)
        {
            std::fprintf (stderr, "cannot read %s\n", (first == nullptr ? a : b).getFullPathName().toRawUTF8());
            return 1;
        }
        if (first->lengthInSamples != second->lengthInSamples || first->numChannels != second->numChannels)
        {
            std::fprintf (stderr, "the files differ in length or channel count\n");
            return 1;
        }

        const int frames = (int) first->lengthInSamples, channels = (int) first->numChannels;
        juce::AudioBuffer<float> x (channels, frames), y (channels, frames);
        first->read (&x, 0, frames, 0, true, true);
        second->read (&y, 0, frames, 0, true, true);
        double largest = 0.0;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
            {
                const double difference = std::abs ((double) x.getSample (c, i) - (double) y.getSample (c, i));
                largest = std::isnan (difference) ? INFINITY : std::max (largest, difference);
            }
        std::printf ("%d frames, %d channels: largest difference %g (tolerance %g)\n", frames, channels, largest, tolerance);
        return largest <= tolerance ? 0 : 1;
    }
}

int main (int argc, char** argv)
{
    const juce::String mode (argc > 1 ? argv[1] : "");
    if (mode == "make" && argc == 3)
        return make (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (mode == "compare" && argc == 5)
        return compare (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]),
                        juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]),
                        std::atof (argv[4]));
    std::fprintf (stderr, "usage: zodaziz_sibilant_pair make OUT.wav | compare A.wav B.wav TOLERANCE\n");
    return 2;
}

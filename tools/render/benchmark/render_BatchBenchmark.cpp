// How well the batch form uses the cores: the built zodaziz-render de-esses the same 20
// generated files with one worker, with two and with far more workers than cores, and the
// throughputs are compared. Then the share of a render that goes into proving each output
// (reading it back whole before it replaces anything) is measured on the outputs. A
// benchmark, not a test: the figures depend on the machine and on what else it runs.
//
//   zodaziz_render_batch_bench [ROUNDS]    (default 3; each form's best round counts)
#include <render_AudioFiles.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>

namespace
{
    constexpr int fileCount = 20;
    constexpr double sampleRate = 44100.0;
    constexpr double pi = 3.14159265358979323846;

    /** A voice-like tone with sibilant bursts and a little noise, `seconds` long, in stereo. */
    juce::AudioBuffer<float> dialogue (double seconds, juce::Random& random)
    {
        juce::AudioBuffer<float> b (2, (int) (seconds * sampleRate));
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            const bool sibilant = std::fmod (t, 0.7) < 0.12;
            const double voice = 0.3 * std::sin (2.0 * pi * 180.0 * t) + 0.1 * std::sin (2.0 * pi * 540.0 * t);
            const double hiss = sibilant ? 0.3 * std::sin (2.0 * pi * 7200.0 * t) : 0.0;
            for (int c = 0; c < 2; ++c)
                b.setSample (c, i, (float) (voice + hiss + 0.01 * (random.nextFloat() - 0.5f)));
        }
        return b;
    }

    /** Twenty files of 10 to 48 seconds, so that handing out the longest first matters. */
    double writeFiles (const juce::File& folder)
    {
        juce::Random random (17);
        double totalSeconds = 0.0;
        for (int i = 0; i < fileCount; ++i)
        {
            const double seconds = 10.0 + 2.0 * i;
            const auto audio = dialogue (seconds, random);
            const auto file = folder.getChildFile ("episode-" + juce::String (i + 1).paddedLeft ('0', 2) + ".wav");
            auto stream = std::make_unique<juce::FileOutputStream> (file);
            std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));
            stream.release();
            writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
            totalSeconds += seconds;
        }
        return totalSeconds;
    }

    juce::File renderer()
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        return self.getSiblingFile ("zodaziz-render" + self.getFileExtension());
    }

    /** Wall-clock seconds of one batch run; negative when the renderer failed. */
    double timeBatch (const juce::File& inputs, const juce::File& outputs, int jobs)
    {
        outputs.deleteRecursively();
        juce::ChildProcess process;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        if (! process.start (juce::StringArray { renderer().getFullPathName(), inputs.getFullPathName(), "--out-dir",
                                                 outputs.getFullPathName(), "--jobs", juce::String (jobs) }))
            return -1.0;
        process.readAllProcessOutput();
        process.waitForProcessToFinish (-1);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        return process.getExitCode() == 0 ? seconds : -1.0;
    }

    /** Seconds to read every output back as the renderer proves it: opened with its reader and
        decoded whole. */
    double timeReadBack (const juce::File& outputs)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        juce::HeapBlock<int> block (2 * 8192);
        int* channels[2] = { block.get(), block.get() + 8192 };
        for (const auto& file : outputs.findChildFiles (juce::File::findFiles, false, "*.wav"))
        {
            const auto opened = dara::plugins::zodaziz::render::openInput (file);
            if (opened.reader == nullptr)
                return -1.0;
            auto& reader = *opened.reader;
            for (juce::int64 at = 0; at < reader.lengthInSamples; at += 8192)
                if (! reader.read (channels, 2, at, (int) juce::jmin ((juce::int64) 8192, reader.lengthInSamples - at), false))
                    return -1.0;
        }
        return (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    }
}

int main (int argc, char** argv)
{
    const int rounds = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 3;
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zodaziz-batch-bench", {}, false);
    const auto inputs = scratch.getChildFile ("in");
    inputs.createDirectory();
    const auto audioSeconds = writeFiles (inputs);
    std::printf ("%d files, %.0f s of stereo audio at 44.1 kHz; best of %d rounds\n", fileCount, audioSeconds, rounds);

    // The forms take turns, so a busy spell on the machine does not fall on one form only.
    constexpr int forms[] = { 1, 2, 64 };
    double best[3] = { 1e300, 1e300, 1e300 };
    double bestReadBack = 1e300;
    for (int round = 0; round < rounds; ++round)
        for (int form = 0; form < 3; ++form)
        {
            const auto jobs = forms[form];
            const auto seconds = timeBatch (inputs, scratch.getChildFile ("out"), jobs);
            const auto readBack = jobs == 1 ? timeReadBack (scratch.getChildFile ("out")) : 0.0;
            if (seconds < 0.0 || readBack < 0.0)
            {
                std::fprintf (stderr, "zodaziz-render failed with --jobs %d\n", jobs);
                scratch.deleteRecursively();
                return 1;
            }
            best[form] = juce::jmin (best[form], seconds);
            if (jobs == 1)
                bestReadBack = juce::jmin (bestReadBack, readBack);
        }
    scratch.deleteRecursively();

    for (int form = 0; form < 3; ++form)
        std::printf ("--jobs %-3d %6.2f s  %5.0fx real time\n", forms[form], best[form], audioSeconds / best[form]);
    std::printf ("speed-up  %.2fx with 2 workers, %.2fx with %d (%d cores)\n", best[0] / best[1], best[0] / best[2], forms[2],
                 juce::SystemStats::getNumCpus());
    std::printf ("proof     %.2f s of reading back per %.2f s of --jobs 1 (%.1f %%)\n", bestReadBack, best[0],
                 100.0 * bestReadBack / best[0]);
    return 0;
}

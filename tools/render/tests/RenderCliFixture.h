#pragma once

#include <render_AudioFiles.h>

#include <zodaziz_Processor.h>

#include <dara_Identity.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#if ! JUCE_WINDOWS
 #include <csignal>
 #include <fcntl.h>
 #include <functional>
 #include <spawn.h>
 #include <sys/wait.h>
 #include <unistd.h>

extern char** environ;
#endif

/** What the end-to-end tests share: generated audio, a scratch folder of their own and the
    built renderer run as a child process. */
namespace render_test
{
    constexpr double pi = 3.14159265358979323846;

    struct Outcome
    {
        int exitCode = -1;
        juce::String output; // stdout and stderr together
    };

    struct Audio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        unsigned int bitsPerSample = 0;
        bool isFloat = false;
    };

    inline juce::File renderer()
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        return self.getSiblingFile ("zodaziz-render" + self.getFileExtension());
    }

    /** A low voice-like tone with a loud 200 ms burst of high tone every second, like the s
        sounds of slow speech. */
    inline juce::AudioBuffer<float> sibilantPhrase (int channels, double sampleRate, double seconds)
    {
        juce::AudioBuffer<float> b (channels, (int) (seconds * sampleRate));
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            const bool sibilant = std::fmod (t, 1.0) >= 0.3 && std::fmod (t, 1.0) < 0.5;
            const double voice = 0.3 * std::sin (2.0 * pi * 220.0 * t);
            const double hiss = sibilant ? 0.4 * std::sin (2.0 * pi * 7500.0 * t) : 0.0;
            for (int c = 0; c < channels; ++c)
                b.setSample (c, i, (float) (voice + hiss * (c == 0 ? 1.0 : 0.8)));
        }
        return b;
    }

    inline juce::AudioBuffer<float> tone (int channels, double frequency, double sampleRate, int samples)
    {
        juce::AudioBuffer<float> b (channels, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                b.setSample (c, i, (float) (0.5 * std::sin (2.0 * pi * frequency * i / sampleRate)));
        return b;
    }

    /** A WAV format chunk's fields. */
    struct WavFormat
    {
        int tag = 1; // 1 integer PCM, 3 float, 6 A-law, 7 mu-law, 2 ADPCM
        int channels = 1;
        int sampleRate = 44100;
        int bits = 16;
    };

    /** A WAV file byte by byte, so that tests can give it any header, damaged ones too:
        `riffSize` and `dataSize` as declared (-1: the true sizes), chunks of their own before
        the format chunk, and the data chunk before the format chunk if asked. */
    inline juce::MemoryBlock wavBytes (const WavFormat& f, const juce::MemoryBlock& samples, juce::int64 riffSize = -1,
                                       juce::int64 dataSize = -1, const juce::MemoryBlock& before = {}, bool dataFirst = false)
    {
        juce::MemoryOutputStream fmt, data, out;
        const auto frameBytes = f.channels * f.bits / 8;
        fmt.write ("fmt ", 4);
        fmt.writeInt (16);
        fmt.writeShort ((short) f.tag);
        fmt.writeShort ((short) f.channels);
        fmt.writeInt (f.sampleRate);
        fmt.writeInt (f.sampleRate * frameBytes);
        fmt.writeShort ((short) frameBytes);
        fmt.writeShort ((short) f.bits);
        data.write ("data", 4);
        data.writeInt ((int) (dataSize >= 0 ? dataSize : (juce::int64) samples.getSize()));
        data << samples;

        const auto total = 4 + before.getSize() + fmt.getDataSize() + data.getDataSize();
        out.write ("RIFF", 4);
        out.writeInt ((int) (riffSize >= 0 ? riffSize : (juce::int64) total));
        out.write ("WAVE", 4);
        out << before;
        if (dataFirst)
            out << data.getMemoryBlock() << fmt.getMemoryBlock();
        else
            out << fmt.getMemoryBlock() << data.getMemoryBlock();
        return out.getMemoryBlock();
    }

    /** 16-bit samples of a test tone (mono, or the same on both channels), as a WAV's bytes. */
    inline juce::MemoryBlock pcm16 (int frames, int channels = 1, bool bigEndian = false)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                const auto value = (short) (8000.0 * std::sin (i * 0.05) + c);
                bigEndian ? out.writeShortBigEndian (value) : out.writeShort (value);
            }
        return out.getMemoryBlock();
    }

    /** An AIFF file with a COMM chunk declaring `declaredFrames` and an SSND chunk declaring
        `ssndSize` bytes (-1: the true sizes); `bits` as declared, samples as given. */
    inline juce::MemoryBlock aiffBytes (int channels, int bits, const juce::MemoryBlock& samples, juce::int64 declaredFrames = -1,
                                        juce::int64 ssndSize = -1)
    {
        juce::MemoryOutputStream out;
        const auto frameBytes = juce::jmax (1, channels * bits / 8);
        out.write ("FORM", 4);
        out.writeIntBigEndian ((int) (4 + 26 + 16 + samples.getSize()));
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian ((short) channels);
        out.writeIntBigEndian ((int) (declaredFrames >= 0 ? declaredFrames : (juce::int64) samples.getSize() / frameBytes));
        out.writeShortBigEndian ((short) bits);
        const unsigned char rate44100[10] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, 10);
        out.write ("SSND", 4);
        out.writeIntBigEndian ((int) (ssndSize >= 0 ? ssndSize : (juce::int64) samples.getSize() + 8));
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
        out << samples;
        return out.getMemoryBlock();
    }

    inline double rmsDb (const juce::AudioBuffer<float>& b)
    {
        return juce::Decibels::gainToDecibels (b.getRMSLevel (0, 0, b.getNumSamples()), -200.0f);
    }

    // The variable the renderer reads its application-data folder from: user presets live
    // below it and the session log is written there.
   #if JUCE_WINDOWS
    inline const char* const applicationDataVariable = "APPDATA";
   #else
    inline const char* const applicationDataVariable = "XDG_CONFIG_HOME";
   #endif

    inline void setEnvironmentVariable (const char* name, const juce::String& value)
    {
       #if JUCE_WINDOWS
        _wputenv_s (juce::String (name).toWideCharPointer(), value.toWideCharPointer()); // empty removes it
       #else
        if (value.isEmpty())
            unsetenv (name);
        else
            setenv (name, value.toRawUTF8(), 1);
       #endif
    }

   #if ! JUCE_WINDOWS
    /** Starts the renderer with these arguments (full paths), its output thrown away, and
        returns its process id (0 when it could not be started), for tests that signal it. */
    inline pid_t startRenderer (const juce::StringArray& arguments)
    {
        std::vector<std::string> words { renderer().getFullPathName().toStdString() };
        for (const auto& a : arguments)
            words.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& w : words)
            argv.push_back (w.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        if (posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            child = 0;
        posix_spawn_file_actions_destroy (&actions);
        return child;
    }

    /** Once `ready` holds (a minute at most: a safety limit, not a measurement), sends the
        signal to the child and returns its exit code; -1 when it did not end by exiting. */
    inline int interruptWhen (pid_t child, int signalNumber, const std::function<bool()>& ready)
    {
        const auto giveUp = juce::Time::getMillisecondCounter() + 60000;
        while (! ready() && juce::Time::getMillisecondCounter() < giveUp)
            juce::Thread::sleep (5);
        kill (child, signalNumber);

        int status = 0;
        if (waitpid (child, &status, 0) != child || ! WIFEXITED (status))
            return -1;
        return WEXITSTATUS (status);
    }
   #endif

    inline juce::File scratchFolder (const char* prefix)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, {}, false);
    }

    class RenderCli : public testing::Test
    {
    protected:
        // Every renderer the test starts inherits an application-data folder of the test's
        // own, so no test sees or changes the user's presets. It lies outside the scratch
        // folder, whose contents some tests count.
        void SetUp() override
        {
            folder = scratchFolder ("zodaziz-render-test");
            appData = scratchFolder ("zodaziz-render-appdata");
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_TRUE (appData.createDirectory());
            previousAppData = juce::SystemStats::getEnvironmentVariable (applicationDataVariable, {});
            setEnvironmentVariable (applicationDataVariable, appData.getFullPathName());
            ASSERT_TRUE (renderer().existsAsFile()) << renderer().getFullPathName();
        }

        void TearDown() override
        {
            setEnvironmentVariable (applicationDataVariable, previousAppData);
            appData.deleteRecursively();
            folder.deleteRecursively();
        }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        juce::File userPresetFolder() const { return appData.getChildFile (dara::identity::applicationDataFolder).getChildFile (dara::identity::productName).getChildFile ("Presets"); }

        /** A preset file as the plug-in saves it, naming only the three level controls. */
        static void writePreset (const juce::File& f, float frequencyHz, float thresholdDb, float rangeDb)
        {
            ASSERT_TRUE (f.getParentDirectory().createDirectory());
            juce::XmlElement preset ("PARAMS");
            const std::pair<const char*, float> values[] = { { "freq", frequencyHz }, { "threshold", thresholdDb }, { "range", rangeDb } };
            for (const auto& [id, value] : values)
            {
                auto* parameter = preset.createNewChildElement ("PARAM");
                parameter->setAttribute ("id", id);
                parameter->setAttribute ("value", value);
            }
            ASSERT_TRUE (preset.writeTo (f));
        }

        static void write (const juce::File& f, juce::AudioFormat&& format, const juce::AudioBuffer<float>& samples,
                           double sampleRate, int bits)
        {
            f.deleteFile();
            f.getParentDirectory().createDirectory();
            auto stream = std::make_unique<juce::FileOutputStream> (f);
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
                stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
            ASSERT_NE (writer, nullptr);
            stream.release();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples()));
        }

        static void writeWav (const juce::File& f, const juce::AudioBuffer<float>& samples, double sampleRate = 44100.0, int bits = 32)
        {
            write (f, juce::WavAudioFormat(), samples, sampleRate, bits);
        }

        static Audio read (const juce::File& f)
        {
            juce::AudioFormatManager formats;
            dara::plugins::zodaziz::render::registerInputFormats (formats);
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (f));
            Audio audio;
            if (reader == nullptr)
                return audio;
            audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
            reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
            audio.sampleRate = reader->sampleRate;
            audio.bitsPerSample = reader->bitsPerSample;
            audio.isFloat = reader->usesFloatingPointData;
            return audio;
        }

        /** Runs the renderer with paths given relative to the scratch folder; `prefix` is a
            command that starts the renderer (as another user, say). */
        Outcome runRenderer (const juce::StringArray& arguments, const juce::StringArray& prefix = {}) const
        {
            auto command = prefix;
            command.add (renderer().getFullPathName());
            for (const auto& a : arguments)
                command.add (a.startsWith ("@") ? file (a.substring (1).replaceCharacter ('/', juce::File::getSeparatorChar())).getFullPathName() : a);

            juce::ChildProcess process;
            Outcome run;
            if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
                return run;
            run.output = process.readAllProcessOutput();
            process.waitForProcessToFinish (60000);
            // On Windows the reader stops once the pipe looks empty and the child has exited,
            // which can race with the child's last write: whatever is still in the pipe is
            // collected now.
            run.output += process.readAllProcessOutput();
            run.exitCode = (int) process.getExitCode();
            return run;
        }

        juce::File folder, appData;
        juce::String previousAppData;
    };

    inline void expectSameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        ASSERT_EQ (a.getNumChannels(), b.getNumChannels());
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (c, i) != b.getSample (c, i))
                    FAIL() << "channel " << c << " sample " << i << ": " << a.getSample (c, i) << " vs " << b.getSample (c, i);
    }

    inline double numberAfter (const juce::String& text, const juce::String& label)
    {
        return text.fromFirstOccurrenceOf (label, false, false).trimStart().getDoubleValue();
    }

    /** The value of the report line with this label; empty when there is no such line. */
    inline juce::String reportLine (const juce::String& report, const juce::String& label)
    {
        const auto start = "\n  " + label + " ";
        if (! report.contains (start))
            return {};
        // trimEnd: the line ends in CR LF on Windows.
        return report.fromFirstOccurrenceOf (start, false, false).trimStart().upToFirstOccurrenceOf ("\n", false, false).trimEnd();
    }
} // namespace render_test

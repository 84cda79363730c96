// End-to-end tests of the one-file form: the built zodaziz-render, run as a child process on
// generated files.
#include "RenderCliFixture.h"

#include <dara_Identity.h>

using namespace render_test;

TEST_F (RenderCli, DeEssesAStereoPhraseAndReports)
{
    const auto input = sibilantPhrase (2, 44100.0, 2.0);
    writeWav (file ("phrase.wav"), input, 44100.0, 16);

    const auto run = runRenderer ({ "@phrase.wav", "@phrase-out.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    // A 16-bit input gives a 16-bit output, dithered down from the processor's floats.
    const auto out = read (file ("phrase-out.wav"));
    EXPECT_FALSE (out.isFloat);
    EXPECT_EQ (out.bitsPerSample, 16u);
    EXPECT_EQ (reportLine (run.output, "written as"), "16-bit WAV, dithered") << run.output;
    EXPECT_EQ (out.sampleRate, 44100.0);
    EXPECT_EQ (out.samples.getNumChannels(), 2);
    EXPECT_EQ (out.samples.getNumSamples(), input.getNumSamples());

    // The hiss bursts are 0.4 of full scale: far above the default threshold, so the band
    // above 6 kHz is turned down by about the full 12 dB Range while they last.
    EXPECT_TRUE (run.output.contains ("2.00 s, stereo, 44100 Hz")) << run.output;
    const double maxReduction = numberAfter (run.output, "max reduction");
    EXPECT_GT (maxReduction, 10.0);
    EXPECT_LE (maxReduction, 12.0);
    const double share = numberAfter (run.output, "reducing > 1 dB");
    // The bursts fill 20 % of the phrase; the detector and gain release (60 ms each) hold
    // more than 1 dB for a few hundred milliseconds after each, but not through the gaps.
    EXPECT_GT (share, 20.0);
    EXPECT_LT (share, 70.0);
    const auto highBand = run.output.fromFirstOccurrenceOf ("high band", false, false);
    const double before = highBand.trimStart().getDoubleValue();
    const double after = highBand.fromFirstOccurrenceOf ("before,", false, false).trimStart().getDoubleValue();
    EXPECT_LT (after, before - 6.0) << run.output;
    EXPECT_TRUE (run.output.contains ("x real time")) << run.output;

    // Between the bursts the voice passes; the output is never louder than the input.
    EXPECT_NEAR (rmsDb (out.samples), rmsDb (input), 6.0);
}

#if JUCE_LINUX
// A new account: no configuration folder yet, and no XDG_CONFIG_HOME either. The session log
// still appears, in the ~/.config the run created.
TEST_F (RenderCli, FreshAccountGetsItsSessionLog)
{
    writeWav (file ("phrase.wav"), sibilantPhrase (1, 44100.0, 0.2));
    const auto home = file ("empty-home");
    ASSERT_TRUE (home.createDirectory());

    const auto previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setEnvironmentVariable (applicationDataVariable, {});
    setEnvironmentVariable ("HOME", home.getFullPathName());
    const auto run = runRenderer ({ "@phrase.wav", "@phrase-out.wav" });
    setEnvironmentVariable ("HOME", previousHome);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto diag = home.getChildFile (".config").getChildFile (dara::identity::applicationDataFolder).getChildFile ("diag");
    const auto logs = diag.findChildFiles (juce::File::findFiles, false, "*.log");
    ASSERT_EQ (logs.size(), 1) << diag.getFullPathName();
    EXPECT_TRUE (logs[0].loadFileAsString().contains ("=== session start ==="));
}
#endif

TEST_F (RenderCli, PresetSetsTheStartingPointAndFlagsOverrideIt)
{
    writeWav (file ("phrase.wav"), sibilantPhrase (2, 44100.0, 1.0));
    writePreset (userPresetFolder().getChildFile ("My Voice.vevoduvori"), 4321.0f, -50.0f, 20.0f);

    // The 7.5 kHz hiss bursts lie far above every threshold here: where the split is below
    // them they are turned down by the full Range in use and fill the report's high band.
    struct Case { juce::StringArray flags; const char* preset; const char* settings; float rangeDb; bool hissAboveSplit; };
    const Case cases[] = {
        { {}, "", "6000 Hz, threshold -30.0 dB, range 12.0 dB, block 512", 12.0f, true },
        { { "--preset", "Creative - Dark Vocal" }, "Creative - Dark Vocal", "4500 Hz, threshold -45.0 dB, range 24.0 dB, block 512", 24.0f, true },
        // Flags win wherever they stand; what they leave out stays the preset's.
        { { "--range", "3", "--preset", "Creative - Dark Vocal", "--listen" }, "Creative - Dark Vocal",
          "4500 Hz, threshold -45.0 dB, range 3.0 dB, listen, block 512", 3.0f, true },
        { { "--preset", "My Voice" }, "My Voice", "4321 Hz, threshold -50.0 dB, range 20.0 dB, block 512", 20.0f, true },
        // Split above the hiss: the high band measured is the one above 10.5 kHz.
        { { "--preset", "Drums - Cymbal Ess" }, "Drums - Cymbal Ess", "10500 Hz, threshold -30.0 dB, range 12.0 dB, block 512", 12.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flags.joinIntoString (" "));
        auto arguments = c.flags;
        arguments.insert (0, "@phrase.wav");
        arguments.insert (1, "@out.wav");

        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_EQ (reportLine (run.output, "preset"), c.preset) << run.output;
        EXPECT_EQ (reportLine (run.output, "settings"), c.settings) << run.output;

        const double maxReduction = numberAfter (run.output, "max reduction");
        const double highBandBefore = numberAfter (run.output, "high band");
        if (c.hissAboveSplit)
        {
            EXPECT_NEAR (maxReduction, c.rangeDb - 0.5, 0.55) << run.output;
            EXPECT_GT (highBandBefore, -25.0) << run.output;
        }
        else
        {
            EXPECT_LT (maxReduction, c.rangeDb - 3.0) << run.output;
            EXPECT_LT (highBandBefore, -30.0) << run.output;
        }
    }

    // A factory preset is its values and nothing else: the same render as with them typed out.
    ASSERT_EQ (runRenderer ({ "@phrase.wav", "@preset.wav", "--preset", "Creative - Dark Vocal" }).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "@phrase.wav", "@typed.wav", "--freq", "4500", "--threshold", "-45", "--range", "24" }).exitCode, 0);
    expectSameSamples (read (file ("preset.wav")).samples, read (file ("typed.wav")).samples);
}

TEST_F (RenderCli, ListsFactoryPresetsInOrderThenTheUsersOwn)
{
    dara::plugins::zodaziz::Processor processor;
    const auto factory = processor.getPresetManager().getFactoryPresetNames();
    ASSERT_EQ (factory.size(), 16);

    const auto listed = [this]
    {
        const auto run = runRenderer ({ "--list-presets" });
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return juce::StringArray::fromLines (run.output.trimEnd());
    };

    // Before the user has saved anything there is no preset folder at all.
    EXPECT_EQ (listed(), factory);

    writePreset (userPresetFolder().getChildFile ("My Voice.vevoduvori"), 4321.0f, -50.0f, 20.0f);
    auto expected = factory;
    expected.add ("My Voice (user)");
    EXPECT_EQ (listed(), expected);

    // Files that no name given to --preset could load are listed with the reason, and those
    // listed as usable load by the name shown.
    writePreset (userPresetFolder().getChildFile ("Creative - Dark Vocal.vevoduvori"), 5000.0f, -20.0f, 3.0f);
    userPresetFolder().getChildFile ("Broken.vevoduvori").replaceWithText ("<PARAMS><PARAM id=");
   #if ! JUCE_WINDOWS
    writePreset (userPresetFolder().getChildFile ("Vox: bright.vevoduvori"), 5000.0f, -20.0f, 3.0f);
   #endif
    const auto lines = listed();
    EXPECT_TRUE (lines.contains ("Broken (user; cannot be used: the file is not a preset this version can read)")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("Creative - Dark Vocal (user; cannot be used: a factory preset has this name)")) << lines.joinIntoString ("\n");
   #if ! JUCE_WINDOWS
    EXPECT_TRUE (lines.contains ("Vox: bright (user; cannot be used: its file name has characters a preset name cannot hold)")) << lines.joinIntoString ("\n");
   #endif
    writeWav (file ("in.wav"), sibilantPhrase (1, 44100.0, 0.1));
    for (const auto& line : lines)
    {
        if (line.endsWith (" (user)"))
        {
            EXPECT_EQ (runRenderer ({ "@in.wav", "@out.wav", "--preset", line.dropLastCharacters (7) }).exitCode, 0) << line;
        }
    }
}

TEST_F (RenderCli, KeepsRateChannelsAndSampleFormatOfEveryInputFormat)
{
    struct Case { const char* name; int channels; double sampleRate; int bits; bool floatOut; };
    const Case cases[] = {
        { "mono-48k.aiff", 1, 48000.0, 24, false },
        { "stereo-22k.wav", 2, 22050.0, 16, false },
        { "mono-96k.wav", 1, 96000.0, 32, true },
        { "mono-8bit.wav", 1, 8000.0, 8, false }, // 8 bits come out as 16
       #if JUCE_USE_FLAC
        { "stereo-44k.flac", 2, 44100.0, 16, false },
       #endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = sibilantPhrase (c.channels, c.sampleRate, 0.3);
        const juce::File in = file (c.name);
        if (in.hasFileExtension ("aiff"))
            write (in, juce::AiffAudioFormat(), input, c.sampleRate, c.bits);
       #if JUCE_USE_FLAC
        else if (in.hasFileExtension ("flac"))
            write (in, juce::FlacAudioFormat(), input, c.sampleRate, c.bits);
       #endif
        else
            writeWav (in, input, c.sampleRate, c.bits);

        const auto run = runRenderer ({ "@" + in.getFileName(), "@out.wav" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto out = read (file ("out.wav"));
        EXPECT_EQ (out.isFloat, c.floatOut);
        EXPECT_EQ (out.bitsPerSample, c.floatOut ? 32u : (unsigned int) juce::jmax (16, c.bits));
        EXPECT_EQ (out.sampleRate, c.sampleRate);
        EXPECT_EQ (out.samples.getNumChannels(), c.channels);
        EXPECT_EQ (out.samples.getNumSamples(), input.getNumSamples());
        EXPECT_TRUE (run.output.contains (c.channels == 1 ? ", mono, " : ", stereo, ")) << run.output;
        // At 8 kHz the split cannot lie at 6 kHz: the report names the one used.
        EXPECT_EQ (reportLine (run.output, "settings").contains ("(3920 Hz used at this sample rate)"), c.sampleRate == 8000.0) << run.output;
    }
}

TEST_F (RenderCli, OutputFormatFollowsTheNameAndFormatOrIsRefused)
{
    const auto input = sibilantPhrase (2, 44100.0, 0.2);
    writeWav (file ("float.wav"), input, 44100.0, 32);
    writeWav (file ("sixteen.wav"), input, 44100.0, 16);

    struct Case { const char* input; const char* output; const char* format; int exitCode; const char* writtenAs; };
    const Case cases[] = {
        // Bypassed integer input is written as read: there is nothing to dither.
        { "sixteen.wav", "out.wav", nullptr, 0, "16-bit WAV" },
        { "sixteen.wav", "out.wav", "float32", 0, "32-bit float WAV" },
        { "float.wav", "out.wav", "int24", 0, "24-bit WAV, dithered" },
        { "float.wav", "out.aiff", nullptr, 0, "24-bit AIFF, dithered" }, // AIFF holds no floats
        { "sixteen.wav", "out.AIF", nullptr, 0, "16-bit AIFF" },
       #if JUCE_USE_FLAC
        { "float.wav", "out.flac", "int16", 0, "16-bit FLAC, dithered" },
        { "sixteen.wav", "out.flac", "float32", 2, "FLAC holds no 32-bit float samples here (--format)" },
       #else
        { "sixteen.wav", "out.flac", nullptr, 2, "this build writes no FLAC (name it .wav or .aiff)" },
       #endif
        { "sixteen.wav", "out.aiff", "float32", 2, "AIFF holds no 32-bit float samples here (--format)" },
        // Never WAV data under another name.
        { "sixteen.wav", "out.mp3", nullptr, 2, "out.mp3\": name it with .wav" },
        { "sixteen.wav", "out", nullptr, 2, "out\": name it with .wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.input) + " -> " + c.output + " " + (c.format != nullptr ? c.format : ""));
        juce::StringArray arguments { "@" + juce::String (c.input), "@" + juce::String (c.output), "--bypass" };
        if (c.format != nullptr)
            arguments.addArray ({ "--format", c.format });
        const auto run = runRenderer (arguments);
        ASSERT_EQ (run.exitCode, c.exitCode) << run.output;
        if (c.exitCode != 0)
        {
            EXPECT_TRUE (run.output.contains (c.writtenAs)) << run.output;
            EXPECT_FALSE (file (c.output).exists());
            continue;
        }
        EXPECT_EQ (reportLine (run.output, "written as"), c.writtenAs) << run.output;

        // The container is the one named, and bypassed audio comes back within the dither.
        const auto out = read (file (c.output));
        juce::AudioFormatManager formats;
        dara::plugins::zodaziz::render::registerInputFormats (formats);
        const std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file (c.output)));
        ASSERT_NE (reader, nullptr);
        const auto container = juce::String (c.writtenAs).upToFirstOccurrenceOf (",", false, false).fromLastOccurrenceOf (" ", false, false);
        EXPECT_EQ (reader->getFormatName(), container + " file");
        const auto step = out.isFloat ? 0.0 : 1.5 / (double) (1 << (out.bitsPerSample - 1));
        ASSERT_EQ (out.samples.getNumSamples(), input.getNumSamples());
        for (int i = 0; i < input.getNumSamples(); i += 7)
            ASSERT_NEAR (out.samples.getSample (1, i), read (file (c.input)).samples.getSample (1, i), step + 1.0 / 32768.0) << i;
        file (c.output).deleteFile();
    }
}

TEST_F (RenderCli, BroadcastWaveAndInfoFieldsGoToTheOutput)
{
    auto fields = juce::WavAudioFormat::createBWAVMetadata ("interview, take 3", "Studio B", "SB-0042",
                                                            juce::Time (2026, 11, 14, 9, 30), 158760000, "A=PCM,F=44100,W=16,M=mono");
    fields.set (juce::WavAudioFormat::riffInfoArtist, "Dana Host");
    fields.set (juce::WavAudioFormat::riffInfoComment, "episode 12");

    const auto in = file ("tagged.wav");
    auto stream = std::make_unique<juce::FileOutputStream> (in);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), 44100.0, 1, 16, fields, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer (sibilantPhrase (1, 44100.0, 0.2), 0, 8820);
    writer.reset();

    ASSERT_EQ (runRenderer ({ "@tagged.wav", "@out.wav" }).exitCode, 0);
    const std::unique_ptr<juce::AudioFormatReader> reader (juce::WavAudioFormat().createReaderFor (file ("out.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    for (const auto* key : { juce::WavAudioFormat::bwavDescription, juce::WavAudioFormat::bwavOriginator, juce::WavAudioFormat::bwavOriginatorRef,
                             juce::WavAudioFormat::bwavTimeReference, juce::WavAudioFormat::riffInfoArtist, juce::WavAudioFormat::riffInfoComment })
        EXPECT_EQ (reader->metadataValues[key], fields[key]) << key;
    EXPECT_EQ (reader->metadataValues[juce::WavAudioFormat::bwavTimeReference], "158760000");

    // Bypassed into its own format, the file comes back byte for byte: every chunk, in order.
    ASSERT_EQ (runRenderer ({ "@tagged.wav", "@same.wav", "--bypass" }).exitCode, 0);
    juce::MemoryBlock original, same;
    ASSERT_TRUE (in.loadFileAsData (original));
    ASSERT_TRUE (file ("same.wav").loadFileAsData (same));
    EXPECT_EQ (same, original);

   #if JUCE_USE_FLAC
    // Into FLAC the tags go as Vorbis comments; what FLAC cannot hold is named.
    const auto toFlac = runRenderer ({ "@tagged.wav", "@out.flac" });
    ASSERT_EQ (toFlac.exitCode, 0) << toFlac.output;
    // (JUCE's writer adds a smpl chunk of its own and keeps the comment under two names.)
    EXPECT_EQ (reportLine (toFlac.output, "not carried"), "bext, smpl, INFO CMNT") << toFlac.output;
   #endif
}

TEST_F (RenderCli, DitherIsTriangularRepeatableAndLeavesExactSamplesAlone)
{
    // A float input between the 16-bit steps: each output sample lies within one step of it,
    // the rounding error averages out and varies (noise, not a fixed offset), and two renders
    // are the same file.
    juce::AudioBuffer<float> between (1, 20000);
    for (int i = 0; i < between.getNumSamples(); ++i)
        between.setSample (0, i, (float) ((std::floor (i / 100.0) + 0.3) / 32768.0));
    writeWav (file ("between.wav"), between, 44100.0, 32);
    for (const auto* name : { "a.wav", "b.wav" })
        ASSERT_EQ (runRenderer ({ "@between.wav", "@" + juce::String (name), "--bypass", "--format", "int16" }).exitCode, 0);
    EXPECT_TRUE (file ("a.wav").hasIdenticalContentTo (file ("b.wav")));

    const auto out = read (file ("a.wav")).samples;
    double sum = 0.0, sumOfSquares = 0.0;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto error = (out.getSample (0, i) - between.getSample (0, i)) * 32768.0;
        ASSERT_LE (std::abs (error), 1.5) << i; // the dither's step and the rounding's half
        sum += error;
        sumOfSquares += error * error;
    }
    const auto mean = sum / out.getNumSamples();
    EXPECT_NEAR (mean, 0.0, 0.05);
    // Triangular dither of one step plus the rounding: about 1/6 + 1/12 of a step squared.
    EXPECT_NEAR (sumOfSquares / out.getNumSamples() - mean * mean, 0.25, 0.05);

    // 16-bit audio bypassed into 16 bits is the input itself: exact samples are not dithered.
    writeWav (file ("sixteen.wav"), sibilantPhrase (2, 44100.0, 0.3), 44100.0, 16);
    ASSERT_EQ (runRenderer ({ "@sixteen.wav", "@same.wav", "--bypass" }).exitCode, 0);
    expectSameSamples (read (file ("same.wav")).samples, read (file ("sixteen.wav")).samples);
}

TEST_F (RenderCli, BypassWritesTheInputItself)
{
    const auto input = sibilantPhrase (2, 44100.0, 0.5);
    writeWav (file ("in.wav"), input);

    const auto run = runRenderer ({ "@in.wav", "@out.wav", "--bypass", "--block", "100" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    expectSameSamples (read (file ("out.wav")).samples, input);
    // Nothing of the reduction reaches the output, and the report says just that.
    EXPECT_EQ (reportLine (run.output, "max reduction"), "0.0 dB") << run.output;
    EXPECT_EQ (reportLine (run.output, "reducing > 1 dB"), "0.0 % of the time") << run.output;

}

TEST_F (RenderCli, ListenWritesTheHighBandAlone)
{
    writeWav (file ("low.wav"), tone (1, 200.0, 44100.0, 22050));
    writeWav (file ("high.wav"), tone (1, 11000.0, 44100.0, 22050));

    for (const auto* name : { "low", "high" })
    {
        const auto run = runRenderer ({ "@" + juce::String (name) + ".wav", "@out.wav", "--listen", "--freq", "2000", "--range", "0" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const double level = rmsDb (read (file ("out.wav")).samples);
        if (juce::String (name) == "low")
            EXPECT_LT (level, -60.0);
        else
            EXPECT_NEAR (level, -9.03, 0.5); // the tone itself, 0.5 of full scale
    }

    // A preset that listens (presets hold Listen, never Bypass) is turned back to the whole
    // signal from the command line.
    const auto presetFile = userPresetFolder().getChildFile ("Listening.vevoduvori");
    writePreset (presetFile, 2000.0f, -30.0f, 0.0f);
    auto preset = juce::XmlDocument::parse (presetFile);
    auto* listen = preset->createNewChildElement ("PARAM");
    listen->setAttribute ("id", "listen");
    listen->setAttribute ("value", 1.0);
    ASSERT_TRUE (preset->writeTo (presetFile));

    const auto on = runRenderer ({ "@low.wav", "@on.wav", "--preset", "Listening" });
    const auto off = runRenderer ({ "@low.wav", "@off.wav", "--preset", "Listening", "--listen", "off" });
    EXPECT_EQ (reportLine (on.output, "settings"), "2000 Hz, threshold -30.0 dB, range 0.0 dB, listen, block 512") << on.output;
    EXPECT_EQ (reportLine (off.output, "settings"), "2000 Hz, threshold -30.0 dB, range 0.0 dB, block 512") << off.output;
    EXPECT_LT (rmsDb (read (file ("on.wav")).samples), -60.0);
    EXPECT_NEAR (rmsDb (read (file ("off.wav")).samples), -9.03, 0.5);
}

TEST_F (RenderCli, BlockSizeChangesNothingInTheOutput)
{
    writeWav (file ("in.wav"), sibilantPhrase (2, 44100.0, 0.5));
    ASSERT_EQ (runRenderer ({ "@in.wav", "@a.wav", "--block", "1" }).exitCode, 0);
    ASSERT_EQ (runRenderer ({ "@in.wav", "@b.wav", "--block", "4093" }).exitCode, 0);
    expectSameSamples (read (file ("a.wav")).samples, read (file ("b.wav")).samples);
}

TEST_F (RenderCli, RendersOverItsOwnInput)
{
    writeWav (file ("track.wav"), sibilantPhrase (1, 44100.0, 0.5));
    writeWav (file ("copy.wav"), sibilantPhrase (1, 44100.0, 0.5));
    ASSERT_EQ (runRenderer ({ "@copy.wav", "@expected.wav" }).exitCode, 0);

    const auto run = runRenderer ({ "@track.wav", "@track.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    expectSameSamples (read (file ("track.wav")).samples, read (file ("expected.wav")).samples);
}

TEST_F (RenderCli, EmptyInputGivesAnEmptyOutput)
{
    writeWav (file ("empty.wav"), juce::AudioBuffer<float> (2, 0));
    const auto run = runRenderer ({ "@empty.wav", "@out.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (read (file ("out.wav")).samples.getNumSamples(), 0);
    EXPECT_TRUE (run.output.contains ("0.00 s,")) << run.output;
}

TEST_F (RenderCli, NoProgressBarWhenOutputIsNotATerminal)
{
    writeWav (file ("long.wav"), tone (1, 1000.0, 8000.0, 8000 * 7), 8000.0, 16);
    const auto run = runRenderer ({ "@long.wav", "@out.wav" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_FALSE (run.output.contains ("\r[")) << run.output; // how every redraw of the bar starts
}

TEST_F (RenderCli, BadInputFailsInOneLineAndLeavesOutAlone)
{
    writeWav (file ("good.wav"), sibilantPhrase (2, 44100.0, 0.1));
    writeWav (file ("surround.wav"), tone (3, 1000.0, 44100.0, 1000));
    file ("notes.wav").replaceWithText ("these are notes, not audio\n");
    file ("folder.wav").createDirectory();
    writePreset (userPresetFolder().getSiblingFile ("Escape.vevoduvori"), 4500.0f, -45.0f, 24.0f);

    struct Case { juce::StringArray arguments; int exitCode; const char* message; };
    const Case cases[] = {
        { { "@missing.wav", "@out.wav" }, 1, "no such file" },
        { { "@folder.wav", "@out.wav" }, 1, "it is a folder" },
        { { "@notes.wav", "@out.wav" }, 1, "not a WAV" },
        { { "@surround.wav", "@out.wav" }, 1, "it has 3 channels; only mono and stereo are supported" },
        { { "@good.wav", "@no-such-folder/out.wav" }, 1, "does not exist" },
        { { "@good.wav", "@folder.wav" }, 2, "folder.wav\" is a folder" },
        { { "@good.wav", "@out.wav", "--freq", "20000" }, 2, "--freq must be from 2000 to 12000 Hz" },
        { { "@good.wav", "@out.wav", "--threshold", "-80" }, 2, "--threshold must be from -60 to 0 dB" },
        { { "@good.wav", "@out.wav", "--range", "30" }, 2, "--range must be from 0 to 24 dB" },
        { { "@good.wav", "@out.wav", "--block", "0" }, 2, "--block must be from 1 to 65536 samples" },
        { { "@good.wav", "@out.wav", "--preset", "Soft" }, 2, "unknown preset \"Soft\" (--list-presets shows the names)" },
        // A preset name never reaches outside the preset folder, even to a valid preset file.
        { { "@good.wav", "@out.wav", "--preset", "../Escape" }, 2, "unknown preset \"../Escape\"" },
        // The name is checked before the files: a mistake in both names the preset.
        { { "@missing.wav", "@out.wav", "--preset", "Soft" }, 2, "unknown preset \"Soft\"" },
        { { "@good.wav" }, 2, "missing output file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        file ("out.wav").replaceWithText ("the previous render");

        const auto run = runRenderer (c.arguments);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.startsWith ("zodaziz-render: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;

        EXPECT_EQ (file ("out.wav").loadFileAsString(), "the previous render");
        // No temporary file is left beside the destination.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 5);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"), 0);
    }
}

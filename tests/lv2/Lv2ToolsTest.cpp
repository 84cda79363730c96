// The LV2 bundle as lilv's own command-line hosts see it: the bundle is found on LV2_PATH
// (set by the test run to the build's bundle folder), described, benchmarked, and renders
// the same samples as zodaziz-render.

#include "render/tests/RenderCliFixture.h"

#include <algorithm>
#include <cmath>

namespace
{
using namespace render_test;

const juce::String pluginUri = "https://zodavizad.com/plugins/zodaziz";

// The stereo plug-in and its mono variant, each in its own bundle on LV2_PATH.
struct Variant
{
    const char* what;
    juce::String uri, name;
    int channels;
};

const Variant variants[] {
    { "stereo", pluginUri, "Zodaziz", 2 },
    { "mono", pluginUri + "-mono", "Zodaziz Mono", 1 },
};

class Lv2Tools : public RenderCli
{
protected:
    static Outcome run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        Outcome outcome;
        if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return outcome;
        outcome.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (120000);
        outcome.exitCode = (int) process.getExitCode();
        return outcome;
    }

    static int count (const juce::String& text, const juce::String& word)
    {
        int found = 0;
        for (int at = text.indexOf (word); at >= 0; at = text.indexOf (at + 1, word))
            ++found;
        return found;
    }

    static float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float largest = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (a.getSample (c, i) - b.getSample (c, i)));
        return largest;
    }
};

TEST_F (Lv2Tools, InfoFindsThePluginWithItsPortsAndNothingAHostMustOffer)
{
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.what);
        const auto info = run ({ "lv2info", variant.uri });
        ASSERT_EQ (info.exitCode, 0) << info.output;

        EXPECT_TRUE (info.output.contains ("Name:              " + variant.name + "\n")) << info.output;
        EXPECT_TRUE (info.output.contains ("ui#X11UI"));
        EXPECT_TRUE (info.output.contains ("state#interface"));
        EXPECT_FALSE (info.output.contains ("Required Features")) << "lilv's tools offer none of them";

        for (const auto* symbol : { "audio_in_1", "audio_out_1", "in", "out", "latency", "freeWheeling", "enabled" })
            EXPECT_TRUE (info.output.contains ("Symbol:      " + juce::String (symbol) + "\n")) << symbol;
        for (const auto* symbol : { "audio_in_2", "audio_out_2" })
            EXPECT_EQ (info.output.contains ("Symbol:      " + juce::String (symbol) + "\n"), variant.channels == 2)
                << symbol;

        // Every port but the audio ones may stay unconnected: both atom ports and three controls.
        EXPECT_EQ (count (info.output, "#connectionOptional"), 5) << info.output;
    }
}

// lv2apply runs the plug-in one sample at a time; the renderer in blocks of 512.
TEST_F (Lv2Tools, ApplyRendersWhatTheRendererRendersActiveAndBypassed)
{
    struct Case
    {
        const char* what;
        juce::StringArray lv2Controls, rendererSettings;
    };

    const Case cases[] {
        { "default settings", {}, {} },
        { "bypassed through the host's enabled port", { "-c", "enabled", "0" }, { "--bypass" } },
    };

    for (const auto& variant : variants)
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (variant.what) + ", " + c.what);
        writeWav (file ("phrase.wav"), sibilantPhrase (variant.channels, 44100.0, 1.5));
        const auto lv2Out = file ("lv2.wav"), rendered = file ("rendered.wav");

        juce::StringArray apply { "lv2apply", "-i", file ("phrase.wav").getFullPathName(), "-o", lv2Out.getFullPathName() };
        apply.addArray (c.lv2Controls);
        apply.add (variant.uri);
        const auto applied = run (apply);
        ASSERT_EQ (applied.exitCode, 0) << applied.output;

        juce::StringArray render { "@phrase.wav", "@rendered.wav" };
        render.addArray (c.rendererSettings);
        const auto renderedRun = runRenderer (render);
        ASSERT_EQ (renderedRun.exitCode, 0) << renderedRun.output;

        const auto fromLv2 = read (lv2Out), fromRenderer = read (rendered), input = read (file ("phrase.wav"));
        ASSERT_EQ (fromLv2.samples.getNumChannels(), variant.channels);
        ASSERT_EQ (fromLv2.samples.getNumSamples(), fromRenderer.samples.getNumSamples());
        EXPECT_LE (largestDifference (fromLv2.samples, fromRenderer.samples), 1.0e-6f);
        std::printf ("%s, %s: largest difference lv2apply against zodaziz-render %.3g\n", variant.what, c.what,
                     (double) largestDifference (fromLv2.samples, fromRenderer.samples));

        // Not a comparison of two silences: the active plug-in takes the bursts down.
        if (c.rendererSettings.isEmpty())
            EXPECT_LT (rmsDb (fromLv2.samples), rmsDb (input.samples) - 1.0);
        else
            EXPECT_LE (largestDifference (fromLv2.samples, input.samples), 1.0e-6f);
    }
}

TEST_F (Lv2Tools, BenchRunsThePlugin)
{
    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.what);
        const auto bench = run ({ "lv2bench", variant.uri });
        ASSERT_EQ (bench.exitCode, 0) << bench.output;

        // One line per plug-in it could run: the time taken, then the URI.
        EXPECT_FALSE (bench.output.contains ("skipping")) << bench.output;
        const auto line = bench.output.trim().fromLastOccurrenceOf ("\n", false, false).trim();
        EXPECT_TRUE (line.endsWith (" " + variant.uri)) << bench.output;
        EXPECT_GT (line.getDoubleValue(), 0.0) << bench.output;
    }
}
} // namespace

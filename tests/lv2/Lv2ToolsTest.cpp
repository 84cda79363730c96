// The LV2 bundle as lilv's own command-line hosts see it: the bundle is found on LV2_PATH
// (set by the test run to the build's bundle folder), described with its control ports and
// presets, benchmarked, and renders the same samples as zodaziz-render under the same settings.

#include "render/tests/RenderCliFixture.h"

#include <dara_Identity.h>

#include <algorithm>
#include <cmath>

namespace
{
using namespace render_test;

const juce::String pluginUri = dara::identity::lv2Uri;

// The stereo plug-in and its mono variant, each in its own bundle on LV2_PATH.
struct Variant
{
    const char* what;
    juce::String uri, name;
    int channels;
};

const Variant variants[] {
    { "stereo", pluginUri, dara::identity::productName, 2 },
    { "mono", dara::identity::lv2MonoUri, juce::String (dara::identity::productName) + " Mono", 1 },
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

    /** lv2info's listing of the port with this symbol, up to the next port's. */
    static juce::String portListing (const juce::String& info, const juce::String& symbol)
    {
        const auto marker = "Symbol:      " + symbol + "\n";
        const auto at = info.indexOf (marker);
        if (at < 0)
            return {};
        const auto start = info.substring (0, at).lastIndexOf ("\tPort ");
        const auto end = info.indexOf (at, "\tPort ");
        return info.substring (start, end < 0 ? info.length() : end);
    }

    /** A file of the variant's bundle, found where lilv finds it (the folders of LV2_PATH). */
    static juce::File bundleFile (const Variant& variant, const char* name)
    {
        const auto bundle = juce::String (dara::identity::productName) + (variant.channels == 1 ? "_Mono" : "") + ".lv2";
        for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("LV2_PATH", {}), ":", ""))
            if (const auto file = juce::File (folder).getChildFile (bundle).getChildFile (name); file.existsAsFile())
                return file;
        return {};
    }

    static float rawValue (dara::plugins::zodaziz::Processor& processor, const char* id)
    {
        return processor.getStateManager().getValueTreeState().getRawParameterValue (id)->load();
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
        // The vendor names no e-mail address, so the description has none (and shows no
        // file path in its place).
        EXPECT_FALSE (info.output.contains ("Author Email:")) << info.output;
        EXPECT_TRUE (info.output.contains (juce::String ("Author Homepage:   ") + dara::identity::vendorWebsite + "\n")) << info.output;
        EXPECT_TRUE (info.output.contains ("ui#X11UI"));
        EXPECT_TRUE (info.output.contains ("state#interface"));
        EXPECT_FALSE (info.output.contains ("Required Features")) << "lilv's tools offer none of them";
        EXPECT_FALSE (info.output.contains ("patch#")) << "the parameters are set through their ports only";

        for (const auto* symbol : { "audio_in_1", "audio_out_1", "in", "out", "latency", "freeWheeling", "enabled" })
            EXPECT_TRUE (info.output.contains ("Symbol:      " + juce::String (symbol) + "\n")) << symbol;
        for (const auto* symbol : { "audio_in_2", "audio_out_2" })
            EXPECT_EQ (info.output.contains ("Symbol:      " + juce::String (symbol) + "\n"), variant.channels == 2)
                << symbol;

        // Every port but the audio ones and the parameters may stay unconnected: both atom
        // ports and the host's three controls.
        EXPECT_EQ (count (info.output, "#connectionOptional"), 5) << info.output;
    }
}

// What a host that speaks control ports shows: each parameter's port, in its own units.
TEST_F (Lv2Tools, InfoListsTheFiveParametersAsControlPortsWithRangesDefaultsAndUnits)
{
    struct Expected
    {
        const char* symbol;
        const char* name;
        const char* minimum;
        const char* maximum;
        const char* byDefault;
        const char* unit;     // in the description; "" for none
        const char* property; // as lv2info lists it; "" for none
    };

    const Expected expected[] {
        { "freq", "Frequency", "2000.000000", "12000.000000", "6000.000000", "units:hz", "port-props#logarithmic" },
        { "threshold", "Threshold", "-60.000000", "0.000000", "-30.000000", "units:db", "" },
        { "range", "Range", "0.000000", "24.000000", "12.000000", "units:db", "" },
        { "listen", "Listen", "0.000000", "1.000000", "0.000000", "", "lv2core#toggled" },
        { "bypass", "Bypass", "0.000000", "1.000000", "0.000000", "", "lv2core#toggled" },
    };

    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.what);
        const auto info = run ({ "lv2info", variant.uri });
        ASSERT_EQ (info.exitCode, 0) << info.output;
        const auto description = bundleFile (variant, "dsp.ttl").loadFileAsString();

        for (const auto& e : expected)
        {
            SCOPED_TRACE (e.symbol);
            const auto port = portListing (info.output, e.symbol);
            ASSERT_TRUE (port.isNotEmpty()) << info.output;
            EXPECT_TRUE (port.contains ("lv2core#InputPort")) << port;
            EXPECT_TRUE (port.contains ("lv2core#ControlPort")) << port;
            EXPECT_TRUE (port.contains ("Name:        " + juce::String (e.name) + "\n")) << port;
            EXPECT_TRUE (port.contains ("Minimum:     " + juce::String (e.minimum) + "\n")) << port;
            EXPECT_TRUE (port.contains ("Maximum:     " + juce::String (e.maximum) + "\n")) << port;
            EXPECT_TRUE (port.contains ("Default:     " + juce::String (e.byDefault) + "\n")) << port;
            EXPECT_EQ (port.contains ("Properties:"), juce::String (e.property).isNotEmpty()) << port;
            EXPECT_TRUE (port.contains (e.property)) << port;

            // lv2info does not show units: the description's port does.
            const auto described = description.fromFirstOccurrenceOf ("lv2:symbol \"" + juce::String (e.symbol) + "\"", false, false)
                                       .upToFirstOccurrenceOf ("]", false, false);
            const juce::String unit (e.unit);
            EXPECT_EQ (described.contains ("units:unit"), unit.isNotEmpty()) << described;
            EXPECT_TRUE (unit.isEmpty() || described.contains ("units:unit " + unit + " ;")) << described;
        }
    }
}

// The factory presets, as lilv finds them in the bundle, with the values the plug-in's own
// preset table gives (the bypass is the host's to keep).
TEST_F (Lv2Tools, InfoListsTheFactoryPresetsWithTheirValues)
{
    dara::plugins::zodaziz::Processor processor;
    auto& presets = processor.getPresetManager();
    const auto names = presets.getFactoryPresetNames();
    ASSERT_EQ (names.size(), 16);

    for (const auto& variant : variants)
    {
        SCOPED_TRACE (variant.what);
        const auto info = run ({ "lv2info", variant.uri });
        ASSERT_EQ (info.exitCode, 0) << info.output;
        const auto listed = info.output.fromFirstOccurrenceOf ("\tPresets: \n", false, false)
                                .upToFirstOccurrenceOf ("\n\tPort ", false, false);
        for (const auto& name : names)
            EXPECT_EQ (count (listed, "\t         " + name + "\n"), 1) << name.toStdString() << " in\n" << listed;

        const auto manifest = bundleFile (variant, "manifest.ttl").loadFileAsString();
        for (const auto& name : names)
        {
            SCOPED_TRACE (name.toStdString());
            ASSERT_TRUE (presets.loadPreset (name));
            const auto preset = manifest.fromFirstOccurrenceOf ("rdfs:label \"" + name + "\"", false, false)
                                    .upToFirstOccurrenceOf (" .\n", false, false);
            for (const auto* id : { "freq", "threshold", "range", "listen" })
            {
                const auto value = preset.fromFirstOccurrenceOf ("lv2:symbol \"" + juce::String (id) + "\" ;", false, false)
                                       .fromFirstOccurrenceOf ("pset:value", false, false)
                                       .upToFirstOccurrenceOf (";", false, false).trim();
                ASSERT_TRUE (value.isNotEmpty()) << id << " in\n" << preset;
                EXPECT_EQ (value.getFloatValue(), rawValue (processor, id)) << id;
            }
            EXPECT_FALSE (preset.contains ("\"bypass\"")) << preset;
        }
    }
}

// lv2apply runs the plug-in one sample at a time; the renderer in blocks of 512. The same
// settings through the plug-in's control ports and through the renderer's flags.
TEST_F (Lv2Tools, ApplyWithControlValuesRendersWhatTheRendererRendersWithTheSameSettings)
{
    struct Case
    {
        const char* what;
        juce::StringArray lv2Controls, rendererSettings;
        bool bypassed;
    };

    // The default settings come first: every other setting must be heard against them.
    const Case cases[] {
        { "default settings", {}, {}, false },
        { "Threshold -40", { "-c", "threshold", "-40" }, { "--threshold", "-40" }, false },
        { "Frequency 4000, Range 6", { "-c", "freq", "4000", "-c", "range", "6" }, { "--freq", "4000", "--range", "6" }, false },
        { "Listen on", { "-c", "listen", "1" }, { "--listen" }, false },
        { "Bypass on", { "-c", "bypass", "1" }, { "--bypass" }, true },
        { "bypassed through the host's enabled port", { "-c", "enabled", "0" }, { "--bypass" }, true },
        // A host may send anything: a value out of range is the nearest end, a NaN is none.
        { "out of range", { "-c", "threshold", "-1000", "-c", "freq", "-5", "-c", "range", "inf", "-c", "listen", "-1" },
          { "--threshold", "-60", "--freq", "2000", "--range", "24" }, false },
        { "not a number", { "-c", "threshold", "nan", "-c", "freq", "nan", "-c", "bypass", "nan" }, {}, false },
    };

    for (const auto& variant : variants)
    {
        writeWav (file ("phrase.wav"), sibilantPhrase (variant.channels, 44100.0, 1.5));
        const auto input = read (file ("phrase.wav"));
        juce::AudioBuffer<float> atDefaults;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (variant.what) + ", " + c.what);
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

            const auto fromLv2 = read (lv2Out), fromRenderer = read (rendered);
            ASSERT_EQ (fromLv2.samples.getNumChannels(), variant.channels);
            ASSERT_EQ (fromLv2.samples.getNumSamples(), fromRenderer.samples.getNumSamples());
            for (int ch = 0; ch < variant.channels; ++ch)
                for (int i = 0; i < fromLv2.samples.getNumSamples(); ++i)
                    ASSERT_TRUE (std::isfinite (fromLv2.samples.getSample (ch, i))) << "channel " << ch << ", sample " << i;
            const auto difference = largestDifference (fromLv2.samples, fromRenderer.samples);
            EXPECT_LE (difference, 1.0e-6f);
            std::printf ("%-6s %-42s largest difference lv2apply against zodaziz-render %.3g\n", variant.what, c.what,
                         (double) difference);

            // Not a comparison of two silences: the active plug-in takes the bursts down, each
            // setting in its own way.
            if (c.bypassed)
            {
                EXPECT_LE (largestDifference (fromLv2.samples, input.samples), 1.0e-6f);
            }
            else
            {
                EXPECT_LT (rmsDb (fromLv2.samples), rmsDb (input.samples) - 1.0);
                if (atDefaults.getNumSamples() == 0)
                    atDefaults = fromLv2.samples;
                else if (! c.rendererSettings.isEmpty())
                {
                    EXPECT_GT (largestDifference (fromLv2.samples, atDefaults), 1.0e-3f) << "the setting is not heard";
                }
            }
        }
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

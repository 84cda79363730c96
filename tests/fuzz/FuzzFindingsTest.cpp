/*
 * Pins down what fuzzing found in three tests: the factory's text readers for frequency, level and
 * switch values, each checked against a table of inputs, and preset loading through the shared
 * processor. Each preset case starts from the harness's known state, so that a refused file can be
 * compared with the observation taken just before it. The known state is dropped at the end
 * because the loaded cases leave the processor changed.
 */
#include "dara_FuzzHarness.h"

#include <dara_ParameterFactory.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

// What the fuzz targets found, pinned down beyond "nothing breaks": how parameter text reads,
// and which preset files are refused before JUCE's XML parser sees them.
using dara::core::ParameterFactory;

TEST (FuzzFindings, ParameterTextReadsAsShownAndNeverAsNaN)
{
    const auto inf = std::numeric_limits<float>::infinity();
    // Only the frequency reader scales a "k" or "kHz" suffix by 1000, even in upper case and with
    // spaces around it; the level reader keeps the bare number. NaN in any spelling reads 0. An
    // overflowing exponent gives infinity and an underflowing one gives 0. An exponent padded with
    // zeros still reads, so 2e3 is 2000, and text with no number reads 0.
    const struct { const char* text; float hz; float db; } cases[] = {
        { "6.0 kHz", 6000.0f, 6.0f },
        { "6k", 6000.0f, 6.0f },
        { " 12.0 KHZ ", 12000.0f, 12.0f },
        { "6000 Hz", 6000.0f, 6000.0f },
        { "-30.0 dB", -30.0f, -30.0f },
        { "nan", 0.0f, 0.0f },
        { "-NaN kHz", 0.0f, 0.0f },
        { "1e99999999999", inf, inf },
        { "1e-99999999999", 0.0f, 0.0f },
        { "2e00000000003", 2000.0f, 2000.0f },
        { "words", 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // EXPECT_EQ compares the floats exactly, so every row must come out bit-exact.
        EXPECT_EQ (ParameterFactory::frequencyValue (c.text, 2000.0f, {}), c.hz) << c.text;
        EXPECT_EQ (ParameterFactory::levelValue (c.text), c.db) << c.text;
    }

    // With "Off" passed as the third argument, the text "off" reads as the value passed second, 20
    // here, although its case differs.
    EXPECT_EQ (ParameterFactory::frequencyValue ("off", 20.0f, "Off"), 20.0f);
}

TEST (FuzzFindings, SwitchTextReadsWithoutOverflow)
{
    // Integer text at the 32-bit minimum and past the unsigned 32-bit maximum still reads as on.
    // Leading and trailing spaces are accepted, while a doubled sign, a fraction and empty text
    // read as off.
    for (const char* on : { "On", "yes", "TRUE", "1", "-2147483648", "4294967296", " 7 " })
        EXPECT_TRUE (ParameterFactory::switchValue (on)) << on;
    for (const char* off : { "Off", "no", "false", "0", "-0", "--5", "", "0.5", "maybe" })
        EXPECT_FALSE (ParameterFactory::switchValue (off)) << off;
}

TEST (FuzzFindings, PresetFilesTheXmlParserCannotTakeAreRefused)
{
    auto& processor = dara::fuzz::sharedProcessor();
    auto& presets = processor.getPresetManager();
    const auto folder = presets.getUserPresetFolder();
    ASSERT_TRUE (folder.createDirectory().wasOk());

    const std::string param = "<PARAM id=\"freq\" value=\"3000.0\"/>";
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    auto bytes = [] (const std::string& text) { return juce::MemoryBlock (text.data(), text.size()); };

    // Two files load: one with a CRLF-ended declaration, and one with a byte-order mark and a
    // comment. Invalid UTF-8, a processing instruction before text, a DOCTYPE whose entity refers
    // to itself, and a file padded past 1 MiB with spaces are all refused.
    const struct { const char* name; juce::MemoryBlock bytes; bool loads; } cases[] = {
        { "plain", bytes (declaration + "<PARAMS>" + param + "</PARAMS>"), true },
        { "comment and byte-order mark", bytes ("\xef\xbb\xbf<PARAMS><!-- x -->" + param + "</PARAMS>"), true },
        { "invalid UTF-8", bytes (declaration + "<PARAMS>\xff\xfe" + param + "</PARAMS>"), false },
        { "processing instruction before text", bytes ("<PARAMS><?x?>a" + param + "</PARAMS>"), false },
        { "document type", bytes ("<!DOCTYPE PARAMS [<!ENTITY a \"&a;\">]><PARAMS>" + param + "</PARAMS>"), false },
        { "larger than any preset", bytes (declaration + "<PARAMS>" + param + std::string (1 << 20, ' ') + "</PARAMS>"), false },
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String ("finding ") + c.name;
        // The file goes into the user preset folder as "finding <name>" plus the preset extension,
        // so loading by that name finds it.
        ASSERT_TRUE (folder.getChildFile (name + dara::core::PresetManager::fileExtension).replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        // Reset before every case, so that a case that loaded cannot shift the starting point of
        // the cases after it.
        dara::fuzz::startFromKnownState (processor);
        const auto before = dara::fuzz::Observation::of (processor);

        EXPECT_EQ (presets.loadPreset (name), c.loads) << c.name;
        if (! c.loads)
        {
            EXPECT_TRUE (dara::fuzz::Observation::of (processor) == before) << c.name;
        }
    }

    // The kept observation no longer matches the processor after these loads, so the next target
    // call must start afresh.
    dara::fuzz::forgetKnownState();
}

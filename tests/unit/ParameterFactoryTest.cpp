/*
 * Checks the parameters ParameterFactory builds: frequency text in whole hertz below 1000 and in
 * kilohertz with one decimal above, level text with one decimal, the optional word at a frequency
 * range's bottom, the skewed frequency range and the linear dB range, and the bypass switch.
 */
#include <dara_ParameterFactory.h>

#include <gtest/gtest.h>

using dara::core::ParameterFactory;

TEST (ParameterFactory, FrequencyTexts)
{
    // 20.04 shows the word but 20.06 shows 20 Hz, so the word covers only values within 0.05 of
    // the minimum, a narrower band than rounding to whole hertz.
    struct Case { float value; const char* minText; const char* expected; };
    const Case cases[] = {
        { 440.0f, "", "440 Hz" },
        { 999.4f, "", "999 Hz" },
        { 999.6f, "", "1000 Hz" },
        { 20.5f, "", "21 Hz" },
        { 1000.0f, "", "1.0 kHz" },
        { 6000.0f, "", "6.0 kHz" },
        { 12000.0f, "", "12.0 kHz" },
        { 20.04f, "Off", "Off" },
        { 20.06f, "Off", "20 Hz" },
        { 20.0f, "", "20 Hz" },
    };

    // The message names the value and the word so a failing case can be told apart from the
    // others.
    for (const auto& c : cases)
        EXPECT_EQ (ParameterFactory::frequencyText (c.value, 20.0f, c.minText), juce::String (c.expected))
            << "value " << c.value << " minText '" << c.minText << "'";
}

TEST (ParameterFactory, LevelTextsHaveOneDecimal)
{
    EXPECT_EQ (ParameterFactory::levelText (-60.0f), "-60.0 dB");
    EXPECT_EQ (ParameterFactory::levelText (-30.0f), "-30.0 dB");
    EXPECT_EQ (ParameterFactory::levelText (12.0f), "12.0 dB");
    EXPECT_EQ (ParameterFactory::levelText (0.0f), "0.0 dB");
    // Just below zero shows as zero, never "-0.0 dB", which would read back as a different text.
    EXPECT_EQ (ParameterFactory::levelText (-0.04f), "0.0 dB");
    // -0.06 rounds to -0.1, so only values that round to zero lose their sign.
    EXPECT_EQ (ParameterFactory::levelText (-0.06f), "-0.1 dB");
}

TEST (ParameterFactory, HzParameterPutsGeometricMeanAtMidTravel)
{
    auto p = ParameterFactory::makeHz ("freq", 1, "Frequency", 2000.0f, 12000.0f, 6000.0f, {});

    // This skew puts the geometric mean at mid travel: sqrt (2000 x 12000) = 4898.98, and ln 0.5 /
    // ln ((4898.98 - 2000) / 10000) = 0.55979.
    EXPECT_NEAR (p->getNormalisableRange().skew, 0.55979f, 1e-5f);
    EXPECT_NEAR (p->convertTo0to1 (4898.98f), 0.5f, 1e-4f);
    // The default of 6000 sits above mid travel: (4000 / 10000) ^ 0.55979 is about 0.599.
    EXPECT_NEAR (p->convertTo0to1 (6000.0f), 0.599f, 1e-3f);
    EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, 0.1f);
    EXPECT_FALSE (p->getNormalisableRange().symmetricSkew);
    EXPECT_EQ (p->getParameterID(), "freq");
    EXPECT_EQ (p->getVersionHint(), 1);
    EXPECT_EQ (p->getName (100), "Frequency");
    EXPECT_EQ (p->getCurrentValueAsText(), "6.0 kHz");
    // an empty minText never shows a word, not even at the bottom
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (*p).getText (0.0f, 100), "2.0 kHz");
}

TEST (ParameterFactory, HzParameterShowsMinTextAtTheBottom)
{
    // The default is the range's bottom, so the current text is the word, while the top still
    // shows as 20.0 kHz.
    auto p = ParameterFactory::makeHz ("lo", 1, "Low", 20.0f, 20000.0f, 20.0f, "Off");
    EXPECT_EQ (p->getCurrentValueAsText(), "Off");
    EXPECT_EQ (static_cast<juce::AudioProcessorParameter&> (*p).getText (1.0f, 100), "20.0 kHz");
}

TEST (ParameterFactory, DbParameterIsLinearWithFineSteps)
{
    auto p = ParameterFactory::makeDb ("threshold", 1, "Threshold", -60.0f, 0.0f, -30.0f);

    EXPECT_FLOAT_EQ (p->getNormalisableRange().skew, 1.0f);
    EXPECT_FLOAT_EQ (p->getNormalisableRange().interval, 0.01f);
    // A skew of 1 is linear, so -30 dB sits halfway along -60 to 0 dB.
    EXPECT_FLOAT_EQ (p->convertTo0to1 (-30.0f), 0.5f);
    EXPECT_EQ (p->getCurrentValueAsText(), "-30.0 dB");
    EXPECT_EQ (p->getVersionHint(), 1);
}

TEST (ParameterFactory, BypassIsAnOffSwitch)
{
    auto p = ParameterFactory::makeBypass();
    EXPECT_EQ (p->getParameterID(), "bypass");
    EXPECT_EQ (p->getName (100), "Bypass");
    // Bypass starts off.
    EXPECT_FALSE (p->get());
    EXPECT_EQ (p->getVersionHint(), 1);
}

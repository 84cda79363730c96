#include "support/dara_AllocationCounter.h"

#include <plugins/zodaziz/zodaziz_Processor.h>

#include <dara_Diagnostics.h>

#include <gtest/gtest.h>

#include <memory>

TEST (ZodazizProcessor, IdentityAndParameters)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    EXPECT_EQ (p->getName(), "Zodaziz");
    EXPECT_EQ (dynamic_cast<dara::core::ProcessorBase&> (*p).getVersionString(), "1.0.0");
    EXPECT_EQ (dynamic_cast<dara::core::ProcessorBase&> (*p).getStateManager().getStateVersion(), 2);

    struct Expected { const char* id; const char* name; float value; const char* text; };
    const Expected expected[] = {
        { "freq", "Frequency", 6000.0f, "6.0 kHz" },
        { "threshold", "Threshold", -30.0f, "-30.0 dB" },
        { "range", "Range", 12.0f, "12.0 dB" },
        { "listen", "Listen", 0.0f, "Off" },
        { "bypass", "Bypass", 0.0f, "Off" },
    };

    const auto& params = p->getParameters();
    ASSERT_EQ (params.size(), 5);
    for (int i = 0; i < 5; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected[i].id);
        EXPECT_EQ (ranged->getName (100), expected[i].name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected[i].value);
        EXPECT_EQ (ranged->getCurrentValueAsText(), expected[i].text);
    }
    EXPECT_EQ (p->getBypassParameter(), params[4]);

    auto* freq = dynamic_cast<juce::RangedAudioParameter*> (params[0]);
    EXPECT_FLOAT_EQ (freq->getNormalisableRange().start, 2000.0f);
    EXPECT_FLOAT_EQ (freq->getNormalisableRange().end, 12000.0f);
    auto* range = dynamic_cast<juce::RangedAudioParameter*> (params[2]);
    EXPECT_FLOAT_EQ (range->getNormalisableRange().end, 24.0f);
}

TEST (ZodazizProcessor, HasNoDeltaParameter)
{
    dara::plugins::zodaziz::Processor p;
    EXPECT_EQ (p.getStateManager().getValueTreeState().getParameter ("delta"), nullptr);
}

TEST (ZodazizProcessor, PassesAudioThroughWithoutAllocating)
{
    dara::plugins::zodaziz::Processor p;
    p.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 2000);
    juce::Random random (7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2000; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
    const auto original = buffer;
    juce::MidiBuffer midi;

    {
        dara::test::AllocationCounter counter;
        p.processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 2000; ++i)
            ASSERT_EQ (buffer.getSample (c, i), original.getSample (c, i));
}

TEST (ZodazizProcessor, LifecycleReachesTheSessionLog)
{
    {
        dara::plugins::zodaziz::Processor p;
        p.prepareToPlay (48000.0, 0);
    }

    const auto path = dara::Diagnostics::instance().getLogPath();
    ASSERT_FALSE (path.empty());
    const auto text = juce::File (juce::String (path)).loadFileAsString();
    const auto ctor = text.lastIndexOf ("processor CTOR Zodaziz v1.0.0");
    const auto prepare = text.lastIndexOf ("prepareToPlay sr=48000 block=0");
    const auto dtor = text.lastIndexOf ("processor DTOR Zodaziz");
    EXPECT_GE (ctor, 0);
    EXPECT_GT (prepare, ctor);
    EXPECT_GT (dtor, prepare);
}

// The editor and its meters painted at 75, 100 and 200 % and compared pixel by pixel with
// reference pictures kept in the source tree (one set per platform, whose font rasterisers
// differ). How the widgets paint may change (caches, partial repaints); what they show may
// not. A picture that differs is written to the build tree's "snapshots" folder with a map
// of the differing pixels; a deliberate change of the look is taken on by copying the
// written picture over its reference.

#include <dara_GainReductionMeter.h>
#include <dara_LevelMeter.h>

#include "support/dara_EditorTestSupport.h"
#include "support/dara_MeterTestSupport.h"
#include "support/dara_Snapshot.h"

#include <zodaziz_Editor.h>
#include <zodaziz_Processor.h>

#include <dara_PaintingReferences.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace dara::gui;
using dara::plugins::zodaziz::Editor;
using dara::plugins::zodaziz::Processor;

namespace
{
constexpr int scalesInPercent[] = { 75, 100, 200 };

// Rounding inside the renderer may move an edge's coverage by a step or two; a change of
// what is shown moves whole shapes.
constexpr int channelTolerance = 8;
constexpr double shareAllowedBeyondTolerance = 0.0005;

juce::Image referenceNamed (const juce::String& name)
{
    for (int i = 0; i < DaraPaintingReferences::namedResourceListSize; ++i)
    {
        const auto* resource = DaraPaintingReferences::namedResourceList[i];
        if (juce::String (DaraPaintingReferences::getNamedResourceOriginalFilename (resource)) != name + ".png")
            continue;
        int size = 0;
        const auto* data = DaraPaintingReferences::getNamedResource (resource, size);
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    }
    return {};
}

int channelDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getAlpha() - b.getAlpha()), std::abs (a.getRed() - b.getRed()),
                       std::abs (a.getGreen() - b.getGreen()), std::abs (a.getBlue() - b.getBlue()) });
}

/** Compares the picture with its reference; on a difference, writes both the picture and a
    map of where it differs. */
void expectLooksLikeReference (const juce::Image& actual, const juce::String& name)
{
    const auto reference = referenceNamed (name);
    if (! reference.isValid())
    {
        dara::test::writeSnapshot (actual, name);
        ADD_FAILURE() << name << ": no reference picture (written to snapshots/" << name << ".png)";
        return;
    }
    ASSERT_EQ (actual.getBounds(), reference.getBounds()) << name;

    juce::Image differences (juce::Image::ARGB, actual.getWidth(), actual.getHeight(), true);
    int beyond = 0, worst = 0;
    for (int y = 0; y < actual.getHeight(); ++y)
        for (int x = 0; x < actual.getWidth(); ++x)
        {
            const auto distance = channelDistance (actual.getPixelAt (x, y), reference.getPixelAt (x, y));
            worst = std::max (worst, distance);
            if (distance > channelTolerance)
            {
                ++beyond;
                differences.setPixelAt (x, y, juce::Colours::red);
            }
        }

    const auto allowed = (int) (shareAllowedBeyondTolerance * actual.getWidth() * actual.getHeight());
    EXPECT_LE (beyond, allowed) << name << ": " << beyond << " pixels differ by more than " << channelTolerance
                                << " (worst " << worst << ")";
    if (beyond > allowed)
    {
        dara::test::writeSnapshot (actual, name);
        dara::test::writeSnapshot (differences, name + "-differences");
    }
}

/** The meters as the editor places them, over the editor's background, scaled from the
    editor's top left: each lands on the same pixel grid as on screen. */
struct MeterScene
{
    Theme theme = makeTheme (juce::Colour (Editor::accentColour));
    dara::test::ManualClock clock;
    dara::core::GainReductionFeed reduction;
    dara::core::MeterLevels input, output;
    GainReductionMeter grMeter { reduction, theme, Editor::gainReductionFloorDb, clock.source() };
    LevelMeter inMeter { input, theme, 2, "in", clock.source() };
    LevelMeter outMeter { output, theme, 2, "out", clock.source() };

    static constexpr int contentTop = 56;

    MeterScene()
    {
        grMeter.setBounds (16, contentTop + 12, 412, 200);
        inMeter.setBounds (444, contentTop + 12, 44, 215);
        outMeter.setBounds (500, contentTop + 12, 44, 215);
        playDeepSibilance();
    }

    /** Four seconds of sibilants, the deepest well below the -6 dB line for longer than a
        second, the last one still going; the input clipped once. */
    void playDeepSibilance()
    {
        for (int tick = 0; tick < 125; ++tick)
        {
            const auto phase = tick % 30;
            if (phase < 8)
                reduction.lowerTo (-(float) (3 + (tick / 30) * 3) * std::sin ((float) phase / 8.0f * 3.14159f) - 1.0f);
            if (tick > 60 && tick < 100)
                reduction.lowerTo (-14.0f);
            if (tick > 115)
                reduction.lowerTo (-7.5f);

            input.peak[0] = tick == 90 ? 1.2f : 0.5f;
            input.peak[1] = 0.35f;
            input.rms[0] = 0.3f;
            input.rms[1] = 0.15f;
            if (tick == 90)
                input.clipped = true;
            output.peak[0] = 0.25f;
            output.peak[1] = 0.2f;
            output.rms[0] = 0.12f;
            output.rms[1] = 0.06f;

            clock.nowMs += 33.0;
            grMeter.poll();
            inMeter.poll();
            outMeter.poll();
        }
    }

    juce::Image paint (float scale)
    {
        return dara::test::paintToImage (560, contentTop + 240, scale, [&] (juce::Graphics& g)
        {
            g.fillAll (theme.bg0);
            for (juce::Component* meter : { (juce::Component*) &grMeter, (juce::Component*) &inMeter,
                                            (juce::Component*) &outMeter })
            {
                juce::Graphics::ScopedSaveState keep (g);
                g.setOrigin (meter->getPosition());
                g.reduceClipRegion (meter->getLocalBounds());
                meter->paintEntireComponent (g, true);
            }
        });
    }
};
} // namespace

TEST (PaintingReferences, MetersUnderDeepReductionLookAsBefore)
{
    MeterScene scene;
    for (const auto percent : scalesInPercent)
        expectLooksLikeReference (scene.paint ((float) percent / 100.0f), "meters@" + juce::String (percent));
}

TEST (PaintingReferences, EditorLooksAsBefore)
{
    dara::test::ScratchApplicationData appData;
    Processor processor;
    Editor editor { processor };
    for (const auto percent : scalesInPercent)
    {
        editor.setSize (560 * percent / 100, 480 * percent / 100);
        expectLooksLikeReference (dara::test::paintToImage (editor), "editor@" + juce::String (percent));
    }
}

// The picture of a render: drawn in the render's one pass, with the reduction exactly where
// the sibilants are.
#include "RenderCliFixture.h"

#include <render_Plot.h>

#include <zodaziz_Editor.h>

using namespace render_test;
namespace render = dara::plugins::zodaziz::render;

namespace
{
    constexpr double rate = 44100.0, seconds = 6.0;

    /** A low voice with a loud hiss from 0.5 to 0.8 s of every two seconds. */
    juce::AudioBuffer<float> voiceWithBursts()
    {
        juce::AudioBuffer<float> b (1, (int) (rate * seconds));
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / rate;
            const bool burst = std::fmod (t, 2.0) >= 0.5 && std::fmod (t, 2.0) < 0.8;
            b.setSample (0, i, (float) (0.3 * std::sin (2.0 * pi * 220.0 * t) + (burst ? 0.5 * std::sin (2.0 * pi * 7500.0 * t) : 0.0)));
        }
        return b;
    }

    bool isBurstTime (double t) { return std::fmod (t, 2.0) >= 0.5 && std::fmod (t, 2.0) < 0.8; }

    bool isAccent (juce::Colour c)
    {
        const auto accent = juce::Colour (dara::plugins::zodaziz::Editor::accentColour);
        return std::abs (c.getRed() - accent.getRed()) + std::abs (c.getGreen() - accent.getGreen())
             + std::abs (c.getBlue() - accent.getBlue()) < 24;
    }

    class RenderPlot : public RenderCli {};
}

TEST_F (RenderPlot, ReductionShowsInTheColumnsOfTheSibilantsAndNowhereElse)
{
    writeWav (file ("voice.wav"), voiceWithBursts(), rate, 16);
    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE (scale);
        const auto run = runRenderer ({ "@voice.wav", "@voice-deessed.wav", "--plot", "@voice.png", "--plot-scale", juce::String (scale) });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto image = juce::ImageFileFormat::loadFrom (file ("voice.png"));
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1600 * scale);
        EXPECT_EQ (image.getHeight(), 500 * scale);

        // Reduction of at least 1 dB reaches this deep into its lane (24 dB is the lane's height).
        const auto lane = render::reductionLane (scale);
        const auto oneDbDown = lane.getY() + (int) std::ceil (lane.getHeight() / 24.0) + scale;
        const auto columns = render::plotColumns (scale);
        const double edge = 0.012 * 2; // two blocks of 512 samples: attack and release at the burst's edges
        for (int column = 0; column < columns; ++column)
        {
            const auto t = (column + 0.5) * seconds / columns;
            const bool reduced = isAccent (image.getPixelAt (lane.getX() + column * scale, oneDbDown));
            // Inside a burst: reduction. Once the release has brought it under 1 dB (it falls
            // by a 100 ms time constant: under half a second) and before the next burst: none.
            if (isBurstTime (t - edge) && isBurstTime (t + edge))
            {
                EXPECT_TRUE (reduced) << "no reduction at " << t << " s, in a burst";
            }
            else if (! isBurstTime (t - 0.5) && ! isBurstTime (t - 0.25) && ! isBurstTime (t + edge) && ! isBurstTime (t))
            {
                EXPECT_FALSE (reduced) << "reduction at " << t << " s, away from the bursts";
            }
        }
    }
}

TEST_F (RenderPlot, APictureNeedsAPngNameAndOneFile)
{
    writeWav (file ("a.wav"), sibilantPhrase (1, rate, 0.2), rate, 16);
    const auto wrongName = runRenderer ({ "@a.wav", "@out.wav", "--plot", "@a.wav" });
    EXPECT_EQ (wrongName.exitCode, 2) << wrongName.output;
    EXPECT_TRUE (wrongName.output.contains ("--plot writes PNG: name the file .png")) << wrongName.output;

    const auto batch = runRenderer ({ "@a.wav", "--out-dir", "@out", "--plot", "@a.png" });
    EXPECT_EQ (batch.exitCode, 2) << batch.output;
    EXPECT_TRUE (batch.output.contains ("for several, give --plot-dir DIR")) << batch.output;

    // A batch draws one picture per file, at the output's place below the plot folder.
    const auto perFile = runRenderer ({ "@a.wav", "--out-dir", "@out", "--plot-dir", "@plots" });
    ASSERT_EQ (perFile.exitCode, 0) << perFile.output;
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file ("plots/a.png")).isValid());
}

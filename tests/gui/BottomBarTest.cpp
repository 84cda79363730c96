// The bottom bar: which switches exist, where things sit, and how the credit line shortens.

#include <dara_BottomBar.h>

#include "support/dara_EditorTestSupport.h"
#include "support/dara_Snapshot.h"

#include <zodaziz_Processor.h>

#include <dara_JuceCompat.h>

#include <gtest/gtest.h>

#include <cmath>

using dara::gui::BottomBar;
using dara::gui::RoundToggle;

namespace
{
// The theme is built from one accent colour and shared by every test here; the pixel checks treat
// its bg1 as the colour of the bar's empty background.
const auto theme = dara::gui::makeTheme (juce::Colour (0xFF0F7F8C));

// A plug-in of ours that has the "delta" switch the de-esser lacks.
struct DeltaProcessor : dara::core::ProcessorBase
{
    // Its only parameter is the bool "delta", which is what makes BottomBar add its second switch,
    // as the delta test shows.
    DeltaProcessor() : ProcessorBase ({ "Deltatest", "2.3.4", 1, false }, parameters(), {}) {}

    static dara::core::ParameterList parameters()
    {
        dara::core::ParameterList list;
        list.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "delta", 1 }, "Delta", false));
        return list;
    }

    // The editor and DSP overrides do nothing: these tests need only the parameter set, and no
    // editor is ever built from this processor.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void prepareDsp (double, int) override {}
    void processDsp (juce::AudioBuffer<float>&) override {}
};

// Only direct children are counted, so a RoundToggle nested deeper in the bar would not add to the
// total.
int countToggles (juce::Component& bar)
{
    int n = 0;
    for (auto* child : bar.getChildren())
        n += dynamic_cast<RoundToggle*> (child) != nullptr ? 1 : 0;
    return n;
}

// The first column right of `from` where the bar shows anything but its background.
int firstDrawnColumn (const juce::Image& image, int from, juce::Colour background)
{
    // Rows 2 through height minus 3 are scanned, skipping two pixels at the top and bottom edges.
    // Colours are compared exactly, so an anti-aliased pixel counts as drawn. The result is -1
    // when nothing but background is found.
    for (int x = from; x < image.getWidth(); ++x)
        for (int y = 2; y < image.getHeight() - 2; ++y)
            if (image.getPixelAt (x, y).getPixelARGB().getNativeARGB() != background.getPixelARGB().getNativeARGB())
                return x;
    return -1;
}
} // namespace

TEST (BottomBar, DeEsserHasOnlyBypassAndCentresItsListenToggle)
{
    dara::test::ScratchApplicationData appData;
    dara::plugins::zodaziz::Processor processor;
    BottomBar bar (processor, theme);
    // The switch bounds follow from this 44 px height: a 28 px switch centred vertically sits at y
    // = (44 - 28) / 2 = 8.
    bar.setBounds (0, 436, 560, 44);

    EXPECT_FALSE (bar.hasDeltaToggle());
    ASSERT_EQ (countToggles (bar), 1);
    EXPECT_EQ (dara::test::findChild<RoundToggle> (bar)->getBounds(), juce::Rectangle<int> (14, 8, 28, 28));
    EXPECT_EQ (dara::test::findChild<RoundToggle> (bar)->getProperties()[dara::gui::tooltipProperty].toString(),
               "bypass: plugin klanglos durchschleifen");

    juce::Component listen;
    // A 90 px centre component lands at x = (560 - 90) / 2 = 235 and y = (44 - 22) / 2 = 11.
    bar.setCentreComponent (&listen, 90);
    EXPECT_EQ (listen.getParentComponent(), &bar);
    EXPECT_EQ (listen.getBounds(), juce::Rectangle<int> (235, 11, 90, 22));

    // With width 0 the bar picks the width itself: 130 px on a 560 px bar and 100 px on a 400 px
    // one. In both cases the component stays centred, and the layout is redone on resize.
    bar.setCentreComponent (&listen, 0);
    EXPECT_EQ (listen.getBounds(), juce::Rectangle<int> (215, 11, 130, 22));
    bar.setSize (400, 44);
    EXPECT_EQ (listen.getBounds(), juce::Rectangle<int> (150, 11, 100, 22));

    // The logo starts 12 px right of the bypass switch (its first column may be transparent).
    const auto logoX = firstDrawnColumn (dara::test::paintToImage (bar), 50, theme.bg1);
    EXPECT_GE (logoX, 54);
    EXPECT_LE (logoX, 56);
}

TEST (BottomBar, DeltaParameterAddsItsSwitchAndMovesTheLogo)
{
    DeltaProcessor processor;
    BottomBar bar (processor, theme);
    bar.setBounds (0, 0, 560, 44);

    EXPECT_TRUE (bar.hasDeltaToggle());
    ASSERT_EQ (countToggles (bar), 2);
    // The delta switch follows the bypass switch with an 8 px gap: 14 + 28 + 8 = 50. Its right
    // edge is 78, so the logo starts near 78 + 12 = 90.
    EXPECT_EQ (bar.getChildComponent (1)->getBounds(), juce::Rectangle<int> (50, 8, 28, 28));

    const auto logoX = firstDrawnColumn (dara::test::paintToImage (bar), 86, theme.bg1);
    EXPECT_GE (logoX, 90);
    EXPECT_LE (logoX, 92);
}

TEST (BottomBar, CreditLineShortensToWhatFits)
{
    const auto font = dara::gui::displayFont (10.5f);
    const juce::String full (juce::CharPointer_UTF8 ("by Vorurada  \xc2\xb7  v1.0.0"));
    // Widths are rounded up so that passing exactly these values as the available space is enough
    // for the text to fit.
    const auto fullWidth = std::ceil (dara::compat::getStringWidth (font, full));
    const auto creditWidth = std::ceil (dara::compat::getStringWidth (font, "by Vorurada"));
    ASSERT_LT (creditWidth, fullWidth);

    struct Case { float available; bool logo; juce::String expected; };
    // With the logo, the full line needs its whole width; one pixel less drops the version, and
    // less than the credit's width leaves only "v" plus the version, even at negative widths.
    // Without the logo, "ridudoviv - " is put in front, and the creditWidth case shows this prefix
    // is not counted against the available width.
    const Case cases[] = {
        { fullWidth, true, full },
        { fullWidth - 1.0f, true, "by Vorurada" },
        { creditWidth, true, "by Vorurada" },
        { creditWidth - 1.0f, true, "v1.0.0" },
        { -20.0f, true, "v1.0.0" },
        { 1000.0f, false, "ridudoviv - " + full },
        { creditWidth, false, "ridudoviv - by Vorurada" },
        { 0.0f, false, "ridudoviv - v1.0.0" },
    };

    // The available width is added to the failure message, since the cases are told apart by it.
    for (const auto& c : cases)
        EXPECT_EQ (BottomBar::creditLine (font, c.available, "1.0.0", c.logo), c.expected) << c.available;
}

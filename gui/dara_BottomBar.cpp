/*
 * Builds the bypass switch, plus a delta switch only when the state holds a "delta" parameter, and
 * places both at the left with an optional centred component. Fill, top rule, logo and credit line
 * are drawn into a cached backdrop layer, which resized invalidates so the credit line is redrawn
 * to fit. The credit text shrinks to the room between the logo and the centre component, or 220
 * pixels short of the right edge.
 */
#include "dara_BottomBar.h"

#include "dara_JuceCompat.h"

#include <dara_ParameterFactory.h>

#include <dara_BinaryData.h>

#include <algorithm>
#include <cmath>

namespace dara::gui
{
namespace
{
constexpr int switchSize = 28;
constexpr float logoHeight = 15.0f;

juce::Image logoImage()
{
    int size = 0;
    // A missing or empty resource yields an invalid image, which makes paintLogo report no logo.
    const auto* data = DaraBinaryData::getNamedResource ("duzodevo_png", size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageCache::getFromMemory (data, size);
}

bool fits (const juce::Font& font, const juce::String& text, float available)
{
    // Rounding the width up keeps text that is a fraction of a pixel too wide from counting as
    // fitting.
    return std::ceil (compat::getStringWidth (font, text)) <= available;
}
} // namespace

BottomBar::BottomBar (core::ProcessorBase& p, const Theme& t) : processor (p), theme (t)
{
    setOpaque (true);
    auto& state = processor.getStateManager();
    bypassToggle = std::make_unique<RoundToggle> (state, core::ParameterFactory::bypassId, RoundToggle::Icon::Power, theme,
                                                  "bypass: plugin klanglos durchschleifen");
    bypassToggle->setExplicitFocusOrder (1);
    addAndMakeVisible (*bypassToggle);

    if (state.getValueTreeState().getParameter ("delta") != nullptr)
    {
        deltaToggle = std::make_unique<RoundToggle> (state, "delta", RoundToggle::Icon::Delta, theme,
                                                     "delta: nur den bearbeiteten Anteil hoeren");
        deltaToggle->setExplicitFocusOrder (2);
        addAndMakeVisible (*deltaToggle);
    }
}

void BottomBar::setCentreComponent (juce::Component* component, int width)
{
    centreComponent = component;
    centreWidth = width;
    if (centreComponent != nullptr)
    {
        centreComponent->setExplicitFocusOrder (3); // after the switches at the left
        addAndMakeVisible (*centreComponent);
    }
    // Lays the new component out at once instead of waiting for the next resize.
    resized();
}

void BottomBar::resized()
{
    backdrop.invalidate(); // the credit line runs up to the centre component
    // Centres the switches in the height, keeping 8 pixels at top and bottom: at height 44, H is
    // 28 and y is (28 - 28) / 2 + 8 = 8.
    const auto H = std::max (0, getHeight() - 16);
    const auto y = (H - switchSize) / 2 + 8;

    bypassToggle->setBounds (14, y, switchSize, switchSize);
    if (deltaToggle != nullptr)
        deltaToggle->setBounds (14 + switchSize + 8, y, switchSize, switchSize);

    if (centreComponent != nullptr)
    {
        // At a bar width of 560, a quarter is 140, so the width is capped at 130.
        const auto cw = centreWidth > 0 ? centreWidth : std::min (getWidth() / 4, 130);
        centreComponent->setBounds ((getWidth() - cw) / 2, (getHeight() - 22) / 2, cw, 22);
    }
}

juce::String BottomBar::creditLine (const juce::Font& font, float available, const juce::String& version, bool withLogo)
{
    const auto versionText = "v" + version;
    const auto full = credit + "  " + juce::String::charToString ((juce::juce_wchar) 0x00B7) + "  " + versionText;

    auto text = full;
    // Falls back from credit with version, to credit alone, to the version alone, even if that
    // still does not fit.
    if (! fits (font, full, available))
        text = fits (font, credit, available) ? credit : versionText;

    return withLogo ? text : noLogoPrefix + text;
}

float BottomBar::paintLogo (juce::Graphics& g, int x)
{
    const auto image = logoImage();
    // -1 tells the caller that no logo was drawn.
    if (! image.isValid() || image.getHeight() <= 0)
        return -1.0f;

    // Keeps the image's aspect ratio at 15 pixels high: a 300 by 60 image draws 75 wide.
    const auto width = (float) image.getWidth() * logoHeight / (float) image.getHeight();
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (0.75f);
    g.drawImage (image, { (float) x, (float) getHeight() / 2.0f - logoHeight / 2.0f, width, logoHeight },
                 juce::RectanglePlacement::centred);
    g.setOpacity (1.0f);
    return width;
}

void BottomBar::paint (juce::Graphics& g)
{
    backdrop.draw (g, getLocalBounds().toFloat(), [this] (juce::Graphics& layer) { paintBackdrop (layer); });
}

void BottomBar::paintBackdrop (juce::Graphics& g)
{
    g.fillAll (theme.bg1);
    g.setColour (theme.panelStroke);
    g.fillRect (0, 0, getWidth(), 1);

    const auto x0 = switchesRight();
    const auto logoWidth = paintLogo (g, x0);
    const auto withLogo = logoWidth >= 0.0f;
    const auto textX = withLogo ? x0 + (int) logoWidth + 8 : x0;

    // Without a centre component, 220 pixels at the right stay free of text.
    const auto rightLimit = centreComponent != nullptr ? centreComponent->getX() : getWidth() - 220;
    const auto available = rightLimit - textX - 10;
    const auto font = displayFont (10.5f);

    g.setColour (theme.textDisabled);
    g.setFont (font);
    g.drawText (creditLine (font, (float) available, processor.getVersionString(), withLogo),
                textX, 0, std::max (available + 6, 10), getHeight(), juce::Justification::centredLeft, true);
}
} // namespace dara::gui

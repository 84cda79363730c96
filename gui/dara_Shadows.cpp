#include "dara_Shadows.h"

#include "dara_Typography.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dara::gui
{
namespace
{
// One running-sum box pass over `count` values spaced `stride` bytes apart; edges read as 0,
// so a shadow fades out towards the margin rather than smearing the border.
void boxPass (juce::uint8* line, int count, int stride, int half, std::vector<juce::uint8>& scratch)
{
    scratch.resize ((size_t) count);
    for (int i = 0; i < count; ++i)
        scratch[(size_t) i] = line[i * stride];

    const int window = 2 * half + 1;
    int sum = 0;
    for (int i = 0; i < std::min (half, count); ++i)
        sum += scratch[(size_t) i];

    for (int i = 0; i < count; ++i)
    {
        if (i + half < count) sum += scratch[(size_t) (i + half)];
        if (i - half - 1 >= 0) sum -= scratch[(size_t) (i - half - 1)];
        line[i * stride] = (juce::uint8) ((sum + window / 2) / window);
    }
}
} // namespace

void blurSingleChannel (juce::Image& image, int radius)
{
    // Three box passes of width 2h+1 reach about as far as the radius.
    const int half = std::max (1, (int) std::lround (radius / 3.0));
    if (radius <= 0 || ! image.isValid())
        return;

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    std::vector<juce::uint8> scratch;
    for (int pass = 0; pass < 3; ++pass)
    {
        for (int y = 0; y < pixels.height; ++y)
            boxPass (pixels.getLinePointer (y), pixels.width, pixels.pixelStride, half, scratch);
        for (int x = 0; x < pixels.width; ++x)
            boxPass (pixels.getPixelPointer (x, 0), pixels.height, pixels.lineStride, half, scratch);
    }
}

melatonin::DropShadow makeDropShadow (const ShadowSpec& shadow)
{
    return melatonin::DropShadow (shadow.colour, shadow.radius, shadow.offset);
}
} // namespace dara::gui

namespace melatonin
{
namespace detail
{
namespace
{
float physicalScaleOf (juce::Graphics& g)
{
    return std::max (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
}
} // namespace

bool ShadowMask::isCachedFor (juce::Rectangle<float> pathBounds, float scale) const noexcept
{
    return mask.isValid() && cachedScale == scale
        && cachedSize == juce::Point<float> (pathBounds.getWidth(), pathBounds.getHeight());
}

void ShadowMask::rebuild (const juce::Path& path, float scale)
{
    const auto bounds = path.getBounds();
    const float margin = (float) (radius + std::max (std::abs (offset.x), std::abs (offset.y))) + 2.0f;
    const auto area = juce::Rectangle<float> (bounds.getWidth(), bounds.getHeight()).expanded (margin);

    const int width = std::max (1, (int) std::ceil (area.getWidth() * scale));
    const int height = std::max (1, (int) std::ceil (area.getHeight() * scale));
    mask = juce::Image (juce::Image::SingleChannel, width, height, true);

    // The shape sits in the mask at its own size plus the shadow's offset; an inner shadow
    // blurs the area outside the shape instead, which then shows only inside it.
    const auto toMask = juce::AffineTransform::translation (-bounds.getX() - area.getX() + (float) offset.x,
                                                            -bounds.getY() - area.getY() + (float) offset.y)
                            .scaled (scale);
    juce::Path shape (path);
    shape.applyTransform (toMask);
    if (kind == Kind::inner)
    {
        shape.addRectangle (mask.getBounds().toFloat().expanded (1.0f));
        shape.setUsingNonZeroWinding (false);
    }
    {
        juce::Graphics mg (mask);
        mg.setColour (juce::Colours::white);
        mg.fillPath (shape);
    }
    dara::gui::blurSingleChannel (mask, (int) std::lround ((float) radius * scale));

    maskOrigin = area.getTopLeft();
    cachedSize = { bounds.getWidth(), bounds.getHeight() };
    cachedScale = scale;
}

void ShadowMask::draw (juce::Graphics& g, const juce::Path& path)
{
    const auto bounds = path.getBounds();
    if (bounds.isEmpty())
        return;

    const float scale = physicalScaleOf (g);
    if (! isCachedFor (bounds, scale))
        rebuild (path, scale);

    // Landing on whole physical pixels lets the context copy the mask instead of resampling it.
    const auto topLeft = bounds.getTopLeft() + maskOrigin;
    const auto snappedX = std::round (topLeft.x * scale) / scale;
    const auto snappedY = std::round (topLeft.y * scale) / scale;
    g.drawImageTransformed (mask, juce::AffineTransform::scale (1.0f / scale).translated (snappedX, snappedY), true);
}
} // namespace detail

DropShadow::DropShadow (juce::Colour c, int radius, juce::Point<int> offset, int /*spread*/)
    : colour (c), mask (detail::ShadowMask::Kind::drop, radius, offset)
{
}

void DropShadow::render (juce::Graphics& g, const juce::Path& path)
{
    g.setColour (colour);
    mask.draw (g, path);
}

InnerShadow::InnerShadow (juce::Colour c, int radius, juce::Point<int> offset, int /*spread*/)
    : colour (c), mask (detail::ShadowMask::Kind::inner, radius, offset)
{
}

void InnerShadow::render (juce::Graphics& g, const juce::Path& path)
{
    juce::Graphics::ScopedSaveState keep (g);
    g.reduceClipRegion (path);
    g.setColour (colour);
    mask.draw (g, path);
}
} // namespace melatonin

#include "dara_Shadows.h"

#include "dara_Theme.h"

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

//==============================================================================
namespace
{
size_t bytesOf (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    return (size_t) pixels.lineStride * (size_t) pixels.height;
}
} // namespace

juce::Image ShadowMaskCache::find (const Key& key) const
{
    const std::lock_guard<std::mutex> held (lock);
    const auto found = masks.find (key);
    return found != masks.end() ? found->second : juce::Image();
}

void ShadowMaskCache::add (Key key, const juce::Image& mask)
{
    const auto bytes = bytesOf (mask);
    const std::lock_guard<std::mutex> held (lock);
    if (bytesHeld + bytes > byteBudget)
        dropMasksNobodyUses();
    if (bytesHeld + bytes > byteBudget || masks.count (key) != 0)
        return;
    masks.emplace (std::move (key), mask);
    bytesHeld += bytes;
}

size_t ShadowMaskCache::getBytesHeld() const
{
    const std::lock_guard<std::mutex> held (lock);
    return bytesHeld;
}

void ShadowMaskCache::dropMasksNobodyUses()
{
    for (auto entry = masks.begin(); entry != masks.end();)
    {
        if (entry->second.getReferenceCount() > 1)
        {
            ++entry;
            continue;
        }
        bytesHeld -= bytesOf (entry->second);
        entry = masks.erase (entry);
    }
}

shadows::DropShadow makeDropShadow (const ShadowSpec& shadow)
{
    return shadows::DropShadow (shadow.colour, shadow.radius, shadow.offset);
}
} // namespace dara::gui

namespace dara::gui::shadows
{
namespace detail
{
namespace
{
float physicalScaleOf (juce::Graphics& g)
{
    return std::max (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

/** Every number that shapes a mask: the path's elements, relative to its top left, and the
    shadow and scale it is blurred for. */
dara::gui::ShadowMaskCache::Key maskKey (ShadowMask::Kind kind, int radius, juce::Point<int> offset, float scale,
                                         const juce::Path& path)
{
    const auto origin = path.getBounds().getTopLeft();
    dara::gui::ShadowMaskCache::Key key { (float) kind, (float) radius, (float) offset.x, (float) offset.y, scale,
                                          path.isUsingNonZeroWinding() ? 1.0f : 0.0f };
    for (juce::Path::Iterator element (path); element.next();)
    {
        key.push_back ((float) element.elementType);
        const int points = element.elementType == juce::Path::Iterator::cubicTo      ? 3
                         : element.elementType == juce::Path::Iterator::quadraticTo  ? 2
                         : element.elementType == juce::Path::Iterator::closePath    ? 0
                                                                                      : 1;
        const float xs[] = { element.x1, element.x2, element.x3 };
        const float ys[] = { element.y1, element.y2, element.y3 };
        for (int i = 0; i < points; ++i)
        {
            key.push_back (xs[i] - origin.x);
            key.push_back (ys[i] - origin.y);
        }
    }
    return key;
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
    maskOrigin = area.getTopLeft();
    cachedSize = { bounds.getWidth(), bounds.getHeight() };
    cachedScale = scale;

    // Held by the processors while their editors may open; without a holder this one lives
    // for just this call, and the mask is blurred as if there were no cache.
    juce::SharedResourcePointer<dara::gui::ShadowMaskCache> shared;
    auto key = maskKey (kind, radius, offset, scale, path);
    mask = shared->find (key);
    if (mask.isValid())
        return;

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
    shared->add (std::move (key), mask);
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
} // namespace dara::gui::shadows

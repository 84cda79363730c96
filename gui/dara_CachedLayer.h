#pragma once

// A part of a widget that changes only with its size, the display scale or its own content
// (a background, a well, scale numbers, a caption): drawn once into an image of the display's
// pixels and copied on every paint after.

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace dara::gui
{
class CachedLayer
{
public:
    enum class Kind
    {
        transparent, // drawn over whatever lies beneath
        opaque       // covers its whole area: the content fills every pixel, and the copy
                     // replaces what was there (faster than blending it in)
    };

    explicit CachedLayer (Kind kindToUse = Kind::transparent) noexcept : kind (kindToUse) {}

    /** Copies the layer covering `area` (in the widget's coordinates) into `g`, drawing it
        first with `drawContent (Graphics&)` (in the widget's coordinates too) when the area,
        the scale or its content changed since. The copy lands on whole display pixels: it
        shows exactly what drawing directly would, as long as the widget's origin does. */
    template <typename DrawContent>
    void draw (juce::Graphics& g, juce::Rectangle<float> area, DrawContent&& drawContent)
    {
        const auto scale = std::max (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
        const auto pixels = (area * scale).getSmallestIntegerContainer();
        if (pixels.isEmpty())
            return;

        if (! image.isValid() || scale != cachedScale || pixels != cachedPixels)
        {
            image = juce::Image (kind == Kind::opaque ? juce::Image::RGB : juce::Image::ARGB,
                                 pixels.getWidth(), pixels.getHeight(), true);
            cachedScale = scale;
            cachedPixels = pixels;
            contentValid = false;
        }
        if (! contentValid)
        {
            image.clear (image.getBounds());
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::scale (scale).translated ((float) -pixels.getX(),
                                                                               (float) -pixels.getY()));
            drawContent (layer);
            contentValid = true;
        }

        // The copy is one to one; the transform only undoes the scale, and rounding may leave
        // its offset a hair off whole pixels. Low quality copies instead of resampling then.
        g.setOpacity (1.0f);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed (image, juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY())
                                           .scaled (1.0f / scale));
    }

    /** The next draw draws the content again (for the same size and scale). */
    void invalidate() noexcept { contentValid = false; }

private:
    Kind kind;
    juce::Image image;
    float cachedScale = 0.0f;
    juce::Rectangle<int> cachedPixels;
    bool contentValid = false;
};
} // namespace dara::gui

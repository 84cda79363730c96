/*
 * Renders a component, or any drawing code, off screen into a transparent ARGB image at a chosen
 * scale, saves images as PNG files, and measures them by the box of their painted pixels and by a
 * pixel count of differences. The component overload only supplies its size and a paint call to
 * the canvas overload, so both share one scaling path.
 */
#include "dara_Snapshot.h"

#include <algorithm>

namespace dara::test
{
juce::Image paintToImage (int width, int height, float scale, const std::function<void (juce::Graphics&)>& paint)
{
    // The image is sized in physical pixels, rounded, and cleared to transparent, while the
    // transform lets the paint code keep logical coordinates; for example 100 x 40 at scale 1.5
    // gives a 150 x 60 image.
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale),
                       juce::roundToInt ((float) height * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

juce::Image paintToImage (juce::Component& component, float scale)
{
    return paintToImage (component.getWidth(), component.getHeight(), scale,
                         [&] (juce::Graphics& g) { component.paintEntireComponent (g, true); });
}

juce::File writeSnapshot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    // A folder that already exists counts as success here, so only a folder that cannot be made
    // returns a default File.
    if (! folder.createDirectory())
        return {};

    const auto file = folder.getChildFile (name + ".png");
    // The old file is removed first because FileOutputStream writes at the end of an existing
    // file, which would leave earlier bytes in front of the new PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        return {};
    return file;
}

juce::Rectangle<int> paintedArea (const juce::Image& image)
{
    juce::Rectangle<int> area;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                // The first pixel with any alpha starts the box and each later one widens it; with
                // no such pixel the default, empty rectangle is returned.
                area = any ? area.getUnion (pixel) : pixel;
                any = true;
            }
    return area;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    // Images of different sizes count as wholly different, the larger pixel total; 10 x 10 against
    // 4 x 4 gives 100.
    if (a.getBounds() != b.getBounds())
        return std::max (a.getWidth() * a.getHeight(), b.getWidth() * b.getHeight());

    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}
} // namespace dara::test

#pragma once

// Paints components into images without a window, so widgets can be checked by their pixels
// and looked at as PNG files (also under Wine, without a display).

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dara::test
{
/** The component and its children as the screen would show them at `scale`. */
juce::Image paintToImage (juce::Component& component, float scale = 1.0f);

/** Whatever `paint` draws on a transparent width x height canvas at `scale`. */
juce::Image paintToImage (int width, int height, float scale, const std::function<void (juce::Graphics&)>& paint);

/** Writes the image as `name`.png into the folder "snapshots" of the working directory (the
    build tree when run by CTest); returns the file, or a default File on failure. */
juce::File writeSnapshot (const juce::Image& image, const juce::String& name);

/** Bounding box of the pixels with any opacity; empty when nothing was painted. */
juce::Rectangle<int> paintedArea (const juce::Image& image);

/** How many pixels of two pictures of one size differ; every pixel when the sizes differ. */
int differingPixels (const juce::Image& a, const juce::Image& b);
} // namespace dara::test

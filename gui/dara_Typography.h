#pragma once

// The two embedded typefaces that all plug-in instances of the process share, and the fonts
// every widget writes with.

#include <juce_graphics/juce_graphics.h>
#include <juce_events/juce_events.h>

#include <cstdint>
#include <vector>

namespace dara::gui
{
/** The two typefaces of the editor, built once per process while someone holds it (through
    juce::SharedResourcePointer); either may be null when its font cannot be loaded. */
struct TypefaceCache
{
    TypefaceCache();

    juce::Typeface::Ptr display;
    juce::Typeface::Ptr body;
};

/** One entry of the embedded resource table: the file it was made from and its bytes. */
struct EmbeddedResource
{
    juce::String originalFilename;
    const void* data = nullptr;
    int size = 0;
};

/** The resources compiled into the plug-in, fonts and images, in the generated order. */
std::vector<EmbeddedResource> embeddedResources();

/** Our house face first, then the named fallback, from the given table; null when neither
    is there. */
juce::Typeface::Ptr loadEmbeddedTypeface (const std::vector<EmbeddedResource>& resources,
                                          const juce::String& fallbackName);
juce::Typeface::Ptr loadEmbeddedTypeface (const juce::String& fallbackName);

/** The common builder behind the two fonts: a null typeface gives the platform's sans-serif. */
juce::Font makeFont (juce::Typeface::Ptr typeface, float height);

/** Captions, button text and headings. */
juce::Font displayFont (float height);

/** Values, labels, tooltips and editable text. */
juce::Font bodyFont (float height);
} // namespace dara::gui

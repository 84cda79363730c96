#pragma once

// The few JUCE 8 calls our code uses that JUCE 7 lacks, in one place. On JUCE 8 each name
// below is JUCE's own; moving to JUCE 8 means deleting the JUCE 7 branch of this file.

#include <juce_graphics/juce_graphics.h>

namespace dara::compat
{

#if JUCE_MAJOR_VERSION >= 8

using FontOptions = juce::FontOptions;

inline juce::Font makeFont (const FontOptions& options) { return juce::Font (options); }

inline float getStringWidth (const juce::Font& font, const juce::String& text)
{
    return juce::GlyphArrangement::getStringWidth (font, text);
}

#else

/** The subset of JUCE 8's FontOptions that we use: typeface or name, style and height. */
class FontOptions
{
public:
    FontOptions() = default;
    explicit FontOptions (juce::Typeface::Ptr face) : typeface (std::move (face)) {}

    [[nodiscard]] FontOptions withTypeface (juce::Typeface::Ptr face) const { auto o = *this; o.typeface = std::move (face); return o; }
    [[nodiscard]] FontOptions withName (const juce::String& n) const { auto o = *this; o.name = n; return o; }
    [[nodiscard]] FontOptions withStyle (const juce::String& s) const { auto o = *this; o.style = s; return o; }
    [[nodiscard]] FontOptions withHeight (float h) const { auto o = *this; o.height = h; return o; }

    juce::Typeface::Ptr getTypeface() const { return typeface; }
    const juce::String& getName() const { return name; }
    const juce::String& getStyle() const { return style; }
    float getHeight() const { return height; }

private:
    juce::Typeface::Ptr typeface;
    juce::String name;
    juce::String style;
    float height = 14.0f;
};

inline juce::Font makeFont (const FontOptions& options)
{
    if (auto face = options.getTypeface())
        return juce::Font (face).withHeight (options.getHeight());

    const auto name = options.getName().isNotEmpty() ? options.getName() : juce::Font::getDefaultSansSerifFontName();
    const auto style = options.getStyle().isNotEmpty() ? options.getStyle() : juce::String ("Regular");
    return juce::Font (name, style, options.getHeight());
}

inline float getStringWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

#endif

} // namespace dara::compat

#pragma once

// Drop and inner shadows of a path, blurred once and reused while the path keeps its size and
// the display keeps its scale, so widgets can render them on every paint.

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <mutex>
#include <vector>

namespace dara::gui::shadows
{
namespace detail
{
/** A blurred alpha mask of one path, cached for the path's size and the display scale. */
class ShadowMask
{
public:
    enum class Kind { drop, inner };

    ShadowMask (Kind kind, int radius, juce::Point<int> offset) : kind (kind), radius (radius), offset (offset) {}

    /** Draws the cached mask with the context's current colour, rebuilding it first when the
        path's size or the scale has changed. */
    void draw (juce::Graphics& g, const juce::Path& path);

    /** True when the next draw of a path this size at this scale can reuse the mask. */
    bool isCachedFor (juce::Rectangle<float> pathBounds, float scale) const noexcept;

private:
    void rebuild (const juce::Path& path, float scale);

    Kind kind;
    int radius;
    juce::Point<int> offset;

    juce::Image mask;                 // single channel, in physical pixels
    juce::Point<float> maskOrigin;    // logical position of the mask relative to the path's top left
    juce::Point<float> cachedSize;
    float cachedScale = 0.0f;
};
} // namespace detail

/** A soft shadow cast by a path, drawn beneath where the path will be filled. */
class DropShadow
{
public:
    DropShadow (juce::Colour colour, int radius, juce::Point<int> offset = {}, int spread = 0);

    void render (juce::Graphics& g, const juce::Path& path);
    bool isCachedFor (juce::Rectangle<float> pathBounds, float scale) const noexcept { return mask.isCachedFor (pathBounds, scale); }

private:
    juce::Colour colour;
    detail::ShadowMask mask;
};

/** A soft shadow inside a path, as if its edge were raised above the filled area. */
class InnerShadow
{
public:
    InnerShadow (juce::Colour colour, int radius, juce::Point<int> offset = {}, int spread = 0);

    void render (juce::Graphics& g, const juce::Path& path);

private:
    juce::Colour colour;
    detail::ShadowMask mask;
};
} // namespace dara::gui::shadows

namespace dara::gui
{
struct ShadowSpec;

/** Blurred shadow masks shared by every editor of the process, while someone holds it
    (through juce::SharedResourcePointer): widgets of one shape, scale and shadow blur their
    mask once, not once per widget and per editor. A mask is found by everything that shapes
    it: the shadow's kind, radius and offset, the display scale, and the path itself. */
class ShadowMaskCache
{
public:
    using Key = std::vector<float>;

    /** The cached mask for this key, or an invalid image. */
    juce::Image find (const Key& key) const;

    /** Keeps a mask. Past the byte budget, masks no widget uses any more go first; a mask
        that still does not fit is not kept. */
    void add (Key key, const juce::Image& mask);

    size_t getBytesHeld() const;

    static constexpr size_t byteBudget = 16u << 20;

private:
    void dropMasksNobodyUses();

    mutable std::mutex lock;
    std::map<Key, juce::Image> masks;
    size_t bytesHeld = 0;
};

/** The drop shadow a theme's shadow record describes (spread 0). */
shadows::DropShadow makeDropShadow (const ShadowSpec& shadow);

/** Blurs a single-channel image in place, about like a Gaussian of the given radius: three
    running-sum box passes each way, so the cost does not grow with the radius. */
void blurSingleChannel (juce::Image& image, int radius);
} // namespace dara::gui

#pragma once

// How much gain the processor removes: a four-second history curve hanging from the top edge,
// a "gr" bar on the right, dB grid lines labelled above the history, and a chip with the deepest reduction since the
// user last clicked the meter. Fed by the audio thread's GainReductionFeed, looked at by the
// editor's refresh timer. The panel, grid and well are drawn once per size and scale; a
// tick repaints only what moved: the history while it scrolls, the bar, the chip. It sits on
// the editor's background (the theme's bg0) and paints that too, so it is opaque.

#include "dara_Accessibility.h"
#include "dara_CachedLayer.h"
#include "dara_RefreshTimer.h"
#include "dara_Shadows.h"
#include "dara_Theme.h"
#include "dara_Typography.h"

#include <dara_GainReductionFeed.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dara::gui
{
class GainReductionMeter : public juce::Component, public RefreshTimer::Client
{
public:
    /** Milliseconds on a monotonic clock; the owner's default is JUCE's high-resolution counter. */
    using Clock = std::function<double()>;

    static constexpr int historySize = 200;        // one entry per 20 ms: four seconds
    static constexpr float historyStepS = 0.02f;

    /** Where everything sits in a meter of a given size. */
    struct Layout
    {
        juce::Rectangle<float> graph;       // history curve and grid
        juce::Rectangle<float> barWell;     // the "gr" bar, growing down from its top
        juce::Rectangle<float> barCaption;
        juce::Rectangle<float> chip;        // deepest reduction since the last click
        juce::Rectangle<int> chipCaption;   // "max", left of the chip
    };

    GainReductionMeter (core::GainReductionFeed& feed, const Theme& theme, float floorDb,
                        Clock clock = juce::Time::getMillisecondCounterHiRes);
    ~GainReductionMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    /** Space or Return clears the deepest reduction, as a click does. */
    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** What a screen reader reads: the reduction now and the deepest one, in dB. */
    juce::String getSpokenReduction() const;
    const AnnouncedValue& getAnnouncedReduction() const noexcept { return spokenReduction; }

    /** Takes the feed's news and repaints what moved; true while anything still moves. */
    bool poll() override;

    static Layout layoutFor (float width, float height) noexcept;

    float getFloorDb() const noexcept { return floorDb; }
    float getDisplayDb() const noexcept { return displayDb; }

    /** The history, oldest entry first, as the curve in `graph`; 0 dB along its top edge. */
    juce::Path historyCurve (juce::Rectangle<float> graph) const;

private:
    void clearMaximum();

    /** 0 at the top of an area, 1 at `floorDb` and below. */
    float depthOf (float db) const noexcept;
    /** Writes the display into the history every 20 ms of `dtS`; how many entries it wrote. */
    int advanceHistory (float dtS) noexcept;

    /** Where the history curve and its stroke can draw: the graph and a little around it. */
    juce::Rectangle<int> historyArea() const noexcept;
    juce::Rectangle<int> barArea() const noexcept;
    juce::Rectangle<int> maximumArea() const noexcept;

    void paintBackground (juce::Graphics&, const Layout&);
    juce::Rectangle<int> gridLabelBox (float db) const noexcept;
    juce::Rectangle<int> gridLabelsArea() const noexcept;

    void paintGrid (juce::Graphics&, juce::Rectangle<float> graph) const;
    void paintGridLabels (juce::Graphics&) const;
    void paintHistory (juce::Graphics&, juce::Rectangle<float> graph);
    void paintBarWell (juce::Graphics&, const Layout&) const;
    void paintBarLevel (juce::Graphics&, const Layout&) const;
    void paintMaximum (juce::Graphics&, const Layout&) const;

    int idleSteps = 1000000;
    core::GainReductionFeed& feed;
    Theme theme;
    float floorDb;
    shadows::DropShadow shadow;
    float history[historySize] {};
    int historyIndex = 0;
    float displayDb = 0.0f;
    float lastPaintedDb = 0.0f;
    float shownMaximumDb = 0.0f;
    float historyClock = 0.0f;
    Clock clock;
    double lastTickMs;
    Layout layout;
    CachedLayer background { CachedLayer::Kind::opaque }; // on the editor's background
    CachedLayer gridLabels, maximumChip;
    juce::Path curve, curveArea, curveStroke;
    AnnouncedValue spokenReduction { *this, [this] { return getSpokenReduction(); } };
    juce::SharedResourcePointer<RefreshTimer> refreshTimer;
};
} // namespace dara::gui

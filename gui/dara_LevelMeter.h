#pragma once

// Vertical level bars for one or two channels: RMS in three colour zones, a peak line, a peak
// hold, a clip lamp, a small dB scale and a caption, fed by the audio thread's MeterLevels and
// looked at by the editor's refresh timer. The wells, caption and scale are drawn once per
// size and scale; a tick repaints only the bars that moved. It sits on the editor's
// background (the theme's bg0) and paints that too, so it is opaque.

#include "dara_Accessibility.h"
#include "dara_CachedLayer.h"
#include "dara_RefreshTimer.h"
#include "dara_Theme.h"
#include "dara_Typography.h"

#include <dara_MeterLevels.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace dara::gui
{
class LevelMeter : public juce::Component, public RefreshTimer::Client
{
public:
    /** Milliseconds on a monotonic clock; the owner's default is JUCE's high-resolution counter. */
    using Clock = std::function<double()>;

    /** What one bar shows, in dBFS, never below -60. */
    struct ChannelState
    {
        float peakDb = -60.0f;
        float rmsDb = -60.0f;
        float holdDb = -60.0f;
        double holdSinceMs = 0.0; // when holdDb was last raised
    };

    LevelMeter (core::MeterLevels& levels, const Theme& theme, int numChannels, const juce::String& label,
                Clock clock = juce::Time::getMillisecondCounterHiRes);
    ~LevelMeter() override;

    void mouseDown (const juce::MouseEvent&) override;
    /** Space or Return clears the clip lamp and the peak hold, as a click does. */
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** What a screen reader reads: the louder channel's peak in whole dB, and a clip. */
    juce::String getSpokenLevel() const;
    const AnnouncedValue& getAnnouncedLevel() const noexcept { return spokenLevel; }
    void paint (juce::Graphics&) override;

    /** Takes the feed's news and repaints the bars that moved; true while any still moves. */
    bool poll() override;

    int getNumChannels() const noexcept { return numChannels; }
    const ChannelState& getChannelState (int channel) const noexcept { return channels[channel]; }

    /** The scale numbers that fit a bar area from `top` to `bottom`, top first, each in its
        box across the meter's `width`. */
    struct ScaleNumbers
    {
        struct Number { int db; juce::Rectangle<int> box; };
        Number numbers[3];
        int count = 0;
    };
    static ScaleNumbers scaleNumbersFor (float top, float bottom, int width) noexcept;

    /** The bars' vertical extent (below the clip lamp, above the caption), the meter's full width. */
    juce::Rectangle<float> getBarArea() const noexcept;

    /** Where `db` sits in a bar area from `top` to `bottom`: -60 dB and below at the bottom,
        0 dB and above at the top, linear in dB between. */
    static float levelToY (float db, float top, float bottom) noexcept;

private:
    void clearHolds();

    /** Takes the channel's levels from the feed and moves its display; true when it moved
        enough to be seen. */
    bool advanceChannel (int channel, double nowMs, float peakFall, float rmsFall) noexcept;

    float lampHeight() const noexcept;
    float barTop() const noexcept;
    float captionHeight() const noexcept;
    float barWidth() const noexcept;
    float barX (int channel) const noexcept;
    juce::Rectangle<int> barColumn (int channel) const noexcept;
    juce::Rectangle<int> lampArea() const noexcept;

    void paintClipLamp (juce::Graphics&) const;
    void paintCaption (juce::Graphics&) const;
    void paintWell (juce::Graphics&, float x, float width, float top, float bottom) const;
    void paintLevel (juce::Graphics&, const ChannelState&, float x, float width, float top, float bottom) const;
    void paintScale (juce::Graphics&, juce::Rectangle<float> barArea) const;

    core::MeterLevels& levels;
    Theme theme;
    int numChannels;
    juce::String label;
    ChannelState channels[2];
    Clock clock;
    double lastTickMs;
    bool shownClipped = false;
    CachedLayer wells { CachedLayer::Kind::opaque }; // on the editor's background
    CachedLayer scale;
    AnnouncedValue spokenLevel { *this, [this] { return getSpokenLevel(); } };
    juce::SharedResourcePointer<RefreshTimer> refreshTimer;
};
} // namespace dara::gui

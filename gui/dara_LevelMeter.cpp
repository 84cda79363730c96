/*
 * Turns the linear peak and RMS amplitudes in a shared MeterLevels feed into one or two dB bars
 * with a peak line, a peak hold and a clip lamp. The shared refresh timer calls poll, which drains
 * each channel's slots, lets the bars fall at rates scaled by the real time since the last tick,
 * and repaints only the bar columns and lamp that changed. paint fills the wells and caption
 * through one cached layer and the scale through another, and draws the live levels and lamp
 * between them, each only where the clip region reaches. A click, Space or Return clears the holds
 * and the clip flag, in the feed as well as on screen.
 */
#include "dara_LevelMeter.h"

#include "dara_JuceCompat.h"

#include <algorithm>
#include <cmath>

namespace dara::gui
{
namespace
{
// The bottom of every bar and the value silence maps to; every level in this file is clamped so it
// never goes below this.
constexpr float floorDb = -60.0f;
constexpr int gapPx = 3;

// Zero or negative amplitude goes straight to the floor instead of taking log10 of zero; 0.5 gives
// about -6.02 dB, and 0.0001 gives -80 dB, clamped to -60.
float linearToDb (float amplitude) noexcept
{
    return amplitude > 0.0f ? std::max (20.0f * std::log10 (amplitude), floorDb) : floorDb;
}
} // namespace

// The channel count is clamped to 1..2 to match the two-entry channels array. lastTickMs reads the
// clock that was just moved in, which works because clock is declared before lastTickMs in the
// class.
LevelMeter::LevelMeter (core::MeterLevels& feed, const Theme& t, int channelCount, const juce::String& caption,
                        Clock clockToUse)
    : levels (feed),
      theme (t),
      numChannels (juce::jlimit (1, 2, channelCount)),
      label (caption),
      clock (std::move (clockToUse)),
      lastTickMs (clock())
{
    // It paints the editor's background behind its wells itself, so nothing behind it needs
    // painting when a bar moves.
    setOpaque (true);
    // Focus is needed so that keyPressed can receive Space or Return and clear the holds.
    setWantsKeyboardFocus (true);
    // From here on the shared timer calls poll; the destructor removes the meter again so the
    // timer never reaches a destroyed one.
    refreshTimer->add (*this);
}

LevelMeter::~LevelMeter()
{
    refreshTimer->remove (*this);
}

// Maps the range -60..0 dB linearly onto bottom..top. For example, -30 dB with top 0 and bottom
// 100 gives 0.5 of the height, so y is 50; -18 dB gives 0.7, so y is 30.
float LevelMeter::levelToY (float db, float top, float bottom) noexcept
{
    return bottom - juce::jlimit (0.0f, 1.0f, (db - floorDb) / -floorDb) * (bottom - top);
}

bool LevelMeter::poll()
{
    // The elapsed time is clamped to 1..100 ms and turned into seconds: a 16.7 ms tick lets the
    // peak fall 30 * 0.0167 ≈ 0.5 dB and the RMS about 0.4 dB, while a 500 ms stall counts as only
    // 100 ms.
    const auto now = clock();
    // A stalled message thread must not make the display jump: one tick moves at most 100 ms.
    const auto dtS = juce::jlimit (1.0, 100.0, now - lastTickMs) * 0.001;
    lastTickMs = now;

    bool anyMoved = false;
    for (int c = 0; c < numChannels; ++c)
    {
        // The falls are 30 dB per second for the peak and 24 dB per second for the RMS, scaled by
        // this tick's duration.
        if (advanceChannel (c, now, (float) (30.0 * dtS), (float) (24.0 * dtS)))
        {
            repaint (barColumn (c));
            anyMoved = true;
        }
    }

    // The clip flag is a bool, so a mismatch always means the shown state must flip; only the lamp
    // strip is repainted.
    if (levels.clipped.load() != shownClipped)
    {
        shownClipped = ! shownClipped;
        repaint (lampArea());
        anyMoved = true;
    }

    // Runs on every tick, whether or not anything moved.
    spokenLevel.update();
    return anyMoved;
}

bool LevelMeter::advanceChannel (int c, double nowMs, float peakFall, float rmsFall) noexcept
{
    auto& ch = channels[c];
    // exchange(0) consumes each value once. When nothing arrived since the last tick, 0 is read,
    // which maps to the floor and lets the bar fall.
    const auto peakIn = linearToDb (levels.peak[(size_t) c].exchange (0.0f));
    const auto rmsIn = linearToDb (levels.rms[(size_t) c].exchange (0.0f));

    // Rises jump straight to the input, while drops fall by at most peakFall per tick.
    const auto newPeak = std::max (ch.peakDb - peakFall, peakIn);
    // The hold rises with any new peak and restarts its 1500 ms wait; once that wait has passed
    // without a rise, it falls at the peak's rate down to the floor.
    if (newPeak > ch.holdDb)
    {
        ch.holdDb = newPeak;
        ch.holdSinceMs = nowMs;
    }
    else if (nowMs - ch.holdSinceMs > 1500.0)
    {
        ch.holdDb = std::max (ch.holdDb - peakFall, floorDb);
    }

    // The RMS follows the same rise-at-once, fall-slowly rule, but at its own rate.
    const auto newRms = std::max (ch.rmsDb - rmsFall, rmsIn);
    // The hold alone never asks for a repaint, so a settled meter stops drawing.
    const bool moved = std::abs (newPeak - ch.peakDb) > 0.05f || std::abs (newRms - ch.rmsDb) > 0.05f;
    ch.peakDb = newPeak;
    ch.rmsDb = newRms;
    return moved;
}

// Uses the louder channel's peak. At the floor it reads "silence"; otherwise the peak is rounded,
// so -6.4 reads as "-6 dB", and ", clipped" is added while the lamp is lit.
juce::String LevelMeter::getSpokenLevel() const
{
    auto peak = channels[0].peakDb;
    for (int c = 1; c < numChannels; ++c)
        peak = std::max (peak, channels[c].peakDb);

    auto text = peak <= floorDb ? juce::String ("silence") : juce::String (juce::roundToInt (peak)) + " dB";
    return shownClipped ? text + ", clipped" : text;
}

std::unique_ptr<juce::AccessibilityHandler> LevelMeter::createAccessibilityHandler()
{
    return spokenLevel.createHandler (juce::AccessibilityRole::staticText);
}

bool LevelMeter::keyPressed (const juce::KeyPress& key)
{
    // Any other key returns false, so it passes on to the parent component.
    if (! ButtonKeys::isPress (key))
        return false;
    clearHolds();
    return true;
}

void LevelMeter::mouseDown (const juce::MouseEvent&)
{
    clearHolds();
}

void LevelMeter::clearHolds()
{
    // The feed's flag is cleared as well; otherwise the next poll would see it differ from
    // shownClipped and light the lamp again.
    levels.clipped.store (false);
    shownClipped = false;
    for (auto& ch : channels)
        ch.holdDb = floorDb;
    // A full repaint, because the lamp and every channel's hold line all change.
    repaint();
}

// The layout runs top to bottom: lamp (6 px), a 2 px gap, the bars, a 1 px gap, then the caption
// (13 px). Each part is capped by the height that is left, so a tiny meter gets zero-sized parts
// instead of negative ones. For example, a height of 100 with a label gives bars from y 8 with a
// height of 78.
float LevelMeter::lampHeight() const noexcept
{
    return std::min ((float) getHeight(), 6.0f);
}

float LevelMeter::barTop() const noexcept
{
    return lampHeight() + std::min ((float) getHeight() - lampHeight(), 2.0f); // 2 px below the lamp
}

float LevelMeter::captionHeight() const noexcept
{
    // Zero without a label, so the bars reach the bottom.
    return label.isEmpty() ? 0.0f : std::min ((float) getHeight() - barTop(), 13.0f);
}

juce::Rectangle<float> LevelMeter::getBarArea() const noexcept
{
    auto rest = (float) getHeight() - barTop();
    if (label.isNotEmpty())
    {
        rest -= captionHeight();
        rest -= std::min (rest, 1.0f); // 1 px above the caption
    }
    return { 0.0f, barTop(), (float) getWidth(), rest };
}

float LevelMeter::barWidth() const noexcept
{
    // The gaps come off the width first: a width of 40 with two channels gives (40 - 3) / 2 = 18.5
    // px per bar, and the second bar starts at x 21.5.
    return ((float) getWidth() - (float) ((numChannels - 1) * gapPx)) / (float) numChannels;
}

float LevelMeter::barX (int channel) const noexcept
{
    return (float) channel * (barWidth() + gapPx);
}

juce::Rectangle<int> LevelMeter::barColumn (int channel) const noexcept
{
    const auto area = getBarArea();
    // Grown by 1 px and rounded outward so the repaint also covers the antialiased edges of the
    // well outline.
    return juce::Rectangle<float> (barX (channel), area.getY(), barWidth(), area.getHeight())
        .expanded (1.0f).getSmallestIntegerContainer();
}

juce::Rectangle<int> LevelMeter::lampArea() const noexcept
{
    return juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), lampHeight() + 1.0f).getSmallestIntegerContainer();
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto area = getBarArea();
    const auto width = barWidth();

    // The closure fills bg0 first, which is what lets the meter be opaque, and then draws the
    // caption and every well.
    wells.draw (g, getLocalBounds().toFloat(), [&] (juce::Graphics& lg)
    {
        lg.fillAll (theme.bg0);
        if (label.isNotEmpty())
            paintCaption (lg);
        for (int i = 0; i < numChannels; ++i)
            paintWell (lg, barX (i), width, area.getY(), area.getBottom());
    });

    // Skipped when a repaint covers only bar columns.
    if (g.clipRegionIntersects (lampArea()))
        paintClipLamp (g);

    for (int i = 0; i < numChannels; ++i)
        if (g.clipRegionIntersects (barColumn (i)))
            paintLevel (g, channels[i], barX (i), width, area.getY(), area.getBottom());

    // Drawn last, so the numbers sit on top of the level fill.
    scale.draw (g, area, [&] (juce::Graphics& lg) { paintScale (lg, area); });
}

void LevelMeter::paintCaption (juce::Graphics& g) const
{
    const auto height = captionHeight();
    g.setColour (theme.textSecondary);
    g.setFont (displayFont (10.0f));
    g.drawText (label, juce::Rectangle<float> (0.0f, (float) getHeight() - height, (float) getWidth(), height),
                juce::Justification::centred, true);
}

void LevelMeter::paintClipLamp (juce::Graphics& g) const
{
    const auto width = (float) getWidth();
    // An unlit lamp is the panel stroke at partial alpha rather than being left empty.
    g.setColour (shownClipped ? theme.clip : theme.panelStroke.withAlpha ((juce::uint8) 0x8C));
    g.fillRoundedRectangle (1.0f, 0.5f, std::max (width - 2.0f, 0.0f), std::max (lampHeight() - 1.0f, 0.0f), 2.5f);
}

void LevelMeter::paintWell (juce::Graphics& g, float x, float width, float top, float bottom) const
{
    const auto rest = bottom - top;
    g.setColour (theme.bg2);
    g.fillRoundedRectangle (x, top, width, rest, 3.0f);
    g.setColour (theme.panelStroke.withAlpha ((juce::uint8) 0xB2));
    g.drawRoundedRectangle (x + 0.5f, top + 0.5f, std::max (width - 1.0f, 0.0f), std::max (rest - 1.0f, 0.0f),
                            3.0f, 1.0f);
}

void LevelMeter::paintLevel (juce::Graphics& g, const ChannelState& ch, float x, float width, float top,
                             float bottom) const
{
    const auto rest = bottom - top;
    // The zone borders sit at -18 dB and -6 dB.
    const auto lowTop = bottom - 0.7f * rest;
    const auto midTop = bottom - 0.9f * rest;
    const auto rmsY = levelToY (ch.rmsDb, top, bottom);
    const auto fillZone = [&] (juce::Colour colour, float zoneTop, float zoneBottom)
    {
        // Each zone is filled only from the RMS line down. At -12 dB (0.8 of the height), the low
        // zone fills completely, the mid zone fills from rmsY, and the hot zone is skipped because
        // from lies below midTop.
        const auto from = std::max (zoneTop, rmsY);
        if (zoneBottom > from)
        {
            g.setColour (colour);
            // Inset 1.5 px on each side so the fill stays inside the well's outline.
            g.fillRect (x + 1.5f, from, width - 3.0f, zoneBottom - from);
        }
    };
    fillZone (theme.meterLow, lowTop, bottom);
    fillZone (theme.meterMid, midTop, lowTop);
    fillZone (theme.meterHot, top, midTop);

    g.setColour (theme.panelStroke);
    // Tick lines at -12 and -36 dB, the same levels scaleNumbersFor labels, drawn over the fill.
    for (auto tickDb : { -12.0f, -36.0f })
        g.fillRect (x + 1.0f, levelToY (tickDb, top, bottom), width - 2.0f, 1.0f);

    // A peak at the floor has nothing to mark, and a line at the very bottom would hang below
    // the well; lines near it are kept inside.
    if (ch.peakDb > floorDb)
    {
        g.setColour (theme.textPrimary.withAlpha ((juce::uint8) 0xD9));
        g.fillRect (x + 1.0f, std::min (levelToY (ch.peakDb, top, bottom), bottom - 1.5f), width - 2.0f, 1.5f);
    }

    // The hold line disappears once it falls to within 1 dB of the floor.
    if (ch.holdDb > -59.0f)
    {
        g.setColour (theme.textSecondary.withAlpha ((juce::uint8) 0xCC));
        g.fillRect (x + 1.0f, levelToY (ch.holdDb, top, bottom), width - 2.0f, 1.0f);
    }
}

// 0 dB is always kept, in a 10 px box just below the top. Each lower number gets a box ending 1 px
// above its tick, and is dropped if it comes within 1 px of the last kept box, so there are at
// most three. With top 0 and bottom 40, the -12 box would start at y -3 and is dropped, while -36
// at y 13 is kept.
LevelMeter::ScaleNumbers LevelMeter::scaleNumbersFor (float top, float bottom, int width) noexcept
{
    ScaleNumbers result;
    auto lastBox = juce::Rectangle<int> (0, juce::roundToInt (top + 1.0f), width, 10);
    result.numbers[result.count++] = { 0, lastBox };

    // Each lower number sits just above its tick; on a short meter a number that would touch
    // the one above is left out rather than drawn over it.
    for (auto db : { -12, -36 })
    {
        const juce::Rectangle<int> box (0, juce::roundToInt (levelToY ((float) db, top, bottom) - 11.0f), width, 10);
        if (box.intersects (lastBox.expanded (0, 1)))
            continue;
        result.numbers[result.count++] = { db, box };
        lastBox = box;
    }
    return result;
}

void LevelMeter::paintScale (juce::Graphics& g, juce::Rectangle<float> barArea) const
{
    const auto font = bodyFont (8.5f);
    g.setFont (font);
    // The scale's width is rounded to whole pixels, because the boxes are integer rectangles.
    const auto scale = scaleNumbersFor (barArea.getY(), barArea.getBottom(), juce::roundToInt (barArea.getWidth()));
    for (int i = 0; i < scale.count; ++i)
    {
        const auto text = juce::String (scale.numbers[i].db);
        const auto box = scale.numbers[i].box;
        if (numChannels > 1)
        {
            // Across the gap between two bars the numbers would be crossed by both bars'
            // outlines: a tag in the wells' colour keeps them readable.
            const auto textWidth = std::ceil (compat::getStringWidth (font, text));
            g.setColour (theme.bg2);
            // The tag is the text's width plus 4 px by 9 px, centred in the number's box.
            g.fillRoundedRectangle (box.toFloat().withSizeKeepingCentre (textWidth + 4.0f, 9.0f), 2.0f);
        }
        g.setColour (theme.textSecondary);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}
} // namespace dara::gui

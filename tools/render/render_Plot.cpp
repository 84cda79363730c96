/*
 * Turns per-block measurements of a render into a PNG picture of its high-band level and gain
 * reduction over time. PlotRecorder is filled during processing: it maps each block's frame range
 * onto a fixed number of columns and keeps, per column, the lowest and highest level and the
 * deepest reduction. drawPlot then paints the columns into two stacked lanes (level above,
 * reduction below), adds the threshold line and the captions, and writePlot encodes the image and
 * hands the bytes to writeFileSafely.
 */
#include "render_Plot.h"

#include "render_OutputFile.h"

#include <zodaziz_Editor.h>

#include <dara_Theme.h>
#include <dara_Typography.h>

#include <cmath>

namespace dara::plugins::zodaziz::render
{

namespace
{
    // Layout is laid out in points and every rectangle is multiplied by scale, so scale 2 gives a
    // 3200 by 1000 pixel image with the same proportions.
    constexpr int widthPoints = 1600, heightPoints = 500;
    constexpr int margin = 48, titleHeight = 70, reductionHeight = 120, laneGap = 24;
    // Lowest level the plot shows; quieter or non-finite levels are pinned here, both when
    // recorded and when drawn.
    constexpr float floorDb = -90.0f;

    juce::Rectangle<int> plotArea (int scale)
    {
        // At scale 1 this is x 48, y 70, 1504 wide and 382 high: below the title rows, with the
        // margin kept on the left, right and bottom.
        return juce::Rectangle<int> (margin, titleHeight, widthPoints - 2 * margin, heightPoints - titleHeight - margin) * scale;
    }

    juce::Rectangle<int> levelLane (int scale)
    {
        auto area = plotArea (scale);
        // The level lane is the plot area minus the reduction lane and the gap above it: at scale
        // 1 it runs 382 - (120 + 24) = 238 pixels, y 70 to 308, leaving y 308 to 332 as the gap.
        return area.removeFromTop (area.getHeight() - (reductionHeight + laneGap) * scale);
    }

    float yForLevel (juce::Rectangle<int> lane, float db)
    {
        const auto clamped = juce::jlimit (floorDb, 0.0f, db);
        // Linear in dB from the lane's bottom (floor) to its top (0 dBFS): at scale 1, -45 dB
        // lands halfway, at y 189.
        return juce::jmap (clamped, floorDb, 0.0f, (float) lane.getBottom(), (float) lane.getY());
    }

    void drawLevelGrid (juce::Graphics& g, const dara::gui::Theme& theme, juce::Rectangle<int> lane, int scale)
    {
        g.setFont (dara::gui::bodyFont (12.0f * (float) scale));
        // One line every 15 dB from 0 down to the floor, seven lines in all.
        for (float db = 0.0f; db >= floorDb; db -= 15.0f)
        {
            const auto y = yForLevel (lane, db);
            g.setColour (theme.gridLine);
            g.drawHorizontalLine (juce::roundToInt (y), (float) lane.getX(), (float) lane.getRight());
            g.setColour (theme.textSecondary);
            // The label sits in the margin left of the lane, right-aligned 6 points short of it
            // and centred vertically on the line.
            g.drawText (juce::String (juce::roundToInt (db)), juce::Rectangle<float> (0.0f, y - 8.0f * (float) scale,
                        (float) (lane.getX() - 6 * scale), 16.0f * (float) scale), juce::Justification::centredRight);
        }
    }

    void drawColumns (juce::Graphics& g, const dara::gui::Theme& theme, const PlotRecorder& recorder, int scale)
    {
        const auto lane = levelLane (scale);
        const auto reduction = reductionLane (scale);
        const auto& columns = recorder.columns();
        for (size_t i = 0; i < columns.size(); ++i)
        {
            const auto& c = columns[i];
            if (! c.seen)
                continue;
            // One column is scale pixels wide and columns sit side by side from the lane's left
            // edge, so a recorder made with plotColumns(scale) columns fills the lane's width
            // exactly.
            const auto x = (float) (lane.getX() + (int) i * scale);
            const auto top = yForLevel (lane, c.highestDb), bottom = yForLevel (lane, c.lowestDb);
            g.setColour (theme.accent.withAlpha (0.22f));
            // A translucent fill from the column's highest level down to the lane bottom gives the
            // envelope its body.
            g.fillRect (x, top, (float) scale, (float) lane.getBottom() - top);
            g.setColour (theme.textPrimary);
            // The solid bar spans lowest to highest level and is at least 1.5 points tall, so a
            // column whose levels were all equal still shows.
            g.fillRect (x, top, (float) scale, juce::jmax (1.5f * (float) scale, bottom - top));
            if (c.deepestReductionDb > 0.0f)
            {
                g.setColour (theme.accent);
                // The bar hangs down from the lane's top and reaches the full height at 24 dB: at
                // scale 1, 6 dB of reduction draws 120 * 6 / 24 = 30 pixels; deeper reductions
                // stop at the lane's bottom.
                g.fillRect (x, (float) reduction.getY(), (float) scale, reduction.getHeight() * juce::jmin (1.0f, c.deepestReductionDb / 24.0f));
            }
        }
    }

    void drawThreshold (juce::Graphics& g, const dara::gui::Theme& theme, float thresholdDb, int scale)
    {
        const auto lane = levelLane (scale);
        const auto y = yForLevel (lane, thresholdDb);
        g.setColour (theme.clip);
        const float dashes[] = { 8.0f * (float) scale, 5.0f * (float) scale };
        g.drawDashedLine ({ (float) lane.getX(), y, (float) lane.getRight(), y }, dashes, 2, 1.5f * (float) scale);
        g.setFont (dara::gui::bodyFont (12.0f * (float) scale));
        // The label sits right-aligned just above the dashed line, 18 points up and 16 tall, so it
        // does not cover the line.
        g.drawText ("threshold " + juce::String (thresholdDb, 1) + " dB", lane.withTop (juce::roundToInt (y) - 18 * scale).withHeight (16 * scale),
                    juce::Justification::topRight);
    }

    // Title and caption rows at 10 and 38 points from the top, then a name for each lane, then a
    // time axis under the reduction lane.
    void drawLabels (juce::Graphics& g, const dara::gui::Theme& theme, const PlotCaption& caption, int scale)
    {
        const auto s = (float) scale;
        g.setColour (theme.textPrimary);
        g.setFont (dara::gui::displayFont (20.0f * s));
        g.drawText (caption.fileName, juce::Rectangle<int> (margin, 10, widthPoints - 2 * margin, 26) * scale, juce::Justification::left);
        g.setColour (theme.textSecondary);
        g.setFont (dara::gui::bodyFont (13.0f * s));
        g.drawText (caption.settings + "   |   " + caption.figures, juce::Rectangle<int> (margin, 38, widthPoints - 2 * margin, 20) * scale,
                    juce::Justification::left);

        const auto lane = levelLane (scale), reduction = reductionLane (scale);
        g.drawText ("high band before (dBFS)", lane.withHeight (16 * scale).translated (4 * scale, 2 * scale), juce::Justification::left);
        g.drawText ("gain reduction (0 to 24 dB, down)", reduction.withHeight (16 * scale).translated (4 * scale, -18 * scale),
                    juce::Justification::left);
        const auto bottom = juce::Rectangle<int> (reduction.getX(), reduction.getBottom() + 4 * scale, reduction.getWidth(), 16 * scale);
        g.drawText ("0:00", bottom, juce::Justification::left);
        // The axis is only its two ends: 0:00 at the left and the whole duration, in seconds with
        // two decimals, at the right.
        g.drawText (juce::String (caption.durationSeconds, 2) + " s", bottom, juce::Justification::right);
    }
}

// Both are clamped to at least 1 so the frame-to-column division in addBlock never divides by zero
// and always has a column to write.
PlotRecorder::PlotRecorder (juce::int64 totalFrames, int columnCount)
    : total (juce::jmax ((juce::int64) 1, totalFrames)), cells ((size_t) juce::jmax (1, columnCount))
{
}

void PlotRecorder::addBlock (juce::int64 firstFrame, int count, float highBandDbfs, float reductionDb)
{
    const auto columnCount = (juce::int64) cells.size();
    // Column of the block's first frame, scaled by columns per total frames: with 1,000,000 frames
    // and 1504 columns, frame 512 gives 512 * 1504 / 1,000,000 = 0.
    const auto first = juce::jlimit ((juce::int64) 0, columnCount - 1, firstFrame * columnCount / total);
    // Column of the block's last frame, never before first: frames 512 to 1023 of that example end
    // at 1023 * 1504 / 1,000,000 = 1, so the block marks columns 0 and 1. When a file has fewer
    // frames than columns, one block covers several columns, so none stays empty.
    const auto last = juce::jlimit (first, columnCount - 1, (firstFrame + juce::jmax (1, count) - 1) * columnCount / total);
    // The meter reports silence as a large negative number; it and any NaN or infinity become the
    // floor.
    const auto level = std::isfinite (highBandDbfs) ? juce::jmax (floorDb, highBandDbfs) : floorDb;
    for (auto i = first; i <= last; ++i)
    {
        auto& c = cells[(size_t) i];
        // The first block that reaches a column sets both bounds, since the zero defaults are not
        // real measurements.
        c.lowestDb = c.seen ? juce::jmin (c.lowestDb, level) : level;
        c.highestDb = c.seen ? juce::jmax (c.highestDb, level) : level;
        // The magnitude is kept, so whichever sign the caller gives the reduction, columns hold a
        // depth of zero or more.
        c.deepestReductionDb = juce::jmax (c.deepestReductionDb, std::abs (reductionDb));
        c.seen = true;
    }
}

int plotColumns (int scale)
{
    // The plot area's width in points, 1504 at any scale, one column per point.
    return plotArea (scale).getWidth() / scale;
}

juce::Rectangle<int> reductionLane (int scale)
{
    // The bottom 120 points of the plot area, at scale 1 y 332 to 452.
    return plotArea (scale).removeFromBottom (reductionHeight * scale);
}

juce::Image drawPlot (const PlotRecorder& recorder, const PlotCaption& caption, int scale)
{
    // The colours follow the editor's accent so the picture matches the plugin's look.
    const auto theme = dara::gui::makeTheme (juce::Colour (Editor::accentColour));
    // Three-channel RGB, cleared on creation, then filled with the theme background.
    juce::Image image (juce::Image::RGB, widthPoints * scale, heightPoints * scale, true);
    juce::Graphics g (image);
    g.fillAll (theme.bg0);
    g.setColour (theme.panel);
    g.fillRect (plotArea (scale));
    // Order sets what covers what: panel, then grid, then the reduction lane's fill, then the
    // columns over them, then the threshold line over the columns, and the text last.
    drawLevelGrid (g, theme, levelLane (scale), scale);
    g.setColour (theme.bg1);
    g.fillRect (reductionLane (scale));
    drawColumns (g, theme, recorder, scale);
    drawThreshold (g, theme, caption.thresholdDb, scale);
    drawLabels (g, theme, caption, scale);
    return image;
}

juce::String writePlot (const juce::File& destination, const juce::Image& image)
{
    // Encoding into memory first means an encoding failure returns before anything at the
    // destination is touched; writeFileSafely then returns empty on success or its one-line error.
    juce::MemoryOutputStream png;
    if (! juce::PNGImageFormat().writeImageToStream (image, png))
        return "cannot write " + destination.getFullPathName().quoted() + ": the picture could not be encoded";
    return writeFileSafely (destination, png.getMemoryBlock());
}

} // namespace dara::plugins::zodaziz::render

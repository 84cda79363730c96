#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace dara::plugins::zodaziz::render
{

/** What a render's picture shows, gathered block by block in the render's one pass: for each
    pixel column across the file, the lowest and highest level of the high band before the
    de-esser (per block, RMS) and the deepest gain reduction. An hour-long file is as cheap as
    a short one: the columns are fixed, each takes the blocks that fall into it. */
class PlotRecorder
{
public:
    struct Column
    {
        float lowestDb = 0.0f, highestDb = 0.0f; // the high band before processing, dBFS
        float deepestReductionDb = 0.0f;         // >= 0
        bool seen = false;
    };

    PlotRecorder (juce::int64 totalFrames, int columnCount);

    /** A block of `count` frames from `firstFrame`: its high band's level and its reduction. */
    void addBlock (juce::int64 firstFrame, int count, float highBandDbfs, float reductionDb);

    const std::vector<Column>& columns() const { return cells; }

private:
    juce::int64 total;
    std::vector<Column> cells;
};

/** The words around the picture: the file, the settings and the report's figures. */
struct PlotCaption
{
    juce::String fileName, settings, figures;
    float thresholdDb = -30.0f;
    double durationSeconds = 0.0;
};

/** The picture, 1600 by 500 points at `scale` pixels a point: time across, the high band's
    level before with the threshold line above, the reduction below it. */
juce::Image drawPlot (const PlotRecorder& recorder, const PlotCaption& caption, int scale);

/** The columns a plot of this scale has. */
int plotColumns (int scale);

/** Where in a picture of this scale the reduction lane lies, for tests that read it. */
juce::Rectangle<int> reductionLane (int scale);

/** Writes the picture as PNG, as every output is written (beside its place, proven, then
    renamed); empty on success, otherwise one line. */
juce::String writePlot (const juce::File& destination, const juce::Image& image);

} // namespace dara::plugins::zodaziz::render

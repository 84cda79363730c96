/*
 * Shows the gain the processor removes, from a feed written on the audio thread. poll(), driven by
 * the shared refresh timer, takes and resets the feed's latest reduction and releases the display
 * toward 0 dB. It records the display into a 200-entry ring buffer every 20 ms and repaints only
 * the history, bar or chip regions that changed. paint() draws the history and bar live, between
 * cached layers for the background, the grid labels and the maximum chip. layoutFor() turns the
 * size into rectangles once per resize. A click or Space/Return clears the maximum in both the
 * feed and the display.
 */
#include "dara_GainReductionMeter.h"

#include "dara_JuceCompat.h"
#include "dara_LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace dara::gui
{
namespace
{
// Reduction levels marked by grid lines in the graph, ticks in the bar and labels on the left.
constexpr float gridDbs[] = { -3.0f, -6.0f, -12.0f };
constexpr float margin = 12.0f;     // left and right of graph and bar
constexpr float topEdge = 10.0f;    // above and below them
constexpr float barColumn = 26.0f;
} // namespace

// depthOf() divides by floorDb, so it must be clearly negative; a floor of 0 would divide by zero,
// and any floor at or above -0.5 dB becomes -24.
GainReductionMeter::GainReductionMeter (core::GainReductionFeed& f, const Theme& t, float floor, Clock clockToUse)
    : feed (f),
      theme (t),
      floorDb (floor < -0.5f ? floor : -24.0f), // a range this shallow could not show anything
      shadow (makeDropShadow (theme.shadowPanel)),
      clock (std::move (clockToUse)),
      lastTickMs (clock()),
      layout (layoutFor (0.0f, 0.0f))
{
    // Room for all 200 curve points is reserved up front; the area path gets a few extra for its
    // closing lines.
    curve.preallocateSpace (3 * historySize);
    curveArea.preallocateSpace (3 * historySize + 12);
    // It paints the editor's background around its panel itself, so nothing behind it needs
    // painting when the history scrolls.
    setOpaque (true);
    setWantsKeyboardFocus (true);
    // From here on the timer calls poll(); the destructor unregisters before the members go away.
    refreshTimer->add (*this);
}

GainReductionMeter::~GainReductionMeter()
{
    refreshTimer->remove (*this);
}

// Example for 300 by 120: gw 276 and gh 100, so graph {12, 10, 250, 100}, barWell {272, 10, 16,
// 87}, barCaption {272, 97, 16, 13}, chip {162, 86, 96, 20} and chipCaption {128, 86, 30, 20}. At
// size 0 every width and height collapses to 0.
GainReductionMeter::Layout GainReductionMeter::layoutFor (float width, float height) noexcept
{
    const auto gw = std::max (width - 2.0f * margin, 0.0f);
    const auto gh = std::max (height - 2.0f * topEdge, 0.0f);
    const auto graphWidth = gw - std::min (gw, barColumn);
    const auto barWidth = std::min (gw, 16.0f);
    const auto barX = gw + margin - barWidth;
    const auto captionHeight = std::min (gh, 13.0f);
    const auto chipX = graphWidth + margin - 100.0f;
    const auto chipY = gh + topEdge - 24.0f;

    Layout layout;
    layout.graph = { margin, topEdge, graphWidth, gh };
    layout.barWell = { barX, topEdge, barWidth, gh - captionHeight };
    layout.barCaption = { barX, gh + topEdge - captionHeight, barWidth, captionHeight };
    layout.chip = { chipX, chipY, 96.0f, 20.0f };
    layout.chipCaption = { juce::roundToInt (chipX - 34.0f), juce::roundToInt (chipY), 30, 20 };
    return layout;
}

float GainReductionMeter::depthOf (float db) const noexcept
{
    // With the floor at -24, -6 dB gives 0.25; positive values clamp to 0 and anything below the
    // floor clamps to 1.
    return juce::jlimit (0.0f, 1.0f, db / floorDb);
}

bool GainReductionMeter::poll()
{
    // dt is also kept at 1 ms or more, so two polls in the same millisecond still release a
    // little. A 16.7 ms tick releases 0.67 dB.
    const auto now = clock();
    // A stalled message thread must not make the display jump: one tick covers at most 100 ms.
    const auto dtS = (float) (juce::jlimit (1.0, 100.0, now - lastTickMs) * 0.001);
    lastTickMs = now;

    // A deeper reduction shows at once; the display returns toward 0 at 40 dB per second.
    displayDb = std::min (displayDb + 40.0f * dtS, feed.grDb.exchange (0.0f));
    // With display at -10 and a 20 ms tick, the release gives -9.2. A feed value of -12 wins; an
    // empty feed reads 0, which also keeps the display from rising above 0. The history then
    // records this new value.
    const auto entriesAdded = advanceHistory (dtS);

    // idleSteps counts history entries written since the display was last below -0.05 dB. It stops
    // at historySize + 1, and its large start value makes a new meter begin idle.
    if (displayDb < -0.05f)
        idleSteps = 0;
    else
        idleSteps = std::min (idleSteps + entriesAdded, historySize + 1);

    // Once nothing has been reduced for as long as the history lasts, the curve is flat and
    // an idle meter stops drawing.
    const bool scrolled = entriesAdded > 0 && idleSteps <= historySize;
    // Scrolling repaints go on until historySize entries at 0 have been written, which is when the
    // last reduction has left the curve.
    if (scrolled)
        repaint (historyArea());

    // The bar changes only when the display has moved 0.05 dB from what was last drawn, and
    // paintBarLevel draws lastPaintedDb, not displayDb.
    const bool barMoved = std::abs (displayDb - lastPaintedDb) > 0.05f;
    if (barMoved)
    {
        lastPaintedDb = displayDb;
        repaint (barArea());
    }

    const auto maximumDb = feed.maxGrDb.load();
    const bool maximumMoved = maximumDb != shownMaximumDb;
    if (maximumMoved)
    {
        shownMaximumDb = maximumDb;
        // The cached chip must be redrawn with the new number.
        maximumChip.invalidate();
        repaint (maximumArea());
    }
    spokenReduction.update();
    return scrolled || barMoved || maximumMoved;
}

juce::String GainReductionMeter::getSpokenReduction() const
{
    // As the meter shows them: one decimal, "-0.0" read as the 0.0 it is.
    const auto db = [] (float value) { return juce::String (value > -0.05f ? 0.0f : value, 1) + " dB"; };
    // Reads, for example, "-3.2 dB, max -7.5 dB".
    return db (displayDb) + ", max " + db (shownMaximumDb);
}

std::unique_ptr<juce::AccessibilityHandler> GainReductionMeter::createAccessibilityHandler()
{
    return spokenReduction.createHandler (juce::AccessibilityRole::staticText);
}

bool GainReductionMeter::keyPressed (const juce::KeyPress& key)
{
    // Other keys return false so the parent can still handle them.
    if (! ButtonKeys::isPress (key))
        return false;
    clearMaximum();
    return true;
}

int GainReductionMeter::advanceHistory (float dtS) noexcept
{
    int added = 0;
    historyClock += dtS;
    // The remainder carries over between ticks: 0.015 s left plus a 0.017 s tick writes one entry
    // and keeps 0.012. A capped 100 ms tick writes five copies of the same display value.
    while (historyClock >= historyStepS)
    {
        historyClock -= historyStepS;
        history[historyIndex] = displayDb;
        // historyIndex always points at the oldest entry, which is also the next one to be
        // overwritten.
        historyIndex = (historyIndex + 1) % historySize;
        ++added;
    }
    return added;
}

void GainReductionMeter::mouseDown (const juce::MouseEvent&)
{
    clearMaximum();
}

void GainReductionMeter::clearMaximum()
{
    // The feed's maximum is reset too, so the audio thread starts collecting again from 0.
    feed.maxGrDb.store (0.0f);
    shownMaximumDb = 0.0f;
    maximumChip.invalidate();
    repaint (maximumArea());
}

void GainReductionMeter::resized()
{
    layout = layoutFor ((float) getWidth(), (float) getHeight());
}

// The area is clipped to the component so a repaint never reaches outside it.
juce::Rectangle<int> GainReductionMeter::historyArea() const noexcept
{
    // The stroke reaches about a pixel past the curve's points.
    return layout.graph.expanded (2.0f).getSmallestIntegerContainer().getIntersection (getLocalBounds());
}

juce::Rectangle<int> GainReductionMeter::barArea() const noexcept
{
    return layout.barWell.expanded (1.0f).getSmallestIntegerContainer();
}

juce::Rectangle<int> GainReductionMeter::maximumArea() const noexcept
{
    // The "max" caption is included so it is repainted together with the chip.
    return layout.chip.expanded (1.0f).getSmallestIntegerContainer().getUnion (layout.chipCaption);
}

// Builds a fresh path with the same points paintHistory() draws, so callers see exactly the
// painted curve.
juce::Path GainReductionMeter::historyCurve (juce::Rectangle<float> graph) const
{
    juce::Path path;
    path.preallocateSpace (3 * historySize);
    for (int i = 0; i < historySize; ++i)
    {
        // Starting at historyIndex puts the oldest entry at the left edge and the newest at the
        // right; a 250 px graph spaces the entries 250 / 199 ≈ 1.26 px apart.
        const juce::Point<float> point { graph.getX() + (float) i * graph.getWidth() / (historySize - 1),
                                         graph.getHeight() * depthOf (history[(historyIndex + i) % historySize])
                                             + graph.getY() };
        if (i == 0)
            path.startNewSubPath (point);
        else
            path.lineTo (point);
    }
    return path;
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    // The order matters: background first, then the live history and bar, then the labels and chip
    // on top of them.
    background.draw (g, getLocalBounds().toFloat(), [this] (juce::Graphics& lg) { paintBackground (lg, layout); });

    // A repaint of only the chip or bar skips building the curve.
    if (g.clipRegionIntersects (historyArea()))
        paintHistory (g, layout.graph);
    if (g.clipRegionIntersects (barArea()))
        paintBarLevel (g, layout);

    gridLabels.draw (g, gridLabelsArea().toFloat(), [this] (juce::Graphics& lg) { paintGridLabels (lg); });

    maximumChip.draw (g, maximumArea().toFloat(), [this] (juce::Graphics& lg) { paintMaximum (lg, layout); });
}

void GainReductionMeter::paintBackground (juce::Graphics& g, const Layout& l)
{
    g.fillAll (theme.bg0);
    LookAndFeel::drawPanel (g, { (float) getWidth(), (float) getHeight() }, theme, &shadow);
    paintGrid (g, l.graph);
    paintBarWell (g, l);
}

void GainReductionMeter::paintGrid (juce::Graphics& g, juce::Rectangle<float> graph) const
{
    g.setColour (theme.gridLine);
    // With floor -24 and graph {y 10, height 100}, the lines fall at y 22.5, 35 and 60.
    for (auto db : gridDbs)
        g.fillRect (graph.getX(), depthOf (db) * graph.getHeight() + graph.getY(), graph.getWidth(), 1.0f);
}

juce::Rectangle<int> GainReductionMeter::gridLabelBox (float db) const noexcept
{
    const auto y = depthOf (db) * layout.graph.getHeight() + layout.graph.getY();
    // Each box ends 1 px above its line; for -6 at y 35 the box spans y 23 to 34, starting at x
    // 16.
    return { 16, (int) y - 12, 36, 11 };
}

juce::Rectangle<int> GainReductionMeter::gridLabelsArea() const noexcept
{
    juce::Rectangle<int> area;
    for (auto db : gridDbs)
        area = area.isEmpty() ? gridLabelBox (db) : area.getUnion (gridLabelBox (db));
    return area.expanded (3, 1);
}

void GainReductionMeter::paintGridLabels (juce::Graphics& g) const
{
    // The labels sit above the history: a deep reduction would otherwise hide the lines it
    // crosses. On a tag in the panel's colour they stay readable on the fill, and on the empty
    // panel the tag does not show.
    const auto font = bodyFont (9.5f);
    g.setFont (font);
    for (auto db : gridDbs)
    {
        // The labels read "-3", "-6" and "-12".
        const auto text = juce::String ((int) db);
        const auto box = gridLabelBox (db);
        const auto textWidth = std::ceil (compat::getStringWidth (font, text));
        // The tag is 10 px tall, centred on the 11 px box, and spans the measured text width plus
        // 2 px on each side.
        g.setColour (theme.panel);
        g.fillRoundedRectangle (juce::Rectangle<float> ((float) box.getX() - 2.0f, (float) box.getCentreY() - 5.0f,
                                                        textWidth + 4.0f, 10.0f), 2.0f);
        g.setColour (theme.textSecondary);
        g.drawText (text, box, juce::Justification::centredLeft, true);
    }
}

void GainReductionMeter::paintHistory (juce::Graphics& g, juce::Rectangle<float> graph)
{
    // The same drawing as the look and feel's filled curve, into paths kept from paint to
    // paint.
    curve.clear();
    // The same points as historyCurve(), written into the member path instead of a new one.
    for (int i = 0; i < historySize; ++i)
    {
        const juce::Point<float> point { graph.getX() + (float) i * graph.getWidth() / (historySize - 1),
                                         graph.getHeight() * depthOf (history[(historyIndex + i) % historySize])
                                             + graph.getY() };
        if (i == 0)
            curve.startNewSubPath (point);
        else
            curve.lineTo (point);
    }

    // Cleared and refilled, not assigned: the path keeps its storage from frame to frame.
    curveArea.clear();
    curveArea.addPath (curve);
    // Closing along the top edge fills the space between 0 dB and the curve, so the fill hangs
    // down from the top.
    curveArea.lineTo (graph.getRight(), graph.getY());
    curveArea.lineTo (graph.getX(), graph.getY());
    curveArea.closeSubPath();
    g.setGradientFill ({ theme.curveFillTop, graph.getCentreX(), graph.getY(),
                         theme.curveFillBottom, graph.getCentreX(), graph.getBottom(), false });
    g.fillPath (curveArea);

    g.setColour (theme.curveStroke);
    const juce::PathStrokeType stroke { 1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    // The stroke is built into a kept member path, using the device's physical pixel scale so its
    // outline suits the real resolution.
    stroke.createStrokedPath (curveStroke, curve, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.fillPath (curveStroke);
}

void GainReductionMeter::paintBarWell (juce::Graphics& g, const Layout& l) const
{
    const auto well = l.barWell;
    g.setColour (theme.textSecondary);
    g.setFont (displayFont (10.0f));
    g.drawText ("gr", l.barCaption, juce::Justification::centred, true);

    g.setColour (theme.bg2);
    // The outline is inset half a pixel so its 1 px line falls on whole pixels; the max() calls
    // keep a tiny well from getting negative sizes.
    g.fillRoundedRectangle (well, 3.0f);
    g.setColour (theme.panelStroke.withAlpha ((juce::uint8) 0xB2));
    g.drawRoundedRectangle (well.getX() + 0.5f, well.getY() + 0.5f, std::max (well.getWidth() - 1.0f, 0.0f),
                            std::max (well.getHeight() - 1.0f, 0.0f), 3.0f, 1.0f);
}

void GainReductionMeter::paintBarLevel (juce::Graphics& g, const Layout& l) const
{
    const auto well = l.barWell;
    // The bar grows down from the well's top, inset 1.5 px; -6 dB in an 87 px well with floor -24
    // is 0.25 × 87 - 1.5 = 20.25 px tall.
    g.setColour (theme.fillDark.withAlpha ((juce::uint8) 0xD9));
    g.fillRoundedRectangle (well.getX() + 1.5f, well.getY() + 1.5f, well.getWidth() - 3.0f,
                            std::max (depthOf (lastPaintedDb) * well.getHeight() - 1.5f, 0.0f), 2.0f);

    g.setColour (theme.panelStroke);
    // The grid ticks are drawn over the fill so the levels stay visible inside the bar.
    for (auto db : gridDbs)
        g.fillRect (well.getX() + 1.0f, depthOf (db) * well.getHeight() + well.getY(), well.getWidth() - 2.0f, 1.0f);
}

void GainReductionMeter::paintMaximum (juce::Graphics& g, const Layout& l) const
{
    g.setColour (theme.textSecondary);
    g.setFont (displayFont (9.5f));
    g.drawText ("max", l.chipCaption, juce::Justification::centredRight, true);

    const auto chip = l.chip;
    g.setColour (theme.surface);
    g.fillRoundedRectangle (chip, 10.0f);
    g.setColour (theme.outline);
    g.drawRoundedRectangle (chip.reduced (0.5f), 10.0f, 1.0f);

    g.setColour (theme.textPrimary);
    g.setFont (bodyFont (11.5f));
    g.drawText (juce::String (shownMaximumDb, 1) + " dB", chip.toNearestInt(), juce::Justification::centred, true);
}
} // namespace dara::gui

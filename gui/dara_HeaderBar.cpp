/*
 * Lays out and paints the editor's header: the brand mark and name on the left, a centred preset
 * selector, and A/B slots, undo/redo, help and settings buttons on the right. Button clicks go to
 * the processor's preset and state managers or to callbacks the owner sets. refreshState() syncs
 * labels, toggles and enabled states with those managers. It runs on preset change messages, after
 * a slot is picked, and every pollIntervalMs from the refresh timer. The backdrop is cached, and
 * the brand image is decoded on its own thread, which the first backdrop paint waits for.
 */
#include "dara_HeaderBar.h"

#include "dara_JuceCompat.h"

#include <dara_BinaryData.h>

#include <algorithm>
#include <cmath>

namespace dara::gui
{
namespace
{
// JUCE arc angles run clockwise from 12 o'clock, so the arc runs from 0.6 rad to 1.55π.
constexpr float undoArcEnd = 4.8694687f; // 1.55 pi
constexpr float dotDiameter = 2.6f;

juce::Image decodeBrandImage()
{
    int size = 0;
    // A missing resource gives an invalid image, and paintBackdrop() then draws the crescent
    // instead.
    const auto* data = DaraBinaryData::getNamedResource ("duvuzura1024_png", size);
    if (data == nullptr || size <= 0)
        return {};
    return juce::ImageCache::getFromMemory (data, size);
}

// The brand name is set bold in the display face. The embedded faces come in one weight, and
// a bold looked up by name would be whatever face the user's system has (found only by reading
// every font file it has): each glyph's outline is widened instead, by a stroke of this part
// of the height, as a font rasteriser emboldens a face without a bold of its own.
constexpr float emboldening = 0.04f;

juce::Font brandFont (float height)
{
    return displayFont (height);
}

float brandNameWidth (const juce::Font& font, const juce::String& name)
{
    // The stroke widens the name by half its width on each side, so one full stroke is added; at
    // height 20 that is 0.8 px.
    return compat::getStringWidth (font, name) + emboldening * font.getHeight();
}

// Left-aligned and vertically centred in `area`, shortened with an ellipsis when too long.
void drawBrandName (juce::Graphics& g, const juce::Font& font, const juce::String& name, juce::Rectangle<int> area)
{
    const auto stroke = emboldening * font.getHeight();
    juce::GlyphArrangement glyphs;
    // The text is cut short to leave room for the stroke, and placed half a stroke right so the
    // widened left edge lands on area's x.
    glyphs.addCurtailedLineOfText (font, name, 0.0f, 0.0f, std::max (0.0f, (float) area.getWidth() - stroke), true);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), (float) area.getX() + stroke / 2.0f, (float) area.getY(),
                          (float) area.getWidth(), (float) area.getHeight(), juce::Justification::centredLeft);
    juce::Path outline;
    glyphs.createPath (outline);
    g.fillPath (outline);
    // Filling and then stroking the same outline widens each glyph by half the stroke on every
    // side.
    g.strokePath (outline, juce::PathStrokeType (stroke));
}

// Cuts a piece of `width` off the right end of [x, x + available), as far as there is room.
int takeFromRight (int& right, int& available, int width)
{
    // With 5 px left and a 22 px piece, 5 is taken and nothing remains; a negative `available`
    // counts as 0. Later pieces get width 0 at the same right edge.
    const auto taken = std::min (width, std::max (0, available));
    right -= taken;
    available -= taken;
    return taken;
}
} // namespace

//==============================================================================
HeaderBar::IconButton::IconButton (const juce::String& name, Icon iconToDraw, const Theme* t)
    : juce::Button (name), icon (iconToDraw), theme (t)
{
}

void HeaderBar::IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // In a 28 px square button, e is 26 and r 6.76.
    const auto e = (float) std::min (getWidth(), getHeight()) - 2.0f;
    if (e <= 0.0f || theme == nullptr)
        return;

    const juce::Rectangle<float> square ((float) (getWidth() - e) / 2.0f, (float) (getHeight() - e) / 2.0f, e, e);
    const auto centre = square.getCentre();
    const auto r = 0.26f * e;

    // Only Help and Settings get a disc and ring; the disc lights up while pressed and the ring
    // while hovered.
    if (icon == Icon::Help || icon == Icon::Settings)
    {
        g.setColour (down ? theme->accentGlow : theme->surface);
        g.fillEllipse (square);
        const auto ring = std::max (e - 1.0f, 0.0f);
        g.setColour (highlighted ? theme->textSecondary : theme->outline);
        g.drawEllipse (square.getX() + 0.5f, square.getY() + 0.5f, ring, ring, 1.0f);
    }

    // Disabled wins over hover, which wins over the plain colour.
    g.setColour (! isEnabled() ? theme->textDisabled : highlighted ? theme->textPrimary : theme->textSecondary);

    switch (icon)
    {
        case Icon::Undo:     paintArrowArc (g, centre, r, 1.0f); break;
        case Icon::Redo:     paintArrowArc (g, centre, r, -1.0f); break;
        case Icon::Help:
            g.setFont (displayFont (std::max (0.55f * e, 11.0f)));
            g.drawText ("?", square, juce::Justification::centred, false);
            break;
        case Icon::Settings: paintGear (g, centre, r); break;
    }
}

void HeaderBar::IconButton::paintArrowArc (juce::Graphics& g, juce::Point<float> c, float r, float d) const
{
    juce::Path arc;
    // d = -1 mirrors the undo arrow into the redo arrow.
    arc.addCentredArc (c.x, c.y, r, r, 0.0f, 0.6f * d, undoArcEnd * d, true);
    g.strokePath (arc, { 1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });

    // The head sits at the arc's start; sin for x and -cos for y follow the same 12 o'clock,
    // clockwise angles.
    const juce::Point<float> p (c.x + r * std::sin (0.6f * d), c.y - r * std::cos (0.6f * d));
    juce::Path head;
    head.addTriangle (p.x - 2.6f, p.y - 1.2f, p.x + 2.6f, p.y - 1.2f, p.x, p.y + 3.0f);
    g.fillPath (head);
}

void HeaderBar::IconButton::paintGear (juce::Graphics& g, juce::Point<float> c, float r) const
{
    juce::Path gear;
    gear.addEllipse (c.x - r, c.y - r, 2.0f * r, 2.0f * r);
    // Six dots at 60° steps, their centres r + dotDiameter from the middle, are stroked along with
    // the ring.
    for (int i = 0; i < 6; ++i)
    {
        const auto angle = juce::MathConstants<float>::pi / 3.0f * (float) i;
        const auto x = c.x + (r + dotDiameter) * std::sin (angle);
        const auto y = c.y - (r + dotDiameter) * std::cos (angle);
        gear.addEllipse (x - dotDiameter / 2.0f, y - dotDiameter / 2.0f, dotDiameter, dotDiameter);
    }
    g.strokePath (gear, { 1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt });
    g.fillEllipse (c.x - dotDiameter / 2.0f, c.y - dotDiameter / 2.0f, dotDiameter, dotDiameter);
}

//==============================================================================
namespace
{
// Gives the combo box role a read-only value, so a screen reader speaks the preset name and state;
// writes are ignored.
class PresetSelectorValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit PresetSelectorValue (const HeaderBar::PresetButton& b) : button (b) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return button.getSpokenValue(); }
    void setValueAsString (const juce::String&) override {}

private:
    const HeaderBar::PresetButton& button;
};
} // namespace

HeaderBar::PresetButton::PresetButton() : juce::TextButton ("preset")
{
    setTitle ("Preset");
}

void HeaderBar::PresetButton::setSpokenValue (const juce::String& value)
{
    // A repeated value sends no event, so the periodic refresh does not keep announcing the same
    // preset.
    if (value == spokenValue)
        return;

    spokenValue = value;
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

std::unique_ptr<juce::AccessibilityHandler> HeaderBar::PresetButton::createAccessibilityHandler()
{
    // Both actions trigger a click, which opens the presets through onPresetsClicked.
    const auto open = [this] { triggerClick(); };
    return std::make_unique<juce::AccessibilityHandler> (
        *this, juce::AccessibilityRole::comboBox,
        juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, open)
                                    .addAction (juce::AccessibilityActionType::showMenu, open),
        juce::AccessibilityHandler::Interfaces { std::make_unique<PresetSelectorValue> (*this) });
}

//==============================================================================
HeaderBar::HeaderBar (core::ProcessorBase& p, const Theme& t) : processor (p), theme (t)
{
    auto& presets = processor.getPresetManager();
    auto& state = processor.getStateManager();

    prevButton.onClick = [&presets] { presets.stepPreset (-1); };
    nextButton.onClick = [&presets] { presets.stepPreset (+1); };
    presetButton.onClick = [this] { if (onPresetsClicked) onPresetsClicked(); };
    // The slots go through selectSnapshot() so their toggles update at once instead of at the next
    // poll.
    aButton.onClick = [this] { selectSnapshot (0); };
    bButton.onClick = [this] { selectSnapshot (1); };
    undoButton.onClick = [&state] { state.undo(); };
    redoButton.onClick = [&state] { state.redo(); };
    helpButton.onClick = [this] { if (onHelpClicked) onHelpClicked(); };
    settingsButton.onClick = [this] { showSettingsMenu(); };

    // Names as a screen reader speaks them; the A/B pair says which slot is active.
    prevButton.setTitle ("Previous preset");
    // The A/B pair shares radio group 1; refreshState() still sets both toggles itself, without
    // notifications.
    nextButton.setTitle ("Next preset");
    aButton.setTitle ("Slot A");
    bButton.setTitle ("Slot B");
    undoButton.setTitle ("Undo");
    redoButton.setTitle ("Redo");
    helpButton.setTitle ("Help");
    settingsButton.setTitle ("Settings");
    for (auto* slot : { &aButton, &bButton })
    {
        slot->setToggleable (true);
        slot->setRadioGroupId (1);
    }

    // Reading order, left to right, whatever the layout's heights.
    int order = 0;
    for (auto* button : std::initializer_list<juce::Button*> { &prevButton, &presetButton, &nextButton, &aButton, &bButton,
                                                               &undoButton, &redoButton, &helpButton, &settingsButton })
    {
        // Focus order runs 1 to 9 along the visible left-to-right order.
        button->setExplicitFocusOrder (++order);
        // Each button gets the shared key listener, which the destructor removes from the same
        // list.
        button->addKeyListener (&buttonKeys);
        addAndMakeVisible (button);
    }

    // The backdrop fills the whole header with bg1, so nothing behind it needs painting.
    setOpaque (true);
    presets.addChangeListener (this);
    refreshState();
    lastPollMs = juce::Time::getMillisecondCounter();
    refreshTimer->add (*this);
}

HeaderBar::~HeaderBar()
{
    for (auto* button : std::initializer_list<juce::Button*> { &prevButton, &presetButton, &nextButton, &aButton, &bButton,
                                                               &undoButton, &redoButton, &helpButton, &settingsButton })
        button->removeKeyListener (&buttonKeys);
    refreshTimer->remove (*this);
    processor.getPresetManager().removeChangeListener (this);
}

void HeaderBar::changeListenerCallback (juce::ChangeBroadcaster*) { refreshState(); }

bool HeaderBar::poll()
{
    const auto now = juce::Time::getMillisecondCounter();
    // Unsigned subtraction still gives the right interval when the millisecond counter wraps.
    if (now - lastPollMs >= (juce::uint32) pollIntervalMs)
    {
        lastPollMs = now;
        refreshState();
    }
    return false; // what it shows is no animation: it never keeps the timer at the display rate
}

void HeaderBar::refreshState()
{
    auto& presets = processor.getPresetManager();
    auto& state = processor.getStateManager();

    auto label = presets.getCurrentPresetName();
    // The visible label uses lowercase "default" and " *"; the spoken value uses "Default" and ",
    // modified".
    if (label.isEmpty())
        label = "default";
    if (presets.isModified())
        label += " *";
    presetButton.setButtonText (label);
    auto spoken = presets.getCurrentPresetName();
    if (spoken.isEmpty())
        spoken = "Default";
    presetButton.setSpokenValue (presets.isModified() ? spoken + ", modified" : spoken);

    aButton.setToggleState (state.getActiveSnapshot() == 0, juce::dontSendNotification);
    bButton.setToggleState (state.getActiveSnapshot() == 1, juce::dontSendNotification);

    // A button that goes disabled under the keyboard hands the focus to its partner (Undo's
    // last step enables Redo), or on to Help, rather than back to the start of the header.
    const auto canUndo = state.canUndo();
    const auto canRedo = state.canRedo();
    // Enabling first lets handOver see a partner that has just become enabled. When the last undo
    // step is taken, Redo is enabled before Undo, which holds the focus, goes disabled and passes
    // it to Redo.
    if (canUndo)
        undoButton.setEnabled (true);
    if (canRedo)
        redoButton.setEnabled (true);
    const auto handOver = [this] (juce::Button& button, bool enabled, juce::Button& partner)
    {
        if (! enabled && button.hasKeyboardFocus (false))
            (partner.isEnabled() ? partner : static_cast<juce::Button&> (helpButton)).grabKeyboardFocus();
        button.setEnabled (enabled);
    };
    handOver (undoButton, canUndo, redoButton);
    handOver (redoButton, canRedo, undoButton);
}

void HeaderBar::focusPresetSelector()
{
    // Only a showing selector takes the focus.
    if (presetButton.isShowing())
        presetButton.grabKeyboardFocus();
}

void HeaderBar::selectSnapshot (int slot)
{
    processor.getStateManager().selectSnapshot (slot);
    refreshState();
}

int HeaderBar::getBrandRight() const
{
    // Left margin 16, icon, then the name plus 4 px (at most 160) and a 16 px gap; a wide header
    // with an 80.3 px name ends at 26 + 16 + 85 + 16 = 143.
    const auto iconSize = isWide() ? 26 : 22;
    const auto nameWidth = brandNameWidth (brandFont (isWide() ? 20.0f : 17.0f), processor.getName());
    return iconSize + 16 + std::min ((int) std::ceil (nameWidth) + 4, 160) + 16;
}

//==============================================================================
void HeaderBar::resized()
{
    layoutRightBlock();
    layoutCentreBlock();
}

void HeaderBar::layoutRightBlock()
{
    // W is the width inside 12 px margins and H the height minus 14 px above and below. C caps the
    // block at 172 px, and the pieces need 165. For a width of 800 the pieces start at x 760, 729,
    // 699, 677, 647 and 623.
    const auto W = std::max (0, getWidth() - 24);
    const auto H = std::max (0, getHeight() - 28);
    const auto C = std::min (W, 172);
    auto right = 12 + W;
    auto left = C;

    struct Piece { juce::Component* component; int gapBefore; int width; int y; int height; };
    // Listed right to left, each with the gap before it; the slots sit 1 px lower and 2 px shorter
    // than the icons.
    const Piece pieces[] = {
        { &settingsButton, 0, 28, 14, H },
        { &helpButton,     3, 28, 14, H },
        { &redoButton,     8, 22, 14, H },
        { &undoButton,     0, 22, 14, H },
        { &bButton,        8, 22, 15, std::max (0, H - 2) },
        { &aButton,        2, 22, 15, std::max (0, H - 2) },
    };

    for (const auto& piece : pieces)
    {
        takeFromRight (right, left, piece.gapBefore);
        const auto width = takeFromRight (right, left, piece.width);
        piece.component->setBounds (right, piece.y, width, piece.height);
    }
}

void HeaderBar::layoutCentreBlock()
{
    const auto R = getBrandRight();
    // Space right of the brand, minus 186 px, gives A; the selector is B = at most 330 px, centred
    // in A. For width 800 and brand edge 143: A 471, B 330, X 213.
    const auto A = std::max (0, std::max (0, getWidth() - R) - 186);
    const auto B = std::min (A, 330);
    const auto X = R + (A - B) / 2;
    const auto Y = (getHeight() - 28) / 2;

    // Prev and next take 22 px at each end, and the name button fills the rest with 3 px gaps;
    // below 50 px it gets width 0.
    prevButton.setBounds (X, Y, std::min (B, 22), 28);
    nextButton.setBounds (X + B - std::min (B, 22), Y, std::min (B, 22), 28);
    presetButton.setBounds (X + 25, Y, std::max (0, B - 50), 28);
}

//==============================================================================
void HeaderBar::paint (juce::Graphics& g)
{
    // The backdrop is drawn through the cached layer.
    backdrop.draw (g, getLocalBounds().toFloat(), [this] (juce::Graphics& layer) { paintBackdrop (layer); });
}

void HeaderBar::paintBackdrop (juce::Graphics& g)
{
    g.fillAll (theme.bg1);
    g.setColour (theme.panelStroke);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    // take() blocks until the decoding thread has finished, so the first paint may wait for it.
    const auto image = brandMark.take();
    if (image.isValid())
        paintBrandImage (g, image);
    else
        paintCrescent (g);
}

HeaderBar::BrandMarkDecoder::BrandMarkDecoder() : juce::Thread ("brand mark")
{
    // If no thread can be started, the image is decoded right here, before the constructor
    // returns.
    if (! startThread())
        run(); // no worker to be had: decoded here instead
}

HeaderBar::BrandMarkDecoder::~BrandMarkDecoder()
{
    // Waits with no time limit, so the thread can never write the image after the decoder is gone.
    waitForThreadToExit (-1);
}

juce::Image HeaderBar::BrandMarkDecoder::take()
{
    waitForThreadToExit (-1);
    return image;
}

void HeaderBar::BrandMarkDecoder::run()
{
    image = decodeBrandImage();
}

void HeaderBar::paintBrandImage (juce::Graphics& g, const juce::Image& image)
{
    const auto s = isWide() ? 26.0f : 22.0f;
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, { 16.0f, (float) getHeight() / 2.0f - s / 2.0f, s, s }, juce::RectanglePlacement::centred);

    // The name starts 8 px after the icon; when the brand edge leaves 30 px or less for it, only
    // the icon is drawn.
    const auto textX = (int) (s + 16.0f) + 8;
    const auto textWidth = getBrandRight() - 4 - textX;
    if (textWidth <= 30)
        return;

    g.setColour (theme.textPrimary);
    drawBrandName (g, brandFont (isWide() ? 20.0f : 17.0f), processor.getName(), { textX, 0, textWidth, getHeight() });
}

void HeaderBar::paintCrescent (juce::Graphics& g)
{
    juce::Path moon;
    moon.addEllipse (0.0f, 0.0f, 20.0f, 20.0f);
    moon.addEllipse (4.6f, 2.2f, 15.6f, 15.6f);
    // Even-odd filling cuts the smaller, offset disc out of the larger one, which leaves a
    // crescent.
    moon.setUsingNonZeroWinding (false);
    g.setColour (theme.accent);
    g.fillPath (moon, juce::AffineTransform::translation (16.0f, (float) getHeight() / 2.0f - 10.0f));

    g.setColour (theme.textPrimary);
    drawBrandName (g, brandFont (isWide() ? 18.0f : 16.0f), processor.getName(), { 44, 0, isWide() ? 190 : 100, getHeight() });
}

//==============================================================================
juce::PopupMenu HeaderBar::createSettingsMenu()
{
    juce::PopupMenu menu;
    // The menu uses the header's look and feel.
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader (processor.getName() + "  v" + processor.getVersionString());
    // Disabled, so the latency is shown only as information.
    menu.addItem (juce::PopupMenu::Item ("latency: " + juce::String (processor.getLatencySamples()) + " smp")
                      .setEnabled (false));
    menu.addSeparator();

    // Each size maps its percentage to a scale factor: 125 gives 1.25.
    for (const auto percent : { 100, 125, 150, 200 })
        menu.addItem ("size " + juce::String (percent) + " %", [header = juce::Component::SafePointer<HeaderBar> (this), percent]
        {
            // The menu is asynchronous: the editor may have closed while it was open.
            if (header != nullptr && header->onScaleSelected)
                header->onScaleSelected ((float) percent / 100.0f);
        });

    return menu;
}

void HeaderBar::showSettingsMenu()
{
    // The menu opens at the settings button and returns at once; the chosen item runs its own
    // callback later.
    createSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton));
}
} // namespace dara::gui
